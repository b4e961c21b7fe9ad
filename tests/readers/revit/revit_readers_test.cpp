// The compound-file reader and the preview and version readers over files
// written by libgsf's own writer: both sector sizes, the mini stream, a file
// large enough to need the DIFAT, names in other cases, and hostile variants
// (non-OLE bytes, truncation, looping sector chains) that must fail with a
// text, never crash or hang.
#include "readers/revit/compound_file.hpp"
#include "readers/revit/revit_files.hpp"
#include "readers/revit/revit_streams.hpp"

#include "readers/revit/compound_fixture.hpp"
#include "support/deadline.hpp"
#include "support/error_events.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vd::readers {
namespace {

namespace fs = std::filesystem;
using test::CompoundEntry;
using test::kPngSignature;
using test::utf16le;

// Checks the readers at three depths: the pure helpers that find a year and compare stream names,
// the preview and version readers over an opened compound file, and the project and template entry
// points that take a path. The file-based tests share a fixture that writes into a temporary
// folder and routes log records to a recorder, so a test can tell a failure returned to the caller
// from one that was logged while the read still succeeded. Altered files start as sound ones whose
// bytes are then patched, so one change explains one outcome.
TEST(FindRevitVersion, LeftmostFourDecimalDigitsAfterThePreferredPrefix) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"Autodesk Revit 2023", "2023"},
      {"Autodesk Revit 20245", "2024"},  // no word boundary
      {"Format: 2021", "2021"},
      {"Format: 2021\r\nBuild\r\nAutodesk Revit 2022 (x64)", "2022"},  // the product wins wherever it stands
      {"Autodesk Revit 2019 Format: 2021", "2019"},
      {"Autodesk Revit 202 Autodesk Revit 2023", "2023"},  // a short year is skipped, the next taken
      {"Autodesk Revit Autodesk Revit 2021", "2021"},
      {"Autodesk Revit \u0662\u0660\u0662\u0664", "\u0662\u0660\u0662\u0664"},  // Arabic-Indic digits are digits
      {"Format: \uFF12\uFF10\uFF12\uFF11", "\uFF12\uFF10\uFF12\uFF11"},         // so are fullwidth ones
      {"Autodesk Revit \u00B2\u00B3\u00B9\u00B2", std::nullopt},                // superscripts are not decimal digits
      {"Autodesk Revit 20\uFFFD24 Format: 2020", "2020"},
      {"autodesk revit 2023", std::nullopt},  // the text is compared exactly
      {"Autodesk  Revit 2023", std::nullopt},
      {"Format:2021", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(find_revit_version(c.text), c.expected) << c.text;
}

TEST(CompoundNames, CompareAsTheFormatDoes) {
  EXPECT_TRUE(compound_names_equal("BasicFileInfo", "BASICFILEINFO"));
  EXPECT_TRUE(compound_names_equal("revitpreview4.0", "RevitPreview4.0"));
  EXPECT_TRUE(compound_names_equal("\u00e9t\u00e9", "\u00c9T\u00c9"));  // beyond ASCII too
  // A name that is a prefix of the other does not match, in either direction, so the length has to
  // count as well as the characters.
  EXPECT_FALSE(compound_names_equal("BasicFileInfo", "BasicFileInfo2"));
  EXPECT_FALSE(compound_names_equal("BasicFileInfo", "BasicFileInf"));
  // Neither byte is valid UTF-8. They must stay distinct instead of both turning into one
  // replacement character, while the ASCII letter before them still folds, as the next check
  // shows.
  EXPECT_FALSE(compound_names_equal("a\xff", "a\xfe"));
  EXPECT_TRUE(compound_names_equal("a\xff", "A\xff"));
}

class RevitFiles : public ::testing::Test {
 protected:
  void SetUp() override { log::set_sink_for_testing(errors_); }
  // The sink is process-wide, so it is taken away again; otherwise later tests would keep logging
  // into this test's recorder.
  void TearDown() override { log::set_sink_for_testing(nullptr); }

