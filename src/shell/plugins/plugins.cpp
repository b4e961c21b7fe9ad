/*
 * Routes a page's plugin call to its handler in two lookups: the namespace picks a command table,
 * and the rest of the name picks the handler in it. Both tables are static and keyed by text. The
 * object owns the context and the HTTP channel and lends them to each handler through a
 * PluginCall.
 */
#include "shell/plugins/plugins.hpp"

#include <string_view>

#include "shell/http_channel.hpp"

namespace vd::shell {

namespace {

const std::map<std::string, const PluginCommands*, std::less<>>& namespaces() {
  static const std::map<std::string, const PluginCommands*, std::less<>> table = {
      {"app", &app_plugin()},       {"dialog", &dialog_plugin()},   {"event", &event_plugin()},
      {"fs", &fs_plugin()},         {"http", &http_plugin()},       {"opener", &opener_plugin()},
      {"os", &os_plugin()},         {"process", &process_plugin()}, {"updater", &updater_plugin()},
      {"window", &window_plugin()},
  };
  return table;
}

HttpChannel::Options channel_options(const PluginContext& context) {
  HttpChannel::Options options;
  options.plain_http_origins = context.plain_http_origins;
  options.blocking = context.blocking;
  return options;
}

}  // namespace

// The channel is built from context_, not from the parameter, which has been moved from by then;
// this relies on context_ being declared before http_channel_. The context's http pointer must not
// be null.
Plugins::Plugins(GtkShell& shell, PluginContext context)
    : shell_(shell),
      context_(std::move(context)),
      http_channel_(std::make_unique<HttpChannel>(*context_.http, channel_options(context_))) {}

// Defined here because the header only forward-declares HttpChannel, which unique_ptr needs
// complete to delete it.
Plugins::~Plugins() = default;

void Plugins::handle(const std::string& label, const std::string& command, const nlohmann::json& args,
                     const Permission& permission, ReplyFn reply) {
  // "plugin:<namespace>|<command>", as admitted by the access list.
  std::string_view rest = command;
  rest.remove_prefix(std::string_view("plugin:").size());
  auto bar = rest.find('|');
  const PluginCommands* commands = nullptr;
  if (bar != std::string_view::npos) {
    auto ns = namespaces().find(rest.substr(0, bar));
    if (ns != namespaces().end()) commands = ns->second;
  }
  // For "plugin:os|locale", rest is "os|locale", bar is 2 and the name is "locale".
  const std::string name(bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1));
  auto handler = commands ? commands->find(name) : PluginCommands::const_iterator();
  if (!commands || handler == commands->end())
    return reply(Reply::failure(command + " is not supported by this shell"));
  // The call holds references, one of them to the local name, so a handler that finishes later
  // must copy what it needs.
  PluginCall call{shell_, context_, *http_channel_, label, name, command, args, permission};
  handler->second(call, std::move(reply));
}

}  // namespace vd::shell
