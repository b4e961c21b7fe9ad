#include "utils/safe_open.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

namespace vd {

namespace {

// Never waits on a FIFO or a device, and never makes a terminal ours.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

FileError os_failure(int error_number) { return {error_number, os_error_text(error_number)}; }

// The opened descriptor, when it is a regular file.
Result<OpenFile, FileError> checked(int fd) {
  OpenFile file{UniqueFd(fd)};
  if (::fstat(fd, &file.status) != 0) return os_failure(errno);
  if (S_ISDIR(file.status.st_mode)) return os_failure(EISDIR);
  if (!S_ISREG(file.status.st_mode)) return FileError{0, "Not a regular file"};
  return file;
}

// The steps of a path that must stay inside its folder; nothing for an
// absolute path, an empty one, or one with a ".." step.
std::optional<std::vector<std::string>> steps_beneath(const std::filesystem::path& relative) {
  if (relative.empty() || relative.is_absolute()) return std::nullopt;
  std::vector<std::string> steps;
  for (const auto& part : relative) {
    const std::string& s = part.native();
    if (s == "..") return std::nullopt;
    if (s.empty() || s == ".") continue;
    steps.push_back(s);
  }
  if (steps.empty()) return std::nullopt;
  return steps;
}

FileError leaves_the_folder() { return {0, "Path leaves its folder"}; }

int open_retrying(int folder, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(folder, name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Cleared once the kernel (or a sandbox in front of it) refuses openat2.
std::atomic<bool> g_openat2_usable{true};

}  // namespace

std::string os_error_text(int error_number) {
  return std::error_code(error_number, std::generic_category()).message() + " (os error " +
         std::to_string(error_number) + ")";
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

FileId file_id(const struct stat& st) {
  return {st.st_dev, st.st_ino, static_cast<std::int64_t>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec};
}

Result<OpenFile, FileError> open_regular_file(const std::filesystem::path& path) {
  const int fd = open_retrying(AT_FDCWD, path.c_str(), kReadFlags);
  if (fd < 0) return os_failure(errno);
  return checked(fd);
}

namespace detail {

Result<OpenFile, FileError> open_regular_file_beneath_by_walk(int folder, const std::filesystem::path& relative) {
  auto steps = steps_beneath(relative);
  if (!steps) return leaves_the_folder();
  UniqueFd current;
  int at = folder;
  for (std::size_t i = 0; i + 1 < steps->size(); ++i) {
    // O_NOFOLLOW with O_DIRECTORY refuses a link to a folder, and a folder
    // swapped for a link after this step no longer matters: the walk goes on
    // from the descriptor, not from the name.
    const int next = open_retrying(at, (*steps)[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return os_failure(errno);
    current.reset(next);
    struct stat st {};
    if (::fstat(next, &st) != 0) return os_failure(errno);
    if (!S_ISDIR(st.st_mode)) return os_failure(ENOTDIR);
    at = next;
  }
  const int fd = open_retrying(at, steps->back().c_str(), kReadFlags | O_NOFOLLOW);
  if (fd < 0) return os_failure(errno);
  return checked(fd);
}

}  // namespace detail

Result<OpenFile, FileError> open_regular_file_beneath(int folder, const std::filesystem::path& relative) {
  auto steps = steps_beneath(relative);
  if (!steps) return leaves_the_folder();
  if (g_openat2_usable.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(kReadFlags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
      fd = ::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return checked(static_cast<int>(fd));
    // ENOSYS: an older kernel. EPERM: a sandbox that filters system calls it
    // does not know; a read-only open has no other reason to give it.
    if (errno != ENOSYS && errno != EPERM) return os_failure(errno);
    g_openat2_usable.store(false, std::memory_order_relaxed);
  }
  return detail::open_regular_file_beneath_by_walk(folder, relative);
}

Result<std::string, FileError> read_to_end(int fd, std::uintmax_t limit) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return bytes;
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (bytes.size() + static_cast<std::size_t>(n) > limit)
      return FileError{0, "More than " + std::to_string(limit) + " bytes"};
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace vd
