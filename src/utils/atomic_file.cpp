#include "utils/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <optional>
#include <random>
#include <string_view>

namespace vd {

namespace {

class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  ~FdCloser() { close_now(); }
  int get() const { return fd_; }
  // Returns the errno of a failed close, 0 on success.
  int close_now() {
    if (fd_ < 0) return 0;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// A unique name beside the target, so rename() stays within one file system.
// Leading dot keeps it out of ordinary listings.
std::filesystem::path temp_name_for(const std::filesystem::path& target) {
  static std::atomic<unsigned long> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string name = "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter.fetch_add(1)) + "-" + std::to_string(rng() % 1000000007ULL);
  return target.parent_path() / name;
}

Result<void> fail(int error_number) { return err(os_error_text(error_number)); }

bool write_all(int fd, std::string_view bytes, int& error_number) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error_number = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void sync_folder(const std::filesystem::path& folder) {
  // Makes the rename itself durable; a failure here cannot be undone and the
  // new content is already in place, so it is not reported.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// The process that made `name` when it is one of our temporary files for
// `file_name` (".<name>.tmp-<pid>-<counter>-<random>", see temp_name_for),
// else nothing.
std::optional<pid_t> temporary_owner(std::string_view name, std::string_view file_name) {
  const std::string prefix = "." + std::string(file_name) + ".tmp-";
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  std::string_view numbers[3];
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = i < 2 ? name.find('-') : name.size();
    if (end == std::string_view::npos) return std::nullopt;
    numbers[i] = name.substr(0, end);
    if (numbers[i].empty() || numbers[i].find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    name.remove_prefix(i < 2 ? end + 1 : end);
  }
  if (numbers[0].size() > 9) return std::nullopt;  // no pid is that long
  const pid_t pid = static_cast<pid_t>(std::stol(std::string(numbers[0])));
  if (pid <= 0) return std::nullopt;
  return pid;
}

// A writer still at work: this process, or any live one (EPERM: it runs as
// another user, but it runs).
bool is_running(pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

FileRead read_whole_file(const std::filesystem::path& path) {
  FileRead out;
  auto failed = [&out](FileError e) {
    out.status = (e.os_error == ENOENT || e.os_error == ENOTDIR) ? FileReadStatus::missing : FileReadStatus::io_error;
    out.error = std::move(e.text);
    return std::move(out);
  };
  auto file = open_regular_file(path);
  if (!file) return failed(file.error());
  auto bytes = read_to_end(file->fd.get(), std::numeric_limits<std::uintmax_t>::max());
  if (!bytes) return failed(bytes.error());
  out.bytes = std::move(bytes).value();
  return out;
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  return write_file_atomically(path, bytes, {});
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   const std::function<void(const std::filesystem::path&)>& before_rename) {
  std::filesystem::path target = path;
  std::error_code ec;
  if (std::filesystem::is_symlink(target, ec)) {
    auto resolved = std::filesystem::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }

  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = temp_name_for(target);
    // 0666 before the umask: the same mode a freshly created file would get.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST && errno != EINTR) return fail(errno);
  }
  if (fd < 0) return fail(EEXIST);

  FdCloser closer(fd);
  struct TempRemover {
    const std::filesystem::path& temp;
    bool armed = true;
    ~TempRemover() {
      if (armed) ::unlink(temp.c_str());
    }
  } remover{temp};

  // Keep the mode of the file being replaced, so a replaced file does not
  // change who may read it.
  struct stat old_stat {};
  if (::stat(target.c_str(), &old_stat) == 0 && S_ISREG(old_stat.st_mode)) (void)::fchmod(fd, old_stat.st_mode & 07777);

  int e = 0;
  if (!write_all(fd, bytes, e)) return fail(e);
  if (::fsync(fd) != 0) return fail(errno);
  if ((e = closer.close_now()) != 0) return fail(e);

  if (before_rename) before_rename(temp);

  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
  remover.armed = false;
  sync_folder(target.parent_path());
  return {};
}

void remove_stale_temporaries(const std::filesystem::path& folder, std::string_view file_name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int at = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    auto owner = temporary_owner(entry->d_name, file_name);
    if (!owner || is_running(*owner)) continue;
    // Only a regular file of ours; a link or anything else under such a name
    // is someone else's. unlinkat never follows a link, so a swap between
    // the check and the removal removes the link, not what it points at.
    struct stat st {};
    if (::fstatat(at, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    (void)::unlinkat(at, entry->d_name, 0);
  }
  ::closedir(dir);
}

Result<void> make_writable_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return err(os_error_text(ec.value()));
  // Only a file made there proves it: access() answers for the permission
  // bits, not for a file system mounted read-only or a full quota.
  const std::filesystem::path probe = temp_name_for(folder / ".write-check");
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno);
  ::close(fd);
  if (::unlink(probe.c_str()) != 0) return fail(errno);
  return {};
}

}  // namespace vd
