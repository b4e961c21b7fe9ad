// The Revit readers on documents of realistic size, written once per run by
// libgsf's writer: a 40 MiB project whose preview (150 KiB) and
// "BasicFileInfo" (4 KiB) stand after the model's streams, in both sector
// sizes; a template whose record sits in the mini stream; and the version
// search alone over the text of one record.
#include "readers/revit/compound_file.hpp"
#include "readers/revit/compound_fixture.hpp"
#include "readers/revit/revit_files.hpp"
#include "readers/revit/revit_streams.hpp"
#include "utils/text/utf8.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace vd;

// The version lines come last, behind 60 repeats of a 67-character block (4,020 characters), so a
// search from the front has to go through the filler first.
std::string record_text() {
  std::string text;
  while (text.size() < 4000) text += "Worksharing: Not enabled\r\nUsername: someone\r\nCentral Model Path: \r\n";
  return vd::test::utf16le(text + "Format: 2024\r\nBuild: 20230308_1635(x64)\r\nAutodesk Revit 2024\r\n");
}

// The first call writes all the documents and later calls return the same path. Benchmarks call it
// ahead of their timed loops, which keeps the writing out of the figures.
const fs::path& folder() {
  static const fs::path path = [] {
    // mkdtemp fills in the Xs within this string, which then holds the folder's real name.
    std::string pattern = (fs::temp_directory_path() / "vd-bench-revit-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    const fs::path dir = pattern;
    // The PNG signature stands 1,000 bytes into the stream, so the picture does not begin where
    // the stream does.
    const std::string preview = std::string(1000, 'h') + vd::test::kPngSignature + std::string(150 * 1024, 'p');
    for (const unsigned sector : {512u, 4096u})
      vd::test::write_compound_file(dir / ("project-" + std::to_string(sector) + ".rvt"),
                                    {{"Global", std::string(8u << 20, 'g')},
                                     {"Contents", std::string(32u << 20, 'c')},
                                     {"RevitPreview4.0", preview},
                                     {"BasicFileInfo", record_text()}},
                                    sector);
    vd::test::write_compound_file(dir / "template.rte",
                                  {{"Contents", std::string(1u << 20, 'c')}, {"BasicFileInfo", record_text()}});
    std::atexit([] { fs::remove_all(folder()); });
    return dir;
  }();
  return path;
}

void ParseRvt(benchmark::State& state) {
  // The benchmark's argument is the sector size and picks the file by name, so it has to be one of
  // the sizes folder() writes.
  const std::string file = (folder() / ("project-" + std::to_string(state.range(0)) + ".rvt")).string();
  for (auto _ : state) {
    auto facts = readers::read_project_file(file);
    // Both facts are required, so that a read which gives up early is not reported as a fast one.
    if (!facts || !facts->preview || !facts->revit_version) state.SkipWithError("the project did not read");
    benchmark::DoNotOptimize(facts);
  }
  // The shift drops the fraction: 40.5 MiB is shown as 40.
  state.SetLabel(std::to_string(fs::file_size(file) >> 20) + " MiB file, " + std::to_string(state.range(0)) +
                 "-byte sectors");
}
BENCHMARK(ParseRvt)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);

void ParseRte(benchmark::State& state) {
  const std::string file = (folder() / "template.rte").string();
  for (auto _ : state) {
    auto facts = readers::read_template_file(file);
    // Only the version is asked for, as the template is written without a preview stream.
    if (!facts || !facts->revit_version) state.SkipWithError("the template did not read");
    benchmark::DoNotOptimize(facts);
  }
}
BENCHMARK(ParseRte)->Unit(benchmark::kMicrosecond);

void FindRevitVersion(benchmark::State& state) {
  std::string kept;
  // Dropping the zero bytes turns UTF-16 into plain text, which works because the record is pure
  // ASCII. It is done once, outside the timed loop.
  for (const char c : record_text())
    if (c != '\0') kept.push_back(c);
  // The conversion to UTF-8 is part of each timed pass, along with the search.
  for (auto _ : state) benchmark::DoNotOptimize(readers::find_revit_version(text::to_utf8_lossy(kept)));
  // Throughput counts the narrowed text, not the UTF-16 record it came from.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kept.size()));
}
BENCHMARK(FindRevitVersion);

}  // namespace

BENCHMARK_MAIN();
