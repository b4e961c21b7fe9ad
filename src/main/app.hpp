#pragma once
// The application object: the shared runtime, the managed states, the shell
// and the package information. Created once; every task holds a handle.
#include <boost/asio/thread_pool.hpp>
#include <memory>
#include <optional>
#include <string>

#include "app_settings/app_settings.hpp"
#include "config/app_config.hpp"
#include "main/managed_state.hpp"

namespace vd {

class ShellApi;
namespace shell {
class UpdaterService;
}
namespace http {
class HttpClient;
}

struct PackageInfo {
  std::string product_name = "Vandrel Design App";
  std::string version = "0.8.8";
  std::string identifier = kAppIdentifier;
  std::string package_name = "tessaloom-app";
  std::string description = "Tessaloom Desktop App";
};

class App {
 public:
  // The shared runtime has at least 8 threads whatever the core count.
  static unsigned runtime_threads();

  App(ShellApi& shell, const AppConfig& config);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  boost::asio::thread_pool& runtime() { return runtime_; }
  // Stops the runtime and waits for its threads; nothing runs afterwards.
  void shutdown();
  ShellApi& shell() { return shell_; }
  // The one HTTP client of the process.
  http::HttpClient& http() { return *http_; }
  const AppConfig& config() const { return config_; }
  const PackageInfo& package() const { return package_; }

  // Managed states 1 to 6, registered at creation.
  TokenMutex token_mutex;
  LoginCancellation login_cancellation;
  AccessTokenState access_token;
  ConnectedRevitInstances revit_instances;
  AsyncCommandCancellation command_cancellation;
  JobsMutex jobs;

  // Managed state 7, registered by the setup hook before any window exists.
  void register_settings(AppSettings settings);
  AppSettingsState* settings() { return settings_ ? settings_.get() : nullptr; }

  // The updater facility; null when the shell has none.
  void set_updater(shell::UpdaterService* updater) { updater_ = updater; }
  shell::UpdaterService* updater() { return updater_; }

 private:
  ShellApi& shell_;
  const AppConfig& config_;
  PackageInfo package_;
  std::unique_ptr<http::HttpClient> http_;
  boost::asio::thread_pool runtime_;
  std::unique_ptr<AppSettingsState> settings_;
  shell::UpdaterService* updater_ = nullptr;
};

using AppHandle = std::shared_ptr<App>;

}  // namespace vd
