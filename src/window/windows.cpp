/*
 * Carries out window actions as tasks given to the shell's post_main. A window's state is tested
 * inside the task, next to the action that depends on it. Web addresses take another path: they
 * are checked here and handed to the shell directly.
 */
#include "window/windows.hpp"

#include <boost/url/parse.hpp>

#include "app/app.hpp"
#include "config/app_config.hpp"
#include "config/windows.hpp"
#include "shell/shell_api.hpp"

namespace vd {

namespace {
void build(App& app, WindowSpec spec) {
  ShellApi& shell = app.shell();
  // The task owns its spec but only refers to the shell, which must outlive it.
  shell.post_main([&shell, spec = std::move(spec)] {
    // Tested when the task runs, not when it is posted, so a window opened in between is not built
    // again.
    if (!shell.window_exists(spec.label)) shell.build_window(spec);
  });
}
}  // namespace

void build_splash_window(App& app) { build(app, splash_window_spec(window_title(app.config()))); }
void build_updater_window(App& app) { build(app, updater_window_spec(window_title(app.config()))); }
void build_main_window(App& app) { build(app, main_window_spec(window_title(app.config()))); }

void close_splash_window(App& app) {
  ShellApi& shell = app.shell();
  shell.post_main([&shell] { shell.close_window(kSplashWindow); });
}

void focus_main_window(App& app) {
  ShellApi& shell = app.shell();
  shell.post_main([&shell] {
    if (shell.window_exists(kMainWindow)) shell.unminimize_and_focus(kMainWindow);
  });
}

void show_app(App& app, const std::string& calling_window) {
  close_splash_window(app);
  ShellApi& shell = app.shell();
  // Copies the label, as the caller's string may be gone when the task runs.
  shell.post_main([&shell, calling_window] {
    auto visible = shell.window_visible(calling_window);
    // An empty answer leaves the window alone.
    if (visible && !*visible) shell.show_window(calling_window);
  });
}

bool is_web_address(const std::string& url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return false;
  auto scheme = parsed->scheme_id();
  return (scheme == boost::urls::scheme::http || scheme == boost::urls::scheme::https) && parsed->has_authority() &&
         !parsed->host().empty();
}

void open_external_url(App& app, const std::string& url) {
  if (is_web_address(url)) app.shell().open_with_system(url);
}

}  // namespace vd
