#pragma once
// What every shell plugin ("plugin:<namespace>|<command>") gets: the small
// context the program hands the shell, the call itself, and helpers to read
// page arguments and to run work off the main thread.
//
// A plugin is one file that lists its commands by name:
//
//   const PluginCommands& os_plugin() {
//     static const PluginCommands commands = {
//         {"os_type", [](PluginCall&, ReplyFn reply) { reply(Reply::success("linux")); }},
//     };
//     return commands;
//   }
//
// A command with arguments takes them as a record described with
// Boost.Describe, read by the same rules as the program's commands
// (utils/typed_args.hpp); a call whose arguments do not fit is refused
// with the argument error before the handler runs:
//
//   struct PathArgs {
//     std::string path;
//   };
//   BOOST_DESCRIBE_STRUCT(PathArgs, (), (path))
//   {"exists", with_args<PathArgs>([](PluginCall& c, const PathArgs& a, ReplyFn reply) {...})},
//
// Handlers run on the main thread; anything that may block goes to the
// blocking pool (spawn_blocking) and anything that awaits to the runtime
// (spawn_replying). Every call is answered exactly once.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/package_info.hpp"
#include "shell/permissions.hpp"
#include "shell/shell_api.hpp"
#include "utils/safe_open.hpp"
#include "utils/typed_args.hpp"

namespace vd::http {
class HttpClient;
}

namespace vd::shell {

class GtkShell;
class HttpChannel;
class UpdaterService;

// A file a page may read back: one name inside a folder, and the files the
// program wrote under it (anything else found there is refused).
struct ReadableFile {
  std::filesystem::path folder;
  std::string name;
  std::vector<FileId> versions;
};

// Given by the program; the shell knows nothing else of it.
struct PluginContext {
  boost::asio::any_io_executor runtime;   // tasks that await
  boost::asio::any_io_executor blocking;  // file reads and other blocking work
  http::HttpClient* http = nullptr;
  PackageInfo package;
  // Pages read back only files the program downloaded: where the file at
  // the path a page names was written and what was written there, or
  // nothing for any other path.
  std::function<std::optional<ReadableFile>(const std::string& path)> readable_file;
  UpdaterService* updater = nullptr;  // null: no updater
  // The program's own services, the only places the page's HTTP channel may
  // reach over plain http: "http://host:port", lower case, port written out.
  std::vector<std::string> plain_http_origins;
};

struct PluginCall {
  GtkShell& shell;
  const PluginContext& context;
  HttpChannel& http_channel;
  const std::string& window;        // label of the calling window
  const std::string& command;       // without "plugin:<namespace>|"
  const std::string& full_command;  // "plugin:<namespace>|<command>", as argument errors name it
  const nlohmann::json& args;
  const Permission& permission;
};

using PluginHandler = std::function<void(PluginCall& call, ReplyFn reply)>;
using PluginCommands = std::map<std::string, PluginHandler, std::less<>>;

// One per namespace, each in its own file.
const PluginCommands& app_plugin();
const PluginCommands& dialog_plugin();
const PluginCommands& event_plugin();
const PluginCommands& fs_plugin();
const PluginCommands& http_plugin();
const PluginCommands& opener_plugin();
const PluginCommands& os_plugin();
const PluginCommands& process_plugin();
const PluginCommands& updater_plugin();
const PluginCommands& window_plugin();

// The handler of a command whose page arguments are the record `Args`.
template <typename Args, typename Handler>
PluginHandler with_args(Handler handler) {
  return [handler = std::move(handler)](PluginCall& call, ReplyFn reply) {
    auto args = read_args<Args>(call.full_command, call.args);
    if (!args) return reply(Reply::failure(args.error()));
    handler(call, args.value(), std::move(reply));
  };
}

// Runs a task on `executor`; the page gets an answer even when the task
// ends with an exception.
void spawn_replying(const boost::asio::any_io_executor& executor, boost::asio::awaitable<Reply> task, ReplyFn reply);

}  // namespace vd::shell
