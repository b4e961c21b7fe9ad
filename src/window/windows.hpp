#pragma once
#include <string>

namespace vd {

class App;

// How a window is built; sizes are logical pixels.
struct WindowSpec {
  std::string label;
  std::string page;  // path on the app origin
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;  // 0: no minimum
  bool resizable = false;
  bool visible = true;
  bool shadow = false;
};

WindowSpec splash_window_spec(const std::string& title);
WindowSpec updater_window_spec(const std::string& title);
WindowSpec main_window_spec(const std::string& title);

// Queue the window's creation on the main thread; failures are silent.
void build_splash_window(App& app);
void build_updater_window(App& app);
void build_main_window(App& app);
void close_splash_window(App& app);
void focus_main_window(App& app);

// Body of `show_app`: closes the splash window and shows the calling window
// if it is hidden.
void show_app(App& app, const std::string& calling_window);

// Body of `open_external_url`: only http and https addresses are handed to
// the system; anything else is ignored.
void open_external_url(App& app, const std::string& url);
bool is_web_address(const std::string& url);

}  // namespace vd
