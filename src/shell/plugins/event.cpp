// "plugin:event|*": pages listen to the host's events by name and may send
// events to each other's windows.
#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>

#include "shell/gtk_shell.hpp"
#include "shell/plugins/plugin.hpp"

namespace vd::shell {

using nlohmann::json;

namespace {

struct ListenArgs {
  std::string event;
  std::int64_t handler = 0;  // the page's id of its callback
};
BOOST_DESCRIBE_STRUCT(ListenArgs, (), (event, handler))

struct UnlistenArgs {
  std::string event;
  std::int64_t event_id = 0;
};
BOOST_DESCRIBE_STRUCT(UnlistenArgs, (), (event, event_id))

struct EmitArgs {
  std::string event;
  std::optional<json> payload;  // none: null
};
BOOST_DESCRIBE_STRUCT(EmitArgs, (), (event, payload))

// The window an event goes to: its label, given alone or as {"label": ...}.
struct EventTarget {
  std::string label;
};

ArgRead<EventTarget> read_arg(const json& value, ArgTag<EventTarget>) {
  if (value.is_string()) return EventTarget{value.get<std::string>()};
  if (value.is_object()) {
    const auto label = value.find("label");
    if (label != value.end() && label->is_string()) return EventTarget{label->get<std::string>()};
  }
  return Failure<ArgProblem>{arg_type_mismatch(value, "a window label or {label}")};
}

struct EmitToArgs {
  std::string event;
  EventTarget target;
  std::optional<json> payload;
};
BOOST_DESCRIBE_STRUCT(EmitToArgs, (), (event, target, payload))

// Every event command names its event; answers the call itself when not.
bool named(const std::string& event, ReplyFn& reply) {
  if (event.empty()) reply(Reply::failure("event name missing"));
  return !event.empty();
}

}  // namespace

const PluginCommands& event_plugin() {
  static const PluginCommands commands = {
      {"listen", with_args<ListenArgs>([](PluginCall& c, const ListenArgs& a, ReplyFn reply) {
         if (!named(a.event, reply)) return;
         c.shell.add_listener(c.window, a.event, a.handler);
         reply(Reply::success(a.handler));
       })},
      {"unlisten", with_args<UnlistenArgs>([](PluginCall& c, const UnlistenArgs& a, ReplyFn reply) {
         if (!named(a.event, reply)) return;
         c.shell.remove_listener(c.window, a.event, a.event_id);
         reply(Reply::success());
       })},
      {"emit", with_args<EmitArgs>([](PluginCall& c, const EmitArgs& a, ReplyFn reply) {
         if (!named(a.event, reply)) return;
         const json payload = a.payload.value_or(nullptr);
         for (const std::string& label : c.shell.window_labels()) c.shell.deliver_event(label, a.event, payload);
         reply(Reply::success());
       })},
      {"emit_to", with_args<EmitToArgs>([](PluginCall& c, const EmitToArgs& a, ReplyFn reply) {
         if (!named(a.event, reply)) return;
         c.shell.deliver_event(a.target.label, a.event, a.payload.value_or(nullptr));
         reply(Reply::success());
       })},
  };
  return commands;
}

}  // namespace vd::shell