  // Writing under a name used before has to replace the old file: the loop over cases reuses one
  // name and expects the new content every time.
  fs::path write(const std::string& name, const std::vector<CompoundEntry>& entries, unsigned sector = 512) {
    const fs::path path = dir_.path() / name;
    test::write_compound_file(path, entries, sector);
    return path;
  }
  // Puts raw bytes on disk without the compound writer, for content that is no compound file or
  // was patched after writing.
  fs::path write_bytes(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_.path() / name;
    test::write_bytes(path, bytes);
    return path;
  }
  // Throws instead of using ASSERT, which needs a function returning void. GoogleTest turns the
  // exception into a failure of the running test, with the path and the reader's text in it.
  CompoundFile open(const fs::path& path) {
    auto file = CompoundFile::open(path);
    if (!file) throw std::runtime_error("cannot open " + path.string() + ": " + file.error());
    return std::move(*file);
  }
  // Flattens each record into "name=value" pairs joined by " | ", in the order the fields were
  // recorded. Expectations on these lines therefore fix the field order too, as in "message=... |
  // severity=critical".
  std::vector<std::string> logged() {
    std::vector<std::string> out;
    for (const auto& fields : errors_->events()) {
      std::string line;
      for (const auto& [name, value] : fields) line += (line.empty() ? "" : " | ") + name + "=" + value;
      out.push_back(line);
    }
    return out;
  }

  test::TempDir dir_;
  std::shared_ptr<test::ErrorEvents> errors_ = std::make_shared<test::ErrorEvents>();
};

TEST_F(RevitFiles, PreviewAndVersionInBothSectorSizesAndTheMiniStream) {
  // At 38 bytes this picture lies below the format's 4096-byte cutoff, so the stream holding it
  // goes into the mini stream; the 200000-byte one below goes into regular sectors.
  const std::string png = kPngSignature + "IHDR and the rest of a picture";
  const std::string big_png = kPngSignature + std::string(200000, 'p') + "IEND";
  struct Case {
    std::string what;
    unsigned sector;
    std::string preview;  // as stored
    std::string expected_image;
  };
  // The prefixes put the signature at awkward places. 4999 is 9 * 512 + 391, the middle of the
  // tenth sector; 4097 is one byte into the second 4096-byte sector; kChunkBytes - 3 leaves three
  // signature bytes in the first chunk and five in the next, so a search that treats chunks
  // separately would miss it.
  const Case cases[] = {
      {"mini stream, 512", 512, "hdr" + png, png},  // odd offset
      {"mini stream, 4096", 4096, png, png},        // signature at byte 0: the whole stream
      {"regular sectors, 512", 512, std::string(4999, 'h') + big_png, big_png},
      {"regular sectors, 4096", 4096, std::string(4097, '\0') + big_png, big_png},
      // The signature is cut by the reader's chunk boundary.
      {"signature across chunks", 512, std::string(CompoundStream::kChunkBytes - 3, 'h') + big_png, big_png},
      {"trailing bytes travel with the image", 512, "x" + png + "trailing", png + "trailing"},
      {"the first of two signatures", 512, "x" + png + png, png + png},
  };
  for (const Case& c : cases) {
    // The record is UTF-16LE, so a zero byte follows each ASCII character. The search works on the
    // non-zero bytes, which turns this back into plain text.
    const fs::path path = write("p.rvt",
                                {{"RevitPreview4.0", c.preview},
                                 {"BasicFileInfo", utf16le("Worksharing: Not enabled\r\nAutodesk Revit 2023 (Build)")}},
                                c.sector);
    CompoundFile file = open(path);
    auto image = read_revit_preview(file);
    ASSERT_TRUE(image) << c.what << ": " << image.error();
    EXPECT_EQ(*image, c.expected_image) << c.what;
    // The second read uses the same open file, so reading the preview must not leave anything
    // behind that disturbs reading another stream.
    auto version = read_revit_version(file);
    ASSERT_TRUE(version) << c.what << ": " << version.error();
    EXPECT_EQ(*version, "2023") << c.what;
  }
}

