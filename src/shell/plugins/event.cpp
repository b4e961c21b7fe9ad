// "plugin:event|*": pages listen to the host's events by name and may send
// events to each other's windows.
#include "shell/gtk_shell.hpp"
#include "shell/plugins/plugin.hpp"

namespace vd::shell {

using nlohmann::json;

namespace {

// Every event command names its event; answers the call itself when not.
bool read_event_name(PluginCall& c, ReplyFn& reply, std::string& name) {
  name = arg_text(c.args, "event");
  if (name.empty()) reply(Reply::failure("event name missing"));
  return !name.empty();
}

json payload_of(const json& args) {
  return args.is_object() && args.contains("payload") ? args["payload"] : json(nullptr);
}

}  // namespace

const PluginCommands& event_plugin() {
  static const PluginCommands commands = {
      {"listen",
       [](PluginCall& c, ReplyFn reply) {
         std::string name;
         if (!read_event_name(c, reply, name)) return;
         if (!c.args.contains("handler") || !c.args["handler"].is_number_integer())
           return reply(Reply::failure("handler id missing"));
         long id = c.args["handler"].get<long>();
         c.shell.add_listener(c.window, name, id);
         reply(Reply::success(id));
       }},
      {"unlisten",
       [](PluginCall& c, ReplyFn reply) {
         std::string name;
         if (!read_event_name(c, reply, name)) return;
         if (!c.args.contains("eventId") || !c.args["eventId"].is_number_integer())
           return reply(Reply::failure("event id missing"));
         c.shell.remove_listener(c.window, name, c.args["eventId"].get<long>());
         reply(Reply::success());
       }},
      {"emit",
       [](PluginCall& c, ReplyFn reply) {
         std::string name;
         if (!read_event_name(c, reply, name)) return;
         json payload = payload_of(c.args);
         for (const std::string& label : c.shell.window_labels()) c.shell.deliver_event(label, name, payload);
         reply(Reply::success());
       }},
      {"emit_to",
       [](PluginCall& c, ReplyFn reply) {
         std::string name;
         if (!read_event_name(c, reply, name)) return;
         std::string target = arg_text(c.args, "target");
         if (target.empty() && c.args.contains("target") && c.args["target"].is_object())
           target = arg_text(c.args["target"], "label");
         c.shell.deliver_event(target, name, payload_of(c.args));
         reply(Reply::success());
       }},
  };
  return commands;
}

}  // namespace vd::shell
