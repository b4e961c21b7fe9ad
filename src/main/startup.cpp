#include "main/startup.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <mutex>
#include <thread>

#include "auth/refresh_token_store.hpp"
#include "download/download.hpp"
#include "jobs/jobs_folder.hpp"
#include "project_file_paths/project_file_paths.hpp"
#include "revit/websocket_server/server.hpp"
#include "shell/startup_trace.hpp"
#include "shell/updater_service.hpp"
#include "telemetry/init_telemetry.hpp"
#include "utils/async/run_blocking.hpp"
#include "utils/atomic_file.hpp"
#include "utils/console.hpp"
#include "window/windows.hpp"

namespace vd {

namespace {

// The start-up's file work, on the blocking pool: a settings file that is a
// FIFO or sits on a stalled mount must not hold the GTK thread, or no window
// would ever appear.
AppSettings prepare_data_folder() {
  if (auto folder = app_data_dir()) {
    // Before anything of this run writes there: what is left is a dead
    // writer's.
    remove_stale_temporaries(*folder, kSettingsFileName);
    remove_stale_temporaries(*folder, kProjectFilePathsFileName);
  }
  (void)reset_jobs_folder();
  return load_app_settings();
}

// Holds the settings lock (taken by the caller before any window exists)
// until the sweep ends: every download takes that lock first, so none of
// this run can own a part file the sweep finds.
boost::asio::awaitable<void> sweep_downloads_folder(AppHandle app, AsyncLockGuard settings_held) {
  std::filesystem::path folder = app->settings()->settings.downloads_directory;
  auto sweep = [folder] { remove_stale_part_files(folder); };
  co_await run_blocking(app->blocking(), std::move(sweep));
  settings_held.unlock();
}

}  // namespace

void setup_app(const AppHandle& app) {
  boost::asio::co_spawn(app->runtime(), startup_task(app), boost::asio::detached);
}

boost::asio::awaitable<void> startup_task(AppHandle app) {
  // The settings exist before the first window, so before any command.
  auto prepare = [] { return prepare_data_folder(); };
  AppSettings loaded = co_await run_blocking(app->blocking(), std::move(prepare));
  app->register_settings(std::move(loaded));
  shell::startup_trace::mark("host: settings read, data folder prepared");
  // Nobody else can hold the lock yet: no window, no command.
  AsyncLockGuard settings_held = app->settings()->mutex.try_lock();
  boost::asio::co_spawn(app->runtime(), sweep_downloads_folder(app, std::move(settings_held)), boost::asio::detached);
  build_splash_window(*app);
  co_await check_for_update(app);
}

boost::asio::awaitable<void> check_for_update(const AppHandle& app) {
  bool update_available = false;
  if (shell::UpdaterService* updater = app->updater()) {
    shell::startup_trace::mark("host: update check started");
    auto decision = co_await updater->check();
    update_available = decision && decision->has_value();
    shell::startup_trace::mark(update_available ? "host: update check answered: update"
                                                : "host: update check answered: none");
  }
  if (update_available) {
    // The updater page takes over; nothing else starts in this run.
    close_splash_window(*app);
    build_updater_window(*app);
    co_return;
  }
  telemetry::init_telemetry(app->config().application_insights.instrumentation_key,
                            build_settings().application_insights_ingestion);
  shell::startup_trace::mark("host: telemetry installed");
  open_main_window(app);
}

namespace {

std::mutex& server_mutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<revit::WebSocketServer>& websocket_server() {
  static std::shared_ptr<revit::WebSocketServer> server;
  return server;
}
// Set once the program is ending: an update check that finishes only then
// must not start a server nobody would stop.
bool& websocket_server_closed() {
  static bool closed = false;
  return closed;
}

}  // namespace

void open_main_window(const AppHandle& app) {
  build_main_window(*app);
  // The page's first `get_token` reads the keyring; connecting to it while
  // the page is still starting takes that wait off the way to the window.
  boost::asio::post(app->blocking(), [] {
    auth::open_secret_storage();
    shell::startup_trace::mark("host: keyring connection ready or failed");
  });
  auto server = std::make_shared<revit::WebSocketServer>(app);
  {
    std::lock_guard lock(server_mutex());
    if (websocket_server_closed()) return;
    websocket_server() = server;
  }
  std::thread(revit::run_websocket_server, std::move(server)).detach();
}

void stop_websocket_server() {
  std::shared_ptr<revit::WebSocketServer> server;
  {
    std::lock_guard lock(server_mutex());
    websocket_server_closed() = true;
    server = std::exchange(websocket_server(), nullptr);
  }
  if (server) server->stop();
}

std::string second_instance_line(const std::string& product_name, const std::vector<std::string>& args,
                                 const std::string& cwd) {
  std::string line = product_name + ", [";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) line += ", ";
    line += '"';
    for (char c : args[i]) {
      if (c == '"' || c == '\\') line += '\\';
      line += c;
    }
    line += '"';
  }
  line += "], " + cwd;
  return line;
}

void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd) {
  console::out(second_instance_line(app.package().product_name, args, cwd));
  focus_main_window(app);
}

}  // namespace vd
