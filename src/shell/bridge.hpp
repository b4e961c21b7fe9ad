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
  Bridge(CommandHandler commands, PluginHost& plugins, AccessList access)
      : commands_(std::move(commands)), plugins_(plugins), access_(std::move(access)) {}

  // `page_uri` is the address the webview shows now; `message` the JSON text
  // {"cmd", "args", "origin"} the page posted.
  void handle_message(const std::string& window_label, std::string_view page_uri, std::string_view message,
                      ReplyFn reply);

 private:
  CommandHandler commands_;
  PluginHost& plugins_;
  AccessList access_;
};

}  // namespace vd::shell
