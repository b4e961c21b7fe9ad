// "plugin:opener|open_path": opens an existing file or folder with the
// system's default handler, inside the command's path scope.
#include <boost/describe/class.hpp>

#include <filesystem>

#include "shell/gtk_shell.hpp"
#include "shell/plugins/plugin.hpp"
#include "utils/async/run_blocking.hpp"

namespace vd::shell {

namespace {

struct OpenPathArgs {
  std::string path;
};
BOOST_DESCRIBE_STRUCT(OpenPathArgs, (), (path))

boost::asio::awaitable<Reply> open_existing(GtkShell& shell, boost::asio::any_io_executor blocking, std::string path) {
  // Captures its own copy of the path: the check is moved to the blocking pool while this
  // coroutine still needs the path for the error text and the open call.
  auto check = [path] {
    std::error_code ec;
    // With the error code overload, a lookup that fails counts as not found instead of throwing.
    return std::filesystem::exists(path, ec);
  };
  bool found = co_await run_blocking(blocking, std::move(check));
  if (!found) co_return Reply::failure("path does not exist: " + path);
  shell.open_with_system(path);
  co_return Reply::success();
}

}  // namespace

const PluginCommands& opener_plugin() {
  static const PluginCommands commands = {
      {"open_path", with_args<OpenPathArgs>([](PluginCall& c, const OpenPathArgs& a, ReplyFn reply) {
         // Empty text is refused first, which front() below relies on, and the scope is tested
         // before the disk is touched.
         if (a.path.empty() || !scope_allows(c.permission, a.path))
           return reply(Reply::failure("path not allowed on the opener scope"));
         if (a.path.front() != '/') return reply(Reply::failure("open_path needs an absolute path"));
         spawn_replying(c.context.runtime, open_existing(c.shell, c.context.blocking, a.path), std::move(reply));
       })},
  };
  return commands;
}

}  // namespace vd::shell
