// "plugin:app|*": who the program is.
#include "shell/plugins/plugin.hpp"

namespace vd::shell {

// Answers each command at once from the package details in the call's context, ignoring its
// arguments; "version" and "shell_version" give the same value.
const PluginCommands& app_plugin() {
  // Built on the first call, then kept until exit, so the returned reference stays valid.
  static const PluginCommands commands = {
      {"name", [](PluginCall& c, ReplyFn reply) { reply(Reply::success(c.context.package.product_name)); }},
      {"version", [](PluginCall& c, ReplyFn reply) { reply(Reply::success(c.context.package.version)); }},
      {"shell_version", [](PluginCall& c, ReplyFn reply) { reply(Reply::success(c.context.package.version)); }},
  };
  return commands;
}

}  // namespace vd::shell