TEST_F(RevitFiles, ALargeFileThatNeedsTheDifat) {
  // Past 109 FAT sectors of 512 bytes (about 7 MB) the header cannot list
  // them all and the DIFAT takes over.
  const std::string png = kPngSignature + std::string(3000, 'i');
  // 8 MiB is 16384 sectors of 512 bytes. A FAT sector holds 128 entries, so this stream alone
  // takes 128 FAT sectors, more than the 109 the header can list.
  const std::string padding(8u << 20, 'm');
  // The version text stands behind 300000 non-zero bytes and must still be found, so
  // kMaxVersionTextBytes has to stay above that figure.
  const fs::path path = write("large.rvt", {{"Model", padding},
                                            {"RevitPreview4.0", std::string(1234567, 'h') + png},
                                            {"BasicFileInfo", std::string(300000, '\x01') + utf16le("Format: 2024")}});
  const std::string bytes = test::read_bytes(path);
  // Guards the test itself: if the padding were made smaller, the reads below would still pass
  // without touching the DIFAT.
  ASSERT_GT(test::difat_sector_count(bytes), 0u) << "the fixture does not use the DIFAT";
  CompoundFile file = open(path);
  auto image = read_revit_preview(file);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(*image, png);
  auto version = read_revit_version(file);
  ASSERT_TRUE(version) << version.error();
  EXPECT_EQ(*version, "2024");

  // The DIFAT's chain made to loop on its first sector, which claims to be
  // one of a great many: the open fails, in time.
  std::string looping = bytes;
  // In the compound file header, 0x44 holds the first DIFAT sector and 0x48 the number of them.
  // The last four bytes of a DIFAT sector name the next one, hence the offset of 512 - 4 from its
  // start.
  const std::uint32_t difat = test::read_u32(bytes, 0x44);
  test::write_u32(looping, test::sector_offset(bytes, difat) + 512 - 4, difat);
  // With a count of 16777215, a reader that is bounded only by the header's count would go round
  // the loop that many times.
  test::write_u32(looping, 0x48, 0x00FFFFFF);
  const fs::path hostile = dir_.path() / "looping-difat.rvt";
  test::write_bytes(hostile, looping);
  // An empty result means the deadline passed. The second callback is for releasing a blocked
  // reader; a regular file has nothing to release.
  auto parsed = test::within_deadline([&] { return read_project_file(hostile.string()); }, [] {});
  ASSERT_TRUE(parsed.has_value()) << "the reader hangs";
  ASSERT_FALSE(*parsed);
  EXPECT_TRUE(parsed->error().starts_with("Failed to open RVT file: ")) << parsed->error();
}

TEST_F(RevitFiles, WhatIsKeptIsCapped) {
  // An image of exactly the cap is taken; one byte more is refused.
  const std::string at_cap = kPngSignature + std::string(kMaxPreviewBytes - kPngSignature.size(), 'i');
  CompoundFile fits = open(write("fits.rvt", {{"RevitPreview4.0", "hdr" + at_cap}}, 4096));
  auto image = read_revit_preview(fits);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->size(), kMaxPreviewBytes);
  CompoundFile over = open(write("over.rvt", {{"RevitPreview4.0", "hdr" + at_cap + "x"}}, 4096));
  EXPECT_EQ(read_revit_preview(over).error(),
            "Failed to read 'RevitPreview4.0': the image is larger than 33554432 bytes");

  // Of the record, the first kMaxVersionTextBytes non-zero bytes are
  // searched: a product line past them is not seen, a format line inside is.
  const std::string filler = utf16le(std::string(kMaxVersionTextBytes - 40, 'r'));
  CompoundFile record = open(write(
      "record.rvt", {{"BasicFileInfo", filler + utf16le("Format: 2020 ............ Autodesk Revit 2024")}}, 4096));
  EXPECT_EQ(read_revit_version(record).value(), "2020");
}

TEST_F(RevitFiles, StreamNamesInAnyCaseAndStreamsThatAreMissingOrNotStreams) {
  // Covers two minimal contents as well: a preview that is nothing but the signature, and a
  // version record in single-byte text without the zero bytes of UTF-16.
  CompoundFile lower =
      open(write("lower.rvt", {{"revitpreview4.0", kPngSignature}, {"BASICFILEINFO", "Format: 2020"}}));
  EXPECT_EQ(read_revit_preview(lower).value(), kPngSignature);
  EXPECT_EQ(read_revit_version(lower).value(), "2020");

  // The preview ends with seven of the eight signature bytes, so a partial match at the end of a
  // stream must not count. The version record is all zero bytes, which leaves no text to search.
  CompoundFile odd = open(write("odd.rvt", {{"RevitPreview4.0", "no picture here, \x89PNG\r\n\x1a"},
                                            {"BasicFileInfo", std::string(0x89, '\0')},
                                            {"Contents", "Autodesk Revit 2024"}}));
  EXPECT_EQ(read_revit_preview(odd).error(), "PNG signature not found");
  EXPECT_EQ(read_revit_version(odd).error(), "Revit version not found");  // only BasicFileInfo is searched

  // The entry flagged true exists under the right name but is no stream, so its error differs from
  // that of a name that is absent.
  CompoundFile none = open(write("none.rvt", {{"Contents", "x"}, {"BasicFileInfo", "", true}}));
  EXPECT_EQ(read_revit_preview(none).error(), "Failed to read 'RevitPreview4.0': no such stream");
  EXPECT_EQ(read_revit_version(none).error(), "Failed to read 'BasicFileInfo': not a stream");

  // An empty stream is read successfully and simply holds nothing, so the errors are those of a
  // failed search, not of a failed read.
  CompoundFile empty = open(write("empty.rvt", {{"RevitPreview4.0", ""}, {"BasicFileInfo", ""}}));
  EXPECT_EQ(read_revit_preview(empty).error(), "PNG signature not found");
  EXPECT_EQ(read_revit_version(empty).error(), "Revit version not found");
}

