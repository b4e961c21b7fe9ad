#pragma once
#include <memory>

#include "shell/bridge.hpp"
#include "shell/http_channel.hpp"

namespace vd::shell {

class GtkShell;

// The shell facilities pages reach through "plugin:<ns>|<cmd>": window,
// app, os, process, event, fs, dialog, opener, notification and updater.
class Plugins final : public PluginHost {
 public:
  explicit Plugins(GtkShell& shell);
  ~Plugins() override;
  void handle(const std::string& window_label, const std::string& command, const nlohmann::json& args,
              const Permission& permission, ReplyFn reply) override;

 private:
  void window(const std::string& label, const std::string& cmd, const nlohmann::json& args, ReplyFn reply);
  void event(const std::string& label, const std::string& cmd, const nlohmann::json& args, ReplyFn reply);
  void fs(const std::string& cmd, const nlohmann::json& args, ReplyFn reply);
  void dialog(const std::string& label, const nlohmann::json& args, ReplyFn reply);
  void process(const std::string& cmd, const nlohmann::json& args, ReplyFn reply);
  void updater(const std::string& cmd, ReplyFn reply);
  void http(const std::string& cmd, const nlohmann::json& args, const Permission& permission, ReplyFn reply);

  GtkShell& shell_;
  std::unique_ptr<HttpChannel> http_;
};

// Locale in BCP 47 form from the process's language settings ("en-US").
std::string system_locale();

// Whether `path` lies inside `folder` once both are resolved (symbolic
// links followed), so "..", links and absolute paths cannot leave it.
bool path_is_inside(const std::string& path, const std::string& folder);

}  // namespace vd::shell
