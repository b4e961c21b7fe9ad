// "plugin:fs|*": whether a path exists, and reading back files the program
// downloaded. Reads stay inside the folder the program names (the downloads
// folder) and run on the blocking pool.
#include "shell/plugins/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/plugins/plugin.hpp"
#include "utils/async/run_blocking.hpp"
#include "utils/text/base64.hpp"

namespace vd::shell {

using nlohmann::json;
namespace fs_ = std::filesystem;

Result<std::string> read_resolved_file(const fs_::path& resolved) {
  int fd = ::open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return err("failed to read file: " + std::string(std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return err("failed to read file: not a regular file");
  }
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxReadBytes) {
    ::close(fd);
    return err("failed to read file: larger than 256 MiB");
  }
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  return bytes;
}

bool path_is_inside(const std::string& path, const std::string& folder) {
  std::error_code ec;
  fs_::path base = fs_::weakly_canonical(folder, ec);
  if (ec || base.empty()) return false;
  fs_::path target = fs_::weakly_canonical(path, ec);
  if (ec) return false;
  auto b = base.begin();
  auto t = target.begin();
  for (; b != base.end(); ++b, ++t) {
    if (b->empty()) continue;  // trailing separator
    if (t == target.end() || *t != *b) return false;
  }
  return true;
}

namespace {

boost::asio::awaitable<Reply> exists(boost::asio::any_io_executor blocking, std::string path) {
  // A stat can hang on a stalled network mount: never on the GTK thread.
  auto check = [path] {
    std::error_code ec;
    bool found = fs_::exists(path, ec);
    return found && !ec;
  };
  bool found = co_await run_blocking(blocking, std::move(check));
  co_return Reply::success(found);
}

// The context is copied: the task may outlive the plugin table at exit.
boost::asio::awaitable<Reply> read_file(PluginContext context, std::string path) {
  fs_::path root;
  if (context.read_scope_root) root = co_await context.read_scope_root();
  if (root.empty() || !path_is_inside(path, root.string()))
    co_return Reply::failure("path is outside the downloads folder");
  auto read = [path]() -> Result<std::string> {
    // Read what was checked: the resolved path, not the text given.
    std::error_code ec;
    fs_::path resolved = fs_::weakly_canonical(path, ec);
    if (ec) return err("failed to read file: " + ec.message());
    auto bytes = read_resolved_file(resolved);
    if (!bytes) return err(bytes.error());
    return text::base64_encode(*bytes);
  };
  auto encoded = co_await run_blocking(context.blocking, std::move(read));
  if (!encoded) co_return Reply::failure(encoded.error());
  co_return Reply::success(json{{"base64", std::move(encoded).value()}});
}

}  // namespace

const PluginCommands& fs_plugin() {
  static const PluginCommands commands = {
      {"exists",
       [](PluginCall& c, ReplyFn reply) {
         std::string path = arg_text(c.args, "path");
         if (path.empty()) return reply(Reply::failure("path missing"));
         spawn_replying(c.context.runtime, exists(c.context.blocking, path), std::move(reply));
       }},
      {"read_file",
       [](PluginCall& c, ReplyFn reply) {
         std::string path = arg_text(c.args, "path");
         if (path.empty()) return reply(Reply::failure("path missing"));
         spawn_replying(c.context.runtime, read_file(c.context, path), std::move(reply));
       }},
  };
  return commands;
}

}  // namespace vd::shell
