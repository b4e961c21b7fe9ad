#pragma once
// The application object: the runtimes, the managed states, the shell and
// the package information. Created once in main; every task holds a handle.
//
// Threads: the shared runtime runs command tasks and detached workers; the
// blocking pool runs file, keyring and parser work awaited from them
// (run_blocking); neither may touch GTK (post to the shell instead).
#include <boost/asio/thread_pool.hpp>
#include <memory>
#include <string>
#include <utility>

#include "app/downloaded_files.hpp"
#include "app/managed_states.hpp"
#include "app_settings/app_settings.hpp"
#include "config/app_config.hpp"
#include "shell/package_info.hpp"

namespace vd {

class ShellApi;
namespace shell {
class UpdaterService;
}
namespace http {
class HttpClient;
}

// The program's package information, from its fixed identity.
shell::PackageInfo program_package_info();

class App {
 public:
  // The shared runtime has at least 8 threads whatever the core count.
  static unsigned runtime_threads();
  static constexpr unsigned kBlockingThreads = 4;

  App(ShellApi& shell, const AppConfig& config);
  // With a shared runtime of `threads` threads instead: for measuring
  // how the program behaves on a small machine.
  App(ShellApi& shell, const AppConfig& config, unsigned threads);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  boost::asio::thread_pool& runtime() { return runtime_; }
  boost::asio::thread_pool::executor_type blocking() { return blocking_.get_executor(); }
  // Stops both pools and waits for their threads; nothing runs afterwards.
  void stop_tasks();
  // stop_tasks(), then the HTTP client goes.
  void shutdown();
  ShellApi& shell() { return shell_; }
  // The one HTTP client of the process.
  http::HttpClient& http() { return *http_; }
  const AppConfig& config() const { return config_; }
  // Read once at creation, so the page and launch_revit agree for the run.
  const std::string& revit_install_root() const { return revit_install_root_; }
  const shell::PackageInfo& package() const { return package_; }

  // The features' states, registered by main before any task runs (see
  // managed_states.hpp): the token states (auth/), the connected add-ins and
  // their message handlers (revit/), the upload jobs (jobs/).
  template <typename T, typename... Args>
  T& manage(Args&&... args) {
    return states_.manage<T>(std::forward<Args>(args)...);
  }
  template <typename T>
  T& state() {
    return states_.state<T>();
  }
  template <typename T>
  T* try_state() {
    return states_.try_state<T>();
  }

  // The settings, registered by the start-up task before any window exists.
  void register_settings(AppSettings settings);
  AppSettingsState* settings() { return settings_ ? settings_.get() : nullptr; }

  // What this run downloaded into the downloads folder: all the page may
  // read back.
  DownloadedFiles downloaded_files;

  // The updater facility; null when there is none.
  void set_updater(shell::UpdaterService* updater) { updater_ = updater; }
  shell::UpdaterService* updater() { return updater_; }

 private:
  // Before the pools: tasks they drop at shutdown may still release locks
  // inside the states.
  ManagedStates states_;
  ShellApi& shell_;
  const AppConfig& config_;
  std::string revit_install_root_;
  shell::PackageInfo package_;
  std::unique_ptr<http::HttpClient> http_;
  boost::asio::thread_pool runtime_;
  boost::asio::thread_pool blocking_;
  std::unique_ptr<AppSettingsState> settings_;
  shell::UpdaterService* updater_ = nullptr;
};

using AppHandle = std::shared_ptr<App>;

}  // namespace vd
