#include "utils/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <vector>

#include "support/deadline.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using vd::test::read_bytes;
using vd::test::TempDir;
using vd::test::write_bytes;

namespace {

std::vector<fs::path> entries(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AtomicFile, CreatesAndReplacesWithExactBytesLeavingNoTemporaryFile) {
  TempDir dir;
  const auto file = dir.path() / "f.json";
  ASSERT_TRUE(vd::write_file_atomically(file, "first"));
  ASSERT_TRUE(vd::write_file_atomically(file, std::string("sec\0nd", 6)));
  EXPECT_EQ(read_bytes(file), std::string("sec\0nd", 6));
  EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"f.json"});
}

// The process dies after the new bytes are on disk but before the rename: the
// old file must be whole, and a later write must still work.
TEST(AtomicFile, CrashBeforeRenameKeepsTheOldContent) {
  TempDir dir;
  const auto file = dir.path() / "settings.json";
  write_bytes(file, "old content");

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)vd::write_file_atomically(file, "new content that never lands", [](const fs::path&) { ::_exit(0); });
    ::_exit(3);  // the hook did not run
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  EXPECT_EQ(read_bytes(file), "old content");
  auto left = entries(dir.path());
  ASSERT_EQ(left.size(), 2u) << "the dead writer's temporary file stays beside the target";
  fs::path stray = left[0] == "settings.json" ? left[1] : left[0];
  EXPECT_EQ(read_bytes(dir.path() / stray), "new content that never lands");

  ASSERT_TRUE(vd::write_file_atomically(file, "after restart"));
  EXPECT_EQ(read_bytes(file), "after restart");
  EXPECT_EQ(read_bytes(dir.path() / stray), "new content that never lands");
}

// A write that fails part-way (here: the file-size limit, as a full disk
// would) must leave the old file as it was and remove its temporary file.
TEST(AtomicFile, FailedWriteKeepsOldFileAndCleansUp) {
  TempDir dir;
  const auto file = dir.path() / "f.json";
  write_bytes(file, "old");

  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto written = vd::write_file_atomically(file, std::string(4096, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "File too large (os error 27)");
  EXPECT_EQ(read_bytes(file), "old");
  EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"f.json"});
}

TEST(AtomicFile, ReportsTheSystemReasonAndNeverCreatesTheFolder) {
  TempDir dir;
  auto missing = vd::write_file_atomically(dir.path() / "no-such-folder" / "f.json", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir.path() / "no-such-folder"));

  fs::create_directory(dir.path() / "taken");
  auto onto_folder = vd::write_file_atomically(dir.path() / "taken", "x");
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(onto_folder.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(dir.path() / "taken"));
  EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"taken"});
}

// The data folder's check at start: made when missing, proven by a file that
// is gone again, refused where nothing can be made. (A read-only mount, the
// case that matters most, needs a mount namespace: Package.BadInput.)
TEST(AtomicFile, MakeWritableFolderCreatesProvesAndRefuses) {
  TempDir dir;
  const auto nested = dir.path() / "share" / "app";
  ASSERT_TRUE(vd::make_writable_folder(nested));
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_TRUE(entries(nested).empty());
  ASSERT_TRUE(vd::make_writable_folder(nested));  // again, as at every start

  write_bytes(dir.path() / "file", "x");
  auto under_a_file = vd::make_writable_folder(dir.path() / "file" / "app");
  ASSERT_FALSE(under_a_file);
  EXPECT_EQ(under_a_file.error(), "Not a directory (os error 20)");
}

