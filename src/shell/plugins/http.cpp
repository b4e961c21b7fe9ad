// "plugin:http|*": the page's HTTP channel through the host's client, inside
// the command's URL scope.
#include <boost/describe/class.hpp>

#include "shell/http_channel.hpp"
#include "shell/plugins/plugin.hpp"

namespace vd::shell {

using nlohmann::json;

namespace {

// What the scope check reads; the channel reads the request itself.
struct FetchArgs {
  std::string url;
};
BOOST_DESCRIBE_STRUCT(FetchArgs, (), (url))

boost::asio::awaitable<Reply> relay(HttpChannel& channel, std::string cmd, json args) {
  auto result = co_await channel.handle(cmd, args);
  // Moved, not copied: a body's Base64 may run to megabytes.
  co_return result ? Reply::success(std::move(result).value()) : Reply::failure(result.error());
}

void forward(PluginCall& c, ReplyFn reply) {
  spawn_replying(c.context.runtime, relay(c.http_channel, c.command, c.args), std::move(reply));
}

}  // namespace

const PluginCommands& http_plugin() {
  static const PluginCommands commands = {
      {"fetch", with_args<FetchArgs>([](PluginCall& c, const FetchArgs& a, ReplyFn reply) {
         if (!scope_allows(c.permission, a.url)) return reply(Reply::failure("url not allowed on the http scope"));
         forward(c, std::move(reply));
       })},
      {"fetch_send", forward},
      {"fetch_read_body", forward},
      {"fetch_cancel", forward},
  };
  return commands;
}

}  // namespace vd::shell
