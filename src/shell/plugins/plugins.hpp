#pragma once
// The shell facilities pages reach through "plugin:<namespace>|<command>":
// one table per namespace, each in its own file (see plugin.hpp).
#include <memory>

#include "shell/bridge.hpp"
#include "shell/plugins/plugin.hpp"

namespace vd::shell {

class GtkShell;
class HttpChannel;

class Plugins final : public PluginHost {
 public:
  Plugins(GtkShell& shell, PluginContext context);
  ~Plugins() override;
  void handle(const std::string& window_label, const std::string& command, const nlohmann::json& args,
              const Permission& permission, ReplyFn reply) override;

 private:
  GtkShell& shell_;
  PluginContext context_;
  std::unique_ptr<HttpChannel> http_channel_;
};

}  // namespace vd::shell