TEST_F(RevitFiles, AProjectGivesItsPreviewAndVersionAndLogsWhatCouldNotBeRead) {
  const std::string png = kPngSignature + "data";
  const fs::path full =
      write("full.rvt", {{"RevitPreview4.0", "hdr" + png}, {"BasicFileInfo", utf16le("Autodesk Revit 2023")}});
  auto request = read_project_file(full.string());
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->revit_version, "2023");
  EXPECT_EQ(request->preview, png);
  EXPECT_TRUE(logged().empty());

  const fs::path bare = write("bare.rvt", {{"BasicFileInfo", utf16le("Format: 2021")}});
  request = read_project_file(bare.string());
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->revit_version, "2021");
  EXPECT_EQ(request->preview, std::nullopt);
  // A missing preview does not fail the request: the version is still returned and the loss
  // appears only in the log.
  EXPECT_EQ(logged(), std::vector<std::string>{
                          "message=parse-rvt: Failed to read 'RevitPreview4.0': no such stream | severity=critical"});

  const fs::path neither = write("neither.rvt", {{"RevitPreview4.0", "no png"}, {"BasicFileInfo", "nothing"}});
  request = read_project_file(neither.string());
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->revit_version, std::nullopt);
  EXPECT_EQ(request->preview, std::nullopt);
  // The recorder keeps records for the whole test. Index 0 is still the one from bare.rvt; this
  // read adds two, the preview's before the version's.
  EXPECT_EQ(logged().size(), 3u);
  EXPECT_EQ(logged()[1], "message=parse-rvt: PNG signature not found | severity=critical");
  EXPECT_EQ(logged()[2], "message=parse-rvt: Revit version not found | severity=critical");
}

TEST_F(RevitFiles, ATemplateGivesOnlyItsVersion) {
  // The preview stream holds no signature on purpose: looking for one would leave a "PNG signature
  // not found" record, so the empty log below shows that it was left alone.
  const fs::path both = write(
      "t.rte", {{"RevitPreview4.0", "never read"}, {"BasicFileInfo", utf16le("Format: 2021\r\nAutodesk Revit 2022")}});
  auto request = read_template_file(both.string());
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->revit_version, "2022");
  EXPECT_EQ(request->preview, std::nullopt);
  EXPECT_TRUE(logged().empty());  // no preview is looked for

  const fs::path none = write("n.rte", {{"BasicFileInfo", utf16le("Autodesk Revit")}});
  request = read_template_file(none.string());
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->revit_version, std::nullopt);
  EXPECT_EQ(logged(), std::vector<std::string>{"message=parse-rte: Revit version not found | severity=critical"});
}

TEST_F(RevitFiles, FilesThatAreNoCompoundFileFailToOpenWithoutALogRecord) {
  const fs::path text = write_bytes("notes.rvt", "just some text, not a compound document\n");
  const fs::path folder = dir_.path() / "folder.rvt";
  fs::create_directory(folder);
  const fs::path fifo = dir_.path() / "pipe.rvt";
  // A plain open of a FIFO for reading blocks until a writer appears, so the reader has to
  // recognise the file type without waiting.
  test::make_fifo(fifo);

  auto rvt = read_project_file(text.string());
  ASSERT_FALSE(rvt);
  EXPECT_TRUE(rvt.error().starts_with("Failed to open RVT file: ")) << rvt.error();
  // The prefix alone is not enough; a reason has to follow it.
  EXPECT_GT(rvt.error().size(), std::string("Failed to open RVT file: ").size());
  auto rte = read_template_file(text.string());
  ASSERT_FALSE(rte);
  EXPECT_TRUE(rte.error().starts_with("Failed to open RTE file: ")) << rte.error();

  EXPECT_EQ(read_project_file((dir_.path() / "never-downloaded.rvt").string()).error(),
            "Failed to open RVT file: No such file or directory (os error 2)");
  EXPECT_EQ(read_template_file(folder.string()).error(), "Failed to open RTE file: Is a directory (os error 21)");
  // The release callback lets a reader stuck on the FIFO go when the deadline passes, so a
  // regression shows as a failed test and not as a stuck run.
  auto from_fifo =
      test::within_deadline([&] { return read_project_file(fifo.string()); }, [&] { test::release_fifo(fifo); });
  ASSERT_TRUE(from_fifo.has_value()) << "opening a FIFO waited for a writer";
  EXPECT_EQ(from_fifo->error(), "Failed to open RVT file: Not a regular file");
  // A failed open is reported through the returned error alone, unlike a missing stream in a file
  // that did open, which is logged.
  EXPECT_TRUE(logged().empty());
}

