#pragma once
// Checks each message a page posts to the host and routes it to the
// program's commands or to a shell plugin. No GTK here, so it is tested
// without a webview.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/permissions.hpp"
#include "shell/shell_api.hpp"

namespace vd::shell {

class PluginHost {
 public:
  virtual ~PluginHost() = default;
  // Main thread. `command` is "plugin:ns|cmd", already admitted for the
  // window; `permission` carries its scope.
  virtual void handle(const std::string& window_label, const std::string& command, const nlohmann::json& args,
                      const Permission& permission, ReplyFn reply) = 0;
};

inline constexpr std::string_view kAppOrigin = "app://localhost";

// True for an address on the program's own origin.
bool is_app_origin_uri(std::string_view uri);

class Bridge {
 public:
  // `token` is the secret the bridge script puts into every message; a
  // message without it did not come from the script (a frame, or any other
  // code that reached the message handler) and is refused.
  Bridge(CommandHandler commands, PluginHost& plugins, AccessList access, std::string token)
      : commands_(std::move(commands)), plugins_(plugins), access_(std::move(access)), token_(std::move(token)) {}

  // `page_uri` is the address the webview shows now; `message` the JSON text
  // {"cmd", "args", "origin", "token"} the page posted.
  void handle_message(const std::string& window_label, std::string_view page_uri, std::string_view message,
                      ReplyFn reply);

 private:
  CommandHandler commands_;
  PluginHost& plugins_;
  AccessList access_;
  std::string token_;
};

// A fresh random token for the bridge script: 32 bytes as hex.
std::string new_bridge_token();

}  // namespace vd::shell
