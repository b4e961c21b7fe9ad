/*
 * Describes the three windows as plain data for the shell to build; nothing is opened here. The
 * splash and updater windows share a small fixed size and show at once, with GPU compositing off.
 * Only the splash does not keep the process alive, so another window must exist before it closes
 * if the program is to go on.
 */
#include "config/windows.hpp"

namespace vd {

const std::vector<std::string>& window_labels() {
  static const std::vector<std::string> labels = {kSplashWindow, kUpdaterWindow, kMainWindow};
  return labels;
}

WindowSpec splash_window_spec(const std::string& title) {
  return {.label = kSplashWindow,
          .page = "/assets/static/splash.html",
          .title = title,
          .width = 480,
          .height = 380,
          .resizable = false,
          .visible = true,
          .keeps_process_alive = false,
          .gpu_compositing = false};
}

WindowSpec updater_window_spec(const std::string& title) {
  return {.label = kUpdaterWindow,
          .page = "/assets/static/updater.html",
          .title = title,
          .width = 480,
          .height = 380,
          .resizable = false,
          .visible = true,
          .keeps_process_alive = true,
          .gpu_compositing = false};
}

// Starts hidden, so it has to be shown explicitly later. It can be resized, but not below 800 by
// 600.
WindowSpec main_window_spec(const std::string& title) {
  return {.label = kMainWindow,
          .page = "/index.html",
          .title = title,
          .width = 1200,
          .height = 800,
          .min_width = 800,
          .min_height = 600,
          .resizable = true,
          .visible = false,
          .keeps_process_alive = true};
}

}  // namespace vd
