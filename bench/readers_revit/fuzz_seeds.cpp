// Writes the fuzzer's starting documents into the folder it is given: small
// compound files made by libgsf's own writer, as the tests make them, in
// both sector sizes, with the streams in the mini stream and in regular
// sectors.
#include "readers/revit/compound_fixture.hpp"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  using vd::test::kPngSignature;
  using vd::test::utf16le;
  const fs::path folder = argv[1];
  fs::create_directories(folder);
  const std::string info = utf16le("Worksharing: Not enabled\r\nFormat: 2021\r\nAutodesk Revit 2023 (Build: 23.0)");
  vd::test::write_compound_file(folder / "mini-512.rvt",
                                {{"RevitPreview4.0", "hdr" + kPngSignature + "IHDR"}, {"BasicFileInfo", info}}, 512);
  vd::test::write_compound_file(folder / "regular-512.rvt",
                                {{"RevitPreview4.0", std::string(4100, 'h') + kPngSignature + "IEND"},
                                 {"BasicFileInfo", info},
                                 {"Contents", "x"}},
                                512);
  // The signature across the readers' 64 KiB chunk boundary.
  vd::test::write_compound_file(folder / "chunks-512.rvt",
                                {{"RevitPreview4.0", std::string(65536 - 3, 'h') + kPngSignature + "IEND"},
                                 {"BasicFileInfo", std::string(70000, '\0') + info}},
                                512);
  vd::test::write_compound_file(folder / "mini-4096.rte", {{"basicfileinfo", info}, {"Storage", "", true}}, 4096);
  return 0;
}
