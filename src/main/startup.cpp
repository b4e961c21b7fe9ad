#include "main/startup.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <cstdio>
#include <iostream>
#include <thread>

#include "jobs/jobs_folder.hpp"
#include "revit/websocket_server/server.hpp"
#include "shell/updater_service.hpp"
#include "telemetry/init_telemetry.hpp"
#include "window/windows.hpp"

namespace vd {

void setup_app(const AppHandle& app) {
  app->register_settings(load_app_settings());
  (void)reset_jobs_folder();
  boost::asio::co_spawn(app->runtime(), startup_task(app), boost::asio::detached);
}

boost::asio::awaitable<void> startup_task(AppHandle app) {
  build_splash_window(*app);
  co_await check_for_update(app);
}

boost::asio::awaitable<void> check_for_update(const AppHandle& app) {
  bool update_available = false;
  if (shell::UpdaterService* updater = app->updater()) {
    auto decision = co_await updater->check();
    update_available = decision && decision->has_value();
  }
  if (update_available) {
    // The updater page takes over; nothing else starts in this run.
    close_splash_window(*app);
    build_updater_window(*app);
    co_return;
  }
  telemetry::init_telemetry(app->config().application_insights.instrumentation_key,
                            build_settings().application_insights_ingestion);
  open_main_window(app);
}

void open_main_window(const AppHandle& app) {
  build_main_window(*app);
  std::thread(run_websocket_server, app).detach();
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
  std::cout << second_instance_line(app.package().product_name, args, cwd) << std::endl;
  focus_main_window(app);
}

}  // namespace vd
