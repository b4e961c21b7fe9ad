// Reading back a downloaded file, on real files, FIFOs and links: only what
// the program wrote there is read, and nothing can make the read wait.
#include "shell/plugins/fs.hpp"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "support/deadline.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using vd::shell::ReadableFile;
using vd::test::write_bytes;

class ReadDownloaded : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(downloads_);
    fs::create_directories(outside_);
    write_bytes(outside_ / "Door.txt", "OUTSIDE");
  }

  // A file as the download routine leaves and records it.
  ReadableFile downloaded(const std::string& name, const std::string& bytes) {
    write_bytes(downloads_ / name, bytes);
    return recorded(name);
  }

  ReadableFile recorded(const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::stat((downloads_ / name).c_str(), &st), 0);
    return {downloads_, name, {vd::file_id(st)}};
  }

  // What a read gave: the bytes, or the error text.
  static std::string read(const ReadableFile& file) {
    auto bytes = vd::shell::read_downloaded_file(file);
    return bytes ? *bytes : "error: " + bytes.error();
  }

  vd::test::TempDir dir_;
  fs::path downloads_ = dir_.path() / "Downloads";
  fs::path outside_ = dir_.path() / "outside";
};

TEST_F(ReadDownloaded, ReadsWhatTheProgramWrote) {
  EXPECT_EQ(read(downloaded("Door.txt", std::string("a\0b", 3))), std::string("a\0b", 3));
}

// Whatever was put in the downloaded file's place is refused, and a FIFO
// there gets an answer instead of a thread stuck in open().
TEST_F(ReadDownloaded, RefusesAnythingPutInItsPlace) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> replace;
    std::string expected;
  };
  const Case cases[] = {
      // Deleted and made anew: the new file may well get the same inode.
      {"another file",
       [](const fs::path& p) {
         fs::remove(p);
         write_bytes(p, "someone else's");
       },
       "error: failed to read file: it changed since it was downloaded"},
      {"a FIFO",
       [](const fs::path& p) {
         fs::remove(p);
         vd::test::make_fifo(p);
       },
       "error: failed to read file: Not a regular file"},
      {"a link out",
       [this](const fs::path& p) {
         fs::remove(p);
         fs::create_symlink(outside_ / "Door.txt", p);
       },
       "error: failed to read file: Too many levels of symbolic links (os error 40)"},
      {"a folder",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       "error: failed to read file: Is a directory (os error 21)"},
      {"nothing", [](const fs::path& p) { fs::remove(p); },
       "error: failed to read file: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    ReadableFile file = downloaded("Door.txt", "ours");
    const fs::path path = downloads_ / "Door.txt";
    c.replace(path);
    auto got = vd::test::within_deadline([&] { return read(file); }, [&] { vd::test::release_fifo(path); });
    ASSERT_TRUE(got.has_value()) << c.name << ": no answer";
    EXPECT_EQ(*got, c.expected) << c.name;
    fs::remove_all(path);
  }
}

TEST_F(ReadDownloaded, RefusesAFileLargerThanTheLimit) {
  write_bytes(downloads_ / "big.rvt", "");
  fs::resize_file(downloads_ / "big.rvt", vd::shell::kMaxReadBytes + 1);  // sparse: nothing is written
  ReadableFile file = recorded("big.rvt");
  EXPECT_EQ(read(file), "error: failed to read file: larger than 8 MiB");
}

// A file larger than one reply is read in pieces that put it back together
// byte for byte; a piece past the end is empty, and the bounds hold.
TEST_F(ReadDownloaded, ReadsALargeFileInRanges) {
  std::string bytes(vd::shell::kMaxReadBytes * 2 + 12345, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  ReadableFile file = downloaded("Catalog.txt", bytes);
  EXPECT_EQ(read(file), "error: failed to read file: larger than 8 MiB");

  std::string joined;
  for (std::uintmax_t offset = 0;; offset += vd::shell::kMaxReadBytes) {
    auto piece = vd::shell::read_downloaded_file(file, {offset, vd::shell::kMaxReadBytes});
    ASSERT_TRUE(piece) << piece.error();
    EXPECT_EQ(piece->file_size, bytes.size());
    if (piece->bytes.empty()) break;
    joined += piece->bytes;
  }
  EXPECT_TRUE(joined == bytes);

  auto refused = [&](vd::shell::ReadRange range) {
    auto piece = vd::shell::read_downloaded_file(file, range);
    return piece ? std::string("read") : piece.error();
  };
  EXPECT_EQ(refused({0, 0}), "failed to read file: a range must hold 1 byte to 8 MiB");
  EXPECT_EQ(refused({0, vd::shell::kMaxReadBytes + 1}), "failed to read file: a range must hold 1 byte to 8 MiB");

  write_bytes(downloads_ / "huge.txt", "");
  fs::resize_file(downloads_ / "huge.txt", vd::shell::kMaxRangedReadFileBytes + 1);  // sparse
  auto huge = vd::shell::read_downloaded_file(recorded("huge.txt"), {0, 1});
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "failed to read file: larger than 64 MiB");

  // Changed between two pieces: the next piece is refused.
  write_bytes(downloads_ / "Catalog.txt", bytes + "more");
  EXPECT_EQ(refused({vd::shell::kMaxReadBytes, 1}), "failed to read file: it changed since it was downloaded");
}

// Another thread keeps exchanging the downloads folder with a link to a
// folder outside that holds a file of the same name: no read may ever return
// the outside bytes.
TEST_F(ReadDownloaded, SwappingTheFolderForALinkNeverLeadsOutside) {
  ReadableFile file = downloaded("Door.txt", "ours");
  const fs::path link = dir_.path() / "link";
  fs::create_symlink(outside_, link);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) ::renameat2(AT_FDCWD, downloads_.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
  });
  int ours = 0, outside = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::string got = read(file);
    if (got == "ours") ++ours;
    if (got == "OUTSIDE") ++outside;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(outside, 0);
  EXPECT_GT(ours, 0);
}

}  // namespace
