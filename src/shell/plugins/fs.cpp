// "plugin:fs|*": whether a path exists, and reading back files the program
// downloaded. A page names a path; what is read is the file the program
// recorded for it, opened relative to its folder and checked on the opened
// descriptor, so no link or swapped folder can lead the read elsewhere. All
// file work runs on the blocking pool.
#include "shell/plugins/fs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "utils/async/run_blocking.hpp"
#include "utils/text/base64.hpp"

namespace vd::shell {

using nlohmann::json;
namespace fs_ = std::filesystem;

Result<std::string> read_downloaded_file(const ReadableFile& file) {
  const std::string failed = "failed to read file: ";
  UniqueFd folder(::open(file.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return err(failed + os_error_text(errno));
  auto opened = open_regular_file_beneath(folder.get(), file.name);
  if (!opened) return err(failed + opened.error().text);
  if (std::find(file.versions.begin(), file.versions.end(), file_id(opened->status)) == file.versions.end())
    return err(failed + "it changed since it was downloaded");
  if (static_cast<std::uintmax_t>(opened->status.st_size) > kMaxReadBytes) return err(failed + "larger than 8 MiB");
  auto bytes = read_to_end(opened->fd.get(), kMaxReadBytes);
  if (!bytes) return err(failed + bytes.error().text);
  return std::move(bytes).value();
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
  std::optional<ReadableFile> wanted;
  if (context.readable_file) wanted = context.readable_file(path);
  if (!wanted) co_return Reply::failure("path is not a file this program downloaded");
  auto read = [file = std::move(*wanted)]() -> Result<std::string> {
    auto bytes = read_downloaded_file(file);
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
