#include "app/app.hpp"

#include <algorithm>
#include <thread>

#include "config/identity.hpp"
#include "utils/console.hpp"
#include "utils/http/http_client.hpp"

#include <cxxabi.h>
#include <cstdlib>

namespace vd {

shell::PackageInfo program_package_info() {
  return {.product_name = kProductName,
          .version = kAppVersion,
          .identifier = kAppIdentifier,
          .package_name = kPackageName,
          .description = kPackageDescription};
}

unsigned App::runtime_threads() { return std::max(8u, std::thread::hardware_concurrency()); }

App::App(ShellApi& shell, const AppConfig& config) : App(shell, config, runtime_threads()) {}

void ManagedStates::missing(const char* type_name) {
  int status = 0;
  char* readable = abi::__cxa_demangle(type_name, nullptr, nullptr, &status);
  console::err(std::string("managed state not registered at start-up: ") + (readable ? readable : type_name));
  std::free(readable);
  std::abort();
}

App::App(ShellApi& shell, const AppConfig& config, unsigned threads)
    : shell_(shell),
      config_(config),
      revit_install_root_(load_revit_install_root()),
      package_(program_package_info()),
      // Outside input decides many of the addresses the program fetches
      // (pages, service answers, redirects): none of them may turn it into a
      // client of a service on this machine or its network.
      http_(std::make_unique<http::HttpClient>(
          http::HttpClient::Options{.local_network_origins = configured_origins(config, build_settings())})),
      runtime_(threads),
      blocking_(kBlockingThreads) {}

App::~App() { shutdown(); }

void App::stop_tasks() {
  runtime_.stop();
  blocking_.stop();
  runtime_.join();
  blocking_.join();
}

void App::shutdown() {
  stop_tasks();
  // Transfers still in flight complete into the stopped runtime, whose
  // handlers are dropped with it; the client must go while it still exists.
  http_.reset();
}

void App::register_settings(AppSettings settings) {
  if (!settings_) settings_ = std::make_unique<AppSettingsState>(std::move(settings));
}

}  // namespace vd
