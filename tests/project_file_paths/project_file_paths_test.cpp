/*
 * Tests a store that keeps one file path per project id in a single JSON file inside a given
 * folder. A set reads the stored map, changes one entry and writes the map back, so much of the
 * file is about when existing content may be overwritten. Content of the wrong form may be
 * replaced, but a file that cannot be read or that repeats a key in otherwise usable content must
 * stay. Most tests place or inspect the file directly, next to the calls under test, and the last
 * one runs sets and gets in parallel.
 */
#include "project_file_paths/project_file_paths.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "support/deadline.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using vd::test::read_bytes;
using vd::test::TempDir;
using vd::test::write_bytes;

namespace {

// Must match the name the store uses, since tests plant content under it and read back what a set
// wrote.
fs::path file_in(const TempDir& dir) { return dir.path() / "project_file_paths.json"; }

// A missing file is "no path" to the single lookup but an error to the full read, and neither of
// them creates the file.
TEST(ProjectFilePaths, NothingStoredBeforeTheFirstSet) {
  TempDir dir;
  EXPECT_EQ(vd::get_project_file_path(dir.path(), "p1"), std::nullopt);
  auto read = vd::read_project_file_paths(dir.path());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Failed to parse project file paths");
  EXPECT_FALSE(fs::exists(file_in(dir)));
}

TEST(ProjectFilePaths, SetsKeepEveryProjectAndReplaceAnEarlierPath) {
  TempDir dir;
  ASSERT_TRUE(vd::set_project_file_path(dir.path(), "p2", "/models/b.rvt"));
  ASSERT_TRUE(vd::set_project_file_path(dir.path(), "p1", "/models/old.rvt"));
  ASSERT_TRUE(vd::set_project_file_path(dir.path(), "p1", "C:\\models\\\"a\".rvt"));

  EXPECT_EQ(vd::get_project_file_path(dir.path(), "p1"), "C:\\models\\\"a\".rvt");
  EXPECT_EQ(vd::get_project_file_path(dir.path(), "p2"), "/models/b.rvt");
  EXPECT_EQ(vd::get_project_file_path(dir.path(), "p3"), std::nullopt);
  // p2 was set first, yet p1 comes first in the file: the entries are written in key order. Quotes
  // and backslashes are escaped, and no line break follows the closing brace.
  EXPECT_EQ(read_bytes(file_in(dir)),
            "{\n  \"p1\": \"C:\\\\models\\\\\\\"a\\\".rvt\",\n  \"p2\": \"/models/b.rvt\"\n}");
}

// Whatever is wrong with the content, it reads as an empty store and the next
// set leaves only its own entry.
TEST(ProjectFilePaths, InvalidFileReadsAsEmptyAndIsReplaced) {
  struct Case {
    const char* name;
    std::string content;
  };
  // The second case has a repeated key as well as a number for a value, and is replaced. A
  // repeated key among string values only is kept, as a later test shows.
  const Case cases[] = {
      {"number as a value", R"({"keep": "/a.rvt", "n": 5})"},
      {"key twice and a number as a value", R"({"keep": "/a.rvt", "keep": "/b.rvt", "n": 5})"},
      {"invalid json", R"({"keep": "/a.rvt",)"},
      {"array", R"(["keep", "/a.rvt"])"},
      {"empty file", ""},
      {"not utf-8", "{\"keep\": \"/\xFF.rvt\"}"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_bytes(file_in(dir), c.content);
    EXPECT_EQ(vd::get_project_file_path(dir.path(), "keep"), std::nullopt) << c.name;
    ASSERT_TRUE(vd::set_project_file_path(dir.path(), "new", "/n.rvt")) << c.name;
    EXPECT_EQ(read_bytes(file_in(dir)), "{\n  \"new\": \"/n.rvt\"\n}") << c.name;
  }
}

// A file that is there but cannot be read is not replaced: its entries would
// be lost. The set reports why.
TEST(ProjectFilePaths, UnreadableFileIsKeptAndTheSetFails) {
  {
    TempDir dir;
    // A folder under the file's name exists but cannot be read as a file.
    fs::create_directory(file_in(dir));
    auto set = vd::set_project_file_path(dir.path(), "p", "/x.rvt");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), "Failed to write project file paths: Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(file_in(dir)));
  }
  {
    TempDir dir;
    // The link's target is its own name in the same folder, so following it never ends and the
    // system gives up with error 40.
    fs::create_symlink("project_file_paths.json", file_in(dir));
    auto set = vd::set_project_file_path(dir.path(), "p", "/x.rvt");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), "Failed to write project file paths: Too many levels of symbolic links (os error 40)");
    EXPECT_TRUE(fs::is_symlink(file_in(dir)));
  }
  {
    // A FIFO: neither the get nor the set may wait on it.
    TempDir dir;
    const auto fifo = file_in(dir);
    vd::test::make_fifo(fifo);
    // Handed to the deadline helper as the way to free a call that is stuck on the FIFO.
    auto release = [&] { vd::test::release_fifo(fifo); };
    auto got = vd::test::within_deadline([&] { return vd::get_project_file_path(dir.path(), "p"); }, release);
    ASSERT_TRUE(got.has_value()) << "the get did not answer";
    // Two optionals are nested here: the outer one tells whether the call answered in time, the
    // inner one is its answer, no path.
    EXPECT_EQ(*got, std::nullopt);
    auto set = vd::test::within_deadline([&] { return vd::set_project_file_path(dir.path(), "p", "/x.rvt"); }, release);
    ASSERT_TRUE(set.has_value()) << "the set did not answer";
    ASSERT_FALSE(*set);
    EXPECT_EQ(set->error(), "Failed to write project file paths: Not a regular file");
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
}

