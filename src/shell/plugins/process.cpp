// "plugin:process|*": ending the program, and starting it anew (after an
// update has replaced the program file).
#include <gio/gio.h>
#include <unistd.h>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <cstdio>
#include <optional>

#include "shell/gtk_shell.hpp"
#include "shell/plugins/plugin.hpp"
#include "utils/glib_ptr.hpp"
#include "utils/program_path.hpp"

namespace vd::shell {

namespace {

struct ExitArgs {
  std::optional<std::int32_t> code;  // none: 0
};
BOOST_DESCRIBE_STRUCT(ExitArgs, (), (code))

void exit_now(PluginCall&, const ExitArgs& a, ReplyFn reply) {
  reply(Reply::success());
  std::fflush(stdout);
  _exit(a.code.value_or(0));
}

void restart(PluginCall& c, ReplyFn reply) {
  // The path recorded at start: an installed update has replaced the file
  // this process runs from.
  const std::filesystem::path& exe = program_path();
  if (exe.empty() || ::access(exe.c_str(), X_OK) != 0) return reply(Reply::failure("cannot find the program file"));
  // Give up the single-instance name first, or the new process would hand
  // its start to this one and end.
  if (GDBusConnection* bus = g_application_get_dbus_connection(c.shell.gapp()))
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
  std::string exe_text = exe.string();
  const gchar* argv[] = {exe_text.c_str(), nullptr};
  GError* raw_error = nullptr;
  if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                     &raw_error)) {
    GErrorPtr error(raw_error);
    return reply(Reply::failure("failed to restart: " + std::string(error ? error->message : "spawn failed")));
  }
  std::fflush(stdout);
  _exit(0);
}

}  // namespace

const PluginCommands& process_plugin() {
  static const PluginCommands commands = {{"exit", with_args<ExitArgs>(exit_now)}, {"restart", restart}};
  return commands;
}

}  // namespace vd::shell
