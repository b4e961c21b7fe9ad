#pragma once
// Opening files that a user or another program can replace at any moment.
//
// Opening never waits, whatever sits at the path: a FIFO without a writer or
// a device would otherwise hold the thread in open() for good. Only regular
// files are handed out, and the type is checked on the opened descriptor, so
// what was checked is what gets read.
//
//   auto file = open_regular_file(path);
//   if (!file) return err(file.error().text);
//   auto bytes = read_to_end(file->fd.get(), kLimit);
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "utils/result.hpp"

namespace vd {

// The system's text for an errno value followed by its number, e.g.
// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

// An owned file descriptor, closed when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Why a file could not be opened or read.
struct FileError {
  int os_error = 0;  // errno of the failing call; 0 when the file itself was refused
  std::string text;  // os_error_text(os_error), or the reason for the refusal
};

// Tells one file, as it was at one moment, from any other: its place on the
// file system and the last change of its metadata. A file put in its place
// differs, even one that was given the same inode number after the first
// was deleted; so does the same file once renamed, linked or changed.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t changed_s = 0;
  long changed_ns = 0;
  bool operator==(const FileId&) const = default;
};

FileId file_id(const struct stat& st);

struct OpenFile {
  UniqueFd fd;
  struct stat status {};  // of the opened descriptor
};

// `path` opened for reading, when it is a regular file; symbolic links are
// followed. A folder fails with EISDIR's text, a FIFO, device or socket with
// "Not a regular file".
Result<OpenFile, FileError> open_regular_file(const std::filesystem::path& path);

// `relative` inside the folder open at `folder` (an O_PATH descriptor will
// do), opened for reading when it is a regular file. No step may be a
// symbolic link and none may leave the folder (".." or an absolute path), so
// swapping a folder on the way for a link cannot lead elsewhere. Done by
// openat2 where the kernel has it, else by walking one folder at a time.
Result<OpenFile, FileError> open_regular_file_beneath(int folder, const std::filesystem::path& relative);

namespace detail {
// The walk, also on kernels with openat2 (tests cover both ways).
Result<OpenFile, FileError> open_regular_file_beneath_by_walk(int folder, const std::filesystem::path& relative);
}  // namespace detail

// Everything left to read from `fd`, or an error when reading fails or more
// than `limit` bytes come.
Result<std::string, FileError> read_to_end(int fd, std::uintmax_t limit);

}  // namespace vd
