// Opening files that someone else can replace, on real files, FIFOs, devices
// and links.
#include "utils/safe_open.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "support/deadline.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using vd::test::TempDir;
using vd::test::write_bytes;

namespace {

// What an open gave: the file's bytes, or the error text.
std::string outcome(vd::Result<vd::OpenFile, vd::FileError> opened) {
  if (!opened) return "error: " + opened.error().text;
  auto bytes = vd::read_to_end(opened->fd.get(), 1 << 20);
  return bytes ? *bytes : "error: " + bytes.error().text;
}

TEST(SafeOpen, OnlyRegularFilesAndNeverWaits) {
  TempDir dir;
  write_bytes(dir.path() / "file", "bytes");
  fs::create_directory(dir.path() / "folder");
  vd::test::make_fifo(dir.path() / "fifo");
  fs::create_symlink("file", dir.path() / "link");

  struct Case {
    fs::path path;
    std::string expected;
  };
  const Case cases[] = {
      {dir.path() / "file", "bytes"},
      {dir.path() / "link", "bytes"},  // followed: a user may link their files
      {dir.path() / "folder", "error: Is a directory (os error 21)"},
      {dir.path() / "fifo", "error: Not a regular file"},  // no writer: a blocking open waits for good
      {"/dev/zero", "error: Not a regular file"},          // endless
      {dir.path() / "none", "error: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    auto got = vd::test::within_deadline([&] { return outcome(vd::open_regular_file(c.path)); },
                                         [&] { vd::test::release_fifo(c.path); });
    ASSERT_TRUE(got.has_value()) << c.path << " did not answer";
    EXPECT_EQ(*got, c.expected) << c.path;
  }
}

TEST(SafeOpen, ReadStopsPastTheLimit) {
  TempDir dir;
  write_bytes(dir.path() / "f", std::string(100, 'x'));
  auto exact = vd::open_regular_file(dir.path() / "f");
  ASSERT_TRUE(exact);
  EXPECT_EQ(vd::read_to_end(exact->fd.get(), 100).value().size(), 100u);
  auto over = vd::open_regular_file(dir.path() / "f");
  ASSERT_TRUE(over);
  auto read = vd::read_to_end(over->fd.get(), 99);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text, "More than 99 bytes");
}

// Both ways of opening beneath a folder: openat2 and the walk that stands in
// for it on older kernels.
using BeneathFn = vd::Result<vd::OpenFile, vd::FileError> (*)(int, const fs::path&);

struct Way {
  const char* name;
  BeneathFn open;
};

void PrintTo(const Way& w, std::ostream* os) { *os << w.name; }

class OpenBeneath : public ::testing::TestWithParam<Way> {
 protected:
  // root/base is the folder; root/outside holds what must never be read.
  void SetUp() override {
    base_ = dir_.path() / "base";
    outside_ = dir_.path() / "outside";
    fs::create_directories(base_ / "sub");
    fs::create_directories(outside_);
    write_bytes(base_ / "a.txt", "inside a");
    write_bytes(base_ / "sub" / "f", "inside f");
    write_bytes(outside_ / "f", "OUTSIDE");
    folder_.reset(::open(base_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder_);
  }

  std::string open(const fs::path& relative) { return outcome(GetParam().open(folder_.get(), relative)); }

  TempDir dir_;
  fs::path base_, outside_;
  vd::UniqueFd folder_;
};

TEST_P(OpenBeneath, StaysInsideAndFollowsNoLink) {
  fs::create_symlink(outside_ / "f", base_ / "link-out");
  fs::create_symlink("a.txt", base_ / "link-in");
  fs::create_symlink(outside_, base_ / "linked-folder");
  vd::test::make_fifo(base_ / "fifo");

  struct Case {
    fs::path relative;
    std::string expected;
  };
  const std::string loop = "error: Too many levels of symbolic links (os error 40)";
  const Case cases[] = {
      {"a.txt", "inside a"},
      {"./sub/f", "inside f"},
      {"link-out", loop},
      {"link-in", loop},  // even a link that stays inside
      {"sub/../a.txt", "error: Path leaves its folder"},
      {"../outside/f", "error: Path leaves its folder"},
      {outside_ / "f", "error: Path leaves its folder"},
      {"", "error: Path leaves its folder"},
      {"fifo", "error: Not a regular file"},
      {"sub", "error: Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    auto got = vd::test::within_deadline([&] { return open(c.relative); },
                                         [&] { vd::test::release_fifo(base_ / c.relative); });
    ASSERT_TRUE(got.has_value()) << c.relative << " did not answer";
    EXPECT_EQ(*got, c.expected) << c.relative;
  }
  // A linked folder on the way is refused (its error differs by way).
  EXPECT_EQ(open("linked-folder/f").rfind("error: ", 0), 0u);
}

// Another thread keeps swapping base/sub between the real folder and a link
// to the outside folder, which holds a file of the same name: no read may
// ever come from outside.
TEST_P(OpenBeneath, SwappingAFolderForALinkNeverLeadsOutside) {
  const fs::path sub = base_ / "sub", link = base_ / "sub-link";
  fs::create_symlink(outside_, link);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    // One atomic exchange: "sub" is always there, the folder or the link.
    while (!stop) ::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
  });
  int inside = 0, outside = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::string got = open("sub/f");
    if (got == "inside f") ++inside;
    if (got == "OUTSIDE") ++outside;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, OpenBeneath,
                         ::testing::Values(Way{"openat2_or_walk", &vd::open_regular_file_beneath},
                                           Way{"walk", &vd::detail::open_regular_file_beneath_by_walk}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