// A key given twice makes the file invalid, yet its entries are all still
// there: the set refuses rather than write them away.
TEST(ProjectFilePaths, FileWithAKeyTwiceIsKeptAndTheSetFails) {
  TempDir dir;
  const std::string content = R"({"keep": "/a.rvt", "other": "/o.rvt", "keep": "/b.rvt"})";
  write_bytes(file_in(dir), content);
  EXPECT_EQ(vd::get_project_file_path(dir.path(), "other"), std::nullopt);
  auto set = vd::set_project_file_path(dir.path(), "new", "/n.rvt");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "Failed to parse project file paths");
  EXPECT_EQ(read_bytes(file_in(dir)), content);
}

TEST(ProjectFilePaths, WriteFailuresCarryTheReason) {
  TempDir dir;
  // The set does not create a missing folder; it reports the system's error.
  auto no_folder = vd::set_project_file_path(dir.path() / "missing", "p", "/x.rvt");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), "Failed to write project file paths: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));

  // Text that is not UTF-8 cannot be written as JSON; the stored file stays.
  ASSERT_TRUE(vd::set_project_file_path(dir.path(), "p", "/x.rvt"));
  // The byte FF cannot occur in UTF-8. Only part of the message is compared, and the entry stored
  // before must survive the failed set.
  auto bad = vd::set_project_file_path(dir.path(), "q", "/\xFF.rvt");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("invalid UTF-8 byte"), std::string::npos) << bad.error();
  EXPECT_EQ(read_bytes(file_in(dir)), "{\n  \"p\": \"/x.rvt\"\n}");
}

// Updates from many threads at once: none may write a map that lacks another
// update's entry, and a reader meanwhile never finds the file half-written.
TEST(ProjectFilePaths, ParallelSetsKeepEveryEntry) {
  TempDir dir;
  // Stored before the reader starts, so from then on a lookup that misses it can only mean that a
  // set exposed an incomplete file.
  ASSERT_TRUE(vd::set_project_file_path(dir.path(), "anchor", "/anchor.rvt"));

  constexpr int kThreads = 50;
  std::atomic<int> failed_sets{0};
  std::atomic<bool> writers_done{false};
  std::atomic<int> missed_reads{0};
  std::thread reader([&] {
    while (!writers_done) {
      if (vd::get_project_file_path(dir.path(), "anchor") != "/anchor.rvt") ++missed_reads;
    }
  });
  std::vector<std::thread> writers;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop changes it while the threads run; the
    // counters are shared by reference and therefore atomic.
    writers.emplace_back([&, i] {
      if (!vd::set_project_file_path(dir.path(), "p" + std::to_string(i), "/m/" + std::to_string(i) + ".rvt"))
        ++failed_sets;
    });
  }
  for (auto& t : writers) t.join();
  // Set only after the writers are joined, so the reader keeps reading until the last set is done.
  writers_done = true;
  reader.join();

  EXPECT_EQ(failed_sets.load(), 0);
  EXPECT_EQ(missed_reads.load(), 0);
  auto all = vd::read_project_file_paths(dir.path());
  ASSERT_TRUE(all);
  // 50 entries from the threads and the anchor make 51.
  EXPECT_EQ(all->size(), static_cast<std::size_t>(kThreads + 1));
  for (int i = 0; i < kThreads; ++i) {
    auto it = all->find("p" + std::to_string(i));
    ASSERT_NE(it, all->end()) << "lost p" << i;
    EXPECT_EQ(it->second, "/m/" + std::to_string(i) + ".rvt");
  }
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u) << "no temporary files left behind";
}

}  // namespace
