#pragma once
// Opening, closing and focusing the program's windows, and the bodies of
// `show_app` and `open_external_url`. Window labels and sizes live in
// config/windows.hpp.
#include <boost/describe/class.hpp>

#include <string>

namespace vd {

class App;

// Queue the window's creation on the main thread; failures are silent.
void build_splash_window(App& app);
void build_updater_window(App& app);
void build_main_window(App& app);
void close_splash_window(App& app);
// Restores a minimised main window and focuses it; a hidden one stays hidden.
void focus_main_window(App& app);

// Body of `show_app`: closes the splash window and shows the calling window
// if it is hidden.
void show_app(App& app, const std::string& calling_window);

// The arguments of the command `open_external_url`.
struct OpenExternalUrlRequest {
  std::string url;
};
BOOST_DESCRIBE_STRUCT(OpenExternalUrlRequest, (), (url))

// Body of `open_external_url`: only http and https addresses are handed to
// the system; anything else is ignored.
void open_external_url(App& app, const std::string& url);
bool is_web_address(const std::string& url);

}  // namespace vd
