#include "shell/updater/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "shell/updater/minisign.hpp"

namespace vd::updater {
namespace {

namespace fs = std::filesystem;

std::string sys_error(const std::string& what) { return what + ": " + std::strerror(errno); }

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

Result<void> install_package(const fs::path& downloaded_file, std::string_view signature_text, std::string_view pubkey,
                             const fs::path& target_executable) {
  auto key = minisign::parse_public_key(pubkey);
  if (!key) return err("update public key: " + key.error());
  auto sig = minisign::parse_signature(signature_text);
  if (!sig) return err("update package refused: " + sig.error());
  if (auto ok = minisign::verify_file(downloaded_file, *sig, *key); !ok)
    return err("update package refused: " + ok.error());

  std::error_code ec;
  fs::path target = fs::canonical(target_executable, ec);
  if (ec) return err("executable to replace " + target_executable.string() + ": " + ec.message());
  if (!fs::is_regular_file(target, ec))
    return err("executable to replace " + target.string() + " is not a regular file");

  // The temporary file lives in the target's folder so that the final rename
  // stays on one file system and is atomic.
  std::string tmpl = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX"));
  Fd out(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (out.get() < 0) return err(sys_error("cannot create a temporary file beside " + target.string()));
  TempFile temp(tmpl);

  {
    Fd in(::open(downloaded_file.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return err(sys_error("cannot open " + downloaded_file.string()));
    if (auto ok = copy_all(in.get(), out.get()); !ok) return ok;
  }
  if (::fsync(out.get()) != 0) return err(sys_error("cannot sync the new executable"));

  if (auto ok = minisign::verify_file(temp.path(), *sig, *key); !ok)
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

}  // namespace vd::updater
