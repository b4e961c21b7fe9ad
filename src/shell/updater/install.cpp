#include "shell/updater/install.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "shell/updater/minisign.hpp"

namespace vd::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDownloadPrefix = ".design-app-update-";
constexpr std::string_view kInstallPrefix = ".design-app-install-";
constexpr std::size_t kTempSuffixLength = 6;  // mkostemp's "XXXXXX"

std::string sys_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// A pid as we write it: decimal, no sign, no leading zero.
std::optional<pid_t> parse_pid(std::string_view text) {
  if (text.empty() || text.size() > 10 || text[0] == '0') return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > INT_MAX) return std::nullopt;
  return static_cast<pid_t>(value);
}

bool is_temp_suffix(std::string_view text) {
  if (text.size() != kTempSuffixLength) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

// The pid in one of our own update file names, or nothing for any other
// name.
std::optional<pid_t> owner_of(std::string_view name) {
  if (name.starts_with(kDownloadPrefix)) return parse_pid(name.substr(kDownloadPrefix.size()));
  if (name.starts_with(kInstallPrefix)) {
    std::string_view rest = name.substr(kInstallPrefix.size());
    auto dash = rest.find('-');
    if (dash == std::string_view::npos || !is_temp_suffix(rest.substr(dash + 1))) return std::nullopt;
    return parse_pid(rest.substr(0, dash));
  }
  return std::nullopt;
}

// EPERM means the process exists under another user.
bool is_running(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  // Closes now and reports whether close succeeded (it can surface a
  // delayed write error).
  bool close_checked() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Removes the temporary file unless the install went through.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::string path_;
};

Result<void> copy_all(int from, int to) {
  std::vector<char> buf(64 * 1024);
  while (true) {
    ssize_t got = ::read(from, buf.data(), buf.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return err(sys_error("cannot read the update package"));
    }
    if (got == 0) return {};
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(to, buf.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return err(sys_error("cannot write the new executable"));
      }
      done += put;
    }
  }
}

}  // namespace

fs::path package_download_path(const fs::path& program_dir) {
  return program_dir / (std::string(kDownloadPrefix) + std::to_string(::getpid()));
}

Result<void> check_signed_version(std::string_view trusted_comment, std::string_view version) {
  auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  std::vector<std::string_view> tokens;
  for (std::size_t i = 0; i < trusted_comment.size();) {
    if (is_space(trusted_comment[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < trusted_comment.size() && !is_space(trusted_comment[end])) ++end;
    tokens.push_back(trusted_comment.substr(i, end - i));
    i = end;
  }
  std::vector<std::string_view> named;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i)
    if (tokens[i] == "version") named.push_back(tokens[i + 1]);
  if (named.empty()) return err("the package signature names no version");
  // Two versions in one comment is a signing mistake; neither is trusted.
  if (named.size() > 1) return err("the package signature names more than one version");
  if (named[0] != version)
    return err("the package is signed for version " + std::string(named[0]) + ", not " + std::string(version));
  return {};
}

namespace {

struct CheckedSignature {
  minisign::PublicKey key;
  minisign::Signature sig;
};

Result<CheckedSignature> check_before_package(std::string_view signature_text, std::string_view pubkey,
                                              std::string_view version) {
  auto key = minisign::parse_public_key(pubkey);
  if (!key) return err("update public key: " + key.error());
  auto sig = minisign::parse_signature(signature_text);
  if (!sig) return err("update package refused: " + sig.error());
  auto comment = minisign::verify_trusted_comment(*sig, *key);
  if (!comment) return err("update package refused: " + comment.error());
  if (auto ok = check_signed_version(comment->trusted_comment, version); !ok)
    return err("update package refused: " + ok.error());
  return CheckedSignature{*key, *sig};
}

}  // namespace

Result<void> check_signature(std::string_view signature_text, std::string_view pubkey, std::string_view version) {
  auto checked = check_before_package(signature_text, pubkey, version);
  if (!checked) return err(checked.error());
  return {};
}

Result<void> install_package(const fs::path& downloaded_file, std::string_view signature_text, std::string_view pubkey,
                             std::string_view version, const fs::path& target_executable) {
  auto checked = check_before_package(signature_text, pubkey, version);
  if (!checked) return err(checked.error());
  const auto& [key, sig] = *checked;
  std::error_code size_ec;
  const auto size = fs::file_size(downloaded_file, size_ec);
  if (!size_ec && size > kMaxPackageBytes)
    return err("update package refused: the package is larger than " + std::to_string(kMaxPackageBytes >> 20) + " MiB");
  if (auto ok = minisign::verify_file(downloaded_file, sig, key); !ok)
    return err("update package refused: " + ok.error());

  std::error_code ec;
  fs::path target = fs::canonical(target_executable, ec);
  if (ec) return err("executable to replace " + target_executable.string() + ": " + ec.message());
  if (!fs::is_regular_file(target, ec))
    return err("executable to replace " + target.string() + " is not a regular file");

  // The temporary file lives in the target's folder so that the final rename
  // stays on one file system and is atomic.
  // Its name carries our pid, so that a later start can tell a leftover of a
  // killed install from the work of a running one.
  std::string tmpl = target.parent_path() / (std::string(kInstallPrefix) + std::to_string(::getpid()) + "-" + "XXXXXX");
  Fd out(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (out.get() < 0) return err(sys_error("cannot create a temporary file beside " + target.string()));
  TempFile temp(tmpl);

  {
    Fd in(::open(downloaded_file.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return err(sys_error("cannot open " + downloaded_file.string()));
    if (auto ok = copy_all(in.get(), out.get()); !ok) return ok;
  }
  if (::fsync(out.get()) != 0) return err(sys_error("cannot sync the new executable"));

  if (auto ok = minisign::verify_file(temp.path(), sig, key); !ok)
    return err("update package refused after copying: " + ok.error());

  if (::fchmod(out.get(), 0755) != 0) return err(sys_error("cannot make the new executable runnable"));
  if (::fsync(out.get()) != 0) return err(sys_error("cannot sync the new executable"));
  if (!out.close_checked()) return err(sys_error("cannot close the new executable"));

  if (::rename(temp.path().c_str(), target.c_str()) != 0) return err(sys_error("cannot replace " + target.string()));
  temp.release();

  // Make the rename itself durable. The swap has already happened, so a
  // failure here is not reported as a failed install.
  Fd dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

void remove_stale_update_files(const fs::path& program_dir) {
  // Entries are looked at and removed relative to the opened folder, and
  // never through a link: a name swapped for a link meanwhile loses the
  // link, not what it points to.
  int dir_fd = ::open(program_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return;
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return;
  }
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    auto pid = owner_of(entry->d_name);
    if (!pid || is_running(*pid)) continue;
    struct stat st {};
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      stale.emplace_back(entry->d_name);
  }
  for (const auto& name : stale) ::unlinkat(dir_fd, name.c_str(), 0);
  ::closedir(dir);
}

}  // namespace vd::updater
