#pragma once
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app/app.hpp"

namespace vd {

// Setup hook: runs on the main thread once the event loop is ready, before
// any window exists, and only starts the start-up task. Never fails.
void setup_app(const AppHandle& app);

// Reads the settings, clears the jobs folder and removes what earlier runs
// left behind, all on the blocking pool and before the splash window (so
// before any command can arrive); then the splash and the update decision.
boost::asio::awaitable<void> startup_task(AppHandle app);
boost::asio::awaitable<void> check_for_update(const AppHandle& app);
void open_main_window(const AppHandle& app);
// Ends the add-in link started with the main window (nothing when it never
// started); before the shell and the application object go.
void stop_websocket_server();

// The line a running instance prints for a later start of the program:
// product name, the arguments in list form, the working folder.
std::string second_instance_line(const std::string& product_name, const std::vector<std::string>& args,
                                 const std::string& cwd);
void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace vd