// A sound file, then the same bytes made hostile in several ways: each is
// opened and read within a deadline and ends in a text or in what the
// readable part of the file holds.
TEST_F(RevitFiles, HostileFilesFailWithATextAndNeverHang) {
  // Both streams exceed the 4096-byte cutoff (20009 and 9038 bytes), so each has its own FAT
  // chain, 40 and 18 sectors long. The changes below patch entries inside those chains, which a
  // mini stream would not have.
  const std::string png = kPngSignature + std::string(20000, 'i');
  const fs::path sound = write(
      "sound.rvt",
      {{"RevitPreview4.0", "h" + png}, {"BasicFileInfo", utf16le("Autodesk Revit 2023") + std::string(9000, 'b')}});
  const std::string bytes = test::read_bytes(sound);
  const std::uint32_t dir = test::directory_start(bytes);
  const std::uint32_t preview = test::stream_start(bytes, "RevitPreview4.0");
  const std::uint32_t info = test::stream_start(bytes, "BasicFileInfo");
  // Each variant is patched on its own copy, so changes do not add up from case to case.
  const auto changed = [&](const std::function<void(std::string&)>& change) {
    std::string copy = bytes;
    change(copy);
    return copy;
  };

  struct Case {
    std::string what;
    std::string bytes;
    std::string expected;  // see outcome() below
  };
  const std::string open_failed = "Failed to open RVT file: ";
  // A preview that cannot be read to its end is dropped even though its signature was seen: its
  // chain loops after four sectors, 2048 bytes in. The version survives a loop after two sectors
  // because its year stands in the first 38 bytes.
  const Case cases[] = {
      {"sound", bytes, "image=png version=2023"},
      {"non-OLE bytes", std::string(4096, 'x'), open_failed + "No OLE2 signature"},
      {"empty", "", open_failed + "No OLE2 signature"},
      {"only the header", bytes.substr(0, 512), open_failed},
      {"cut in the preview", bytes.substr(0, test::sector_offset(bytes, preview) + 3000), open_failed},
      {"cut in half", bytes.substr(0, bytes.size() / 2), open_failed},
      {"sector size 2^30", changed([](std::string& b) { b[0x1E] = 30; }), open_failed + "Unreasonable block sizes"},
      {"directory chain loops", changed([&](std::string& b) { test::set_fat_entry(b, dir, dir); }),
       "image=png version=2023"},
      // The version's text before the loop is still searched.
      {"preview chain loops", changed([&](std::string& b) { test::set_fat_entry(b, preview + 3, preview); }),
       "image=none version=2023"},
      {"version chain loops", changed([&](std::string& b) { test::set_fat_entry(b, info + 1, info); }),
       "image=png version=2023"},
      {"streams longer than their chains", changed([&](std::string& b) {
         // One byte less than the file is a size the file could hold, so the excess shows only
         // when the chain runs out. The version text read up to there still counts, the incomplete
         // image does not.
         test::set_stream_size(b, "BasicFileInfo", static_cast<std::uint32_t>(b.size() - 1));
         test::set_stream_size(b, "RevitPreview4.0", static_cast<std::uint32_t>(b.size() - 1));
       }),
       "image=none version=2023"},
      {"streams longer than the file", changed([](std::string& b) {
         // These sizes exceed the whole file, and here not even the version is found, although its
         // text stands at the start of the stream.
         test::set_stream_size(b, "RevitPreview4.0", 50u << 20);
         test::set_stream_size(b, "BasicFileInfo", 0xFFFFFFF0u);
       }),
       "image=none version=none"},
  };
  for (const Case& c : cases) {
    const fs::path path = write_bytes("hostile.rvt", c.bytes);
    auto parsed = test::within_deadline([&] { return read_project_file(path.string()); }, [] {});
    ASSERT_TRUE(parsed.has_value()) << c.what << ": the reader hangs";
    // Folds the result into one string for the table. "other" separates a wrong or partial image
    // from a missing one.
    std::string outcome;
    if (!*parsed)
      outcome = parsed->error();
    else
      outcome = std::string("image=") +
                (!(*parsed)->preview          ? "none"
                 : *(*parsed)->preview == png ? "png"
                                              : "other") +
                " version=" + (*parsed)->revit_version.value_or("none");
    // Compares by prefix because the cases that cut the file fix only that the open fails, not the
    // reason that follows.
    EXPECT_TRUE(outcome.starts_with(c.expected)) << c.what << ": " << outcome;
  }
}

}  // namespace
}  // namespace vd::readers
