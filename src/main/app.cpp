#include "main/app.hpp"

#include <algorithm>
#include <thread>

#include "utils/http/http_client.hpp"

namespace vd {

unsigned App::runtime_threads() { return std::max(8u, std::thread::hardware_concurrency()); }

App::App(ShellApi& shell, const AppConfig& config)
    : shell_(shell), config_(config), http_(std::make_unique<http::HttpClient>()), runtime_(runtime_threads()) {}

App::~App() { shutdown(); }

void App::shutdown() {
  runtime_.stop();
  runtime_.join();
  // Transfers still in flight complete into the stopped runtime, whose
  // handlers are dropped with it; the client must go while it still exists.
  http_.reset();
}

void App::register_settings(AppSettings settings) {
  if (!settings_) settings_ = std::make_unique<AppSettingsState>(std::move(settings));
}

}  // namespace vd