TEST(AtomicFile, KeepsTheReplacedFilesModeAndWritesThroughASymlink) {
  TempDir dir;
  const auto file = dir.path() / "f.json";
  write_bytes(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  fs::create_symlink(file, dir.path() / "link.json");

  ASSERT_TRUE(vd::write_file_atomically(dir.path() / "link.json", "new"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.json"));
  EXPECT_EQ(read_bytes(file), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicFile, ReadSortsMissingFromUnreadable) {
  TempDir dir;
  EXPECT_EQ(vd::read_whole_file(dir.path() / "none").status, vd::FileReadStatus::missing);
  EXPECT_EQ(vd::read_whole_file(dir.path() / "none" / "deeper").status, vd::FileReadStatus::missing);

  fs::create_directory(dir.path() / "folder");
  auto folder = vd::read_whole_file(dir.path() / "folder");
  EXPECT_EQ(folder.status, vd::FileReadStatus::io_error);
  EXPECT_EQ(folder.error, "Is a directory (os error 21)");

  fs::create_symlink("loop", dir.path() / "loop");
  EXPECT_EQ(vd::read_whole_file(dir.path() / "loop").status, vd::FileReadStatus::io_error);

  // A FIFO without a writer: a blocking open would wait for good.
  const auto fifo = dir.path() / "fifo";
  vd::test::make_fifo(fifo);
  auto from_fifo =
      vd::test::within_deadline([&] { return vd::read_whole_file(fifo); }, [&] { vd::test::release_fifo(fifo); });
  ASSERT_TRUE(from_fifo.has_value()) << "reading a FIFO did not answer";
  EXPECT_EQ(from_fifo->status, vd::FileReadStatus::io_error);
  EXPECT_EQ(from_fifo->error, "Not a regular file");

  write_bytes(dir.path() / "f", "bytes");
  auto ok = vd::read_whole_file(dir.path() / "f");
  EXPECT_EQ(ok.status, vd::FileReadStatus::ok);
  EXPECT_EQ(ok.bytes, "bytes");
}

// The process that made it, already reaped.
pid_t dead_pid() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Leftovers of writers that died mid-write go at the next start; anything
// else under a similar name, and a writer still running, is left alone.
TEST(AtomicFile, RemovesOnlyStaleTemporariesOfTheNamedFile) {
  TempDir dir;
  const auto file = dir.path() / "settings.json";
  write_bytes(file, "old");
  // A real leftover: a writer killed just before its rename.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)vd::write_file_atomically(file, "never lands", [](const fs::path&) { ::_exit(0); });
    ::_exit(3);
  }
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  ASSERT_EQ(entries(dir.path()).size(), 2u);

  const std::string dead = std::to_string(dead_pid());
  const std::string stale = ".settings.json.tmp-" + dead + "-4-77";
  write_bytes(dir.path() / stale, "stale");
  write_bytes(dir.path() / "target-of-link", "keep");
  const std::vector<fs::path> kept = {
      "settings.json",
      "target-of-link",
      ".settings.json.tmp-" + std::to_string(::getpid()) + "-0-1",  // this process may be writing
      ".settings.json.tmp-1-0-1",                                   // and so may a live one
      ".settings.json.tmp-" + dead + "-0",                          // not our pattern
      ".settings.json.tmp-" + dead + "-0-1-2",
      ".settings.json.tmp-" + dead + "-0-x",
      ".settings.json.tmp--0-1",
      "settings.json.tmp-" + dead + "-0-1",
      ".other.json.tmp-" + dead + "-0-1",     // another file's
      ".settings.json.tmp-" + dead + "-0-2",  // a link under our name
      ".settings.json.tmp-" + dead + "-0-3",  // a folder under our name
  };
  for (std::size_t i = 2; i + 2 < kept.size(); ++i) write_bytes(dir.path() / kept[i], "x");
  fs::create_symlink(dir.path() / "target-of-link", dir.path() / kept[kept.size() - 2]);
  fs::create_directory(dir.path() / kept.back());

  vd::remove_stale_temporaries(dir.path(), "settings.json");

  auto expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(dir.path()), expected);
  EXPECT_EQ(read_bytes(file), "old");
  EXPECT_EQ(read_bytes(dir.path() / "target-of-link"), "keep");
}

}  // namespace
