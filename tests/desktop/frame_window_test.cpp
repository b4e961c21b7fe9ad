// The title bar's window buttons on the real main window, with a window
// manager on the test's display (so that maximising and minimising actually
// happen), driven through WebKitWebDriver the way a user clicks them.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "desktop_support.hpp"
#include "support/desktop_drivers.hpp"
#include "support/fake_services.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using vd::test::eventually;
using vd::test::WebDriver;
using vd::test::WindowManager;

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

Size main_window_size() {
  auto shown = vd::test::visible_windows("main");
  return shown.empty() ? Size{} : Size{shown[0].width, shown[0].height};
}

Size screen_size() {
  Size s;
  std::istringstream(vd::test::run_command({"xdotool", "getdisplaygeometry"}).output) >> s.width >> s.height;
  return s;
}

std::ostream& operator<<(std::ostream& os, const Size& s) { return os << s.width << "x" << s.height; }

// Presses a button that hides or ends the window. Through the driver's own
// click, the reply can hang until the request times out once the window is
// gone; the page presses it just after the script has answered instead.
void press_after_reply(WebDriver& driver, const std::string& css) {
  const json quoted = css;
  driver.execute("setTimeout(() => document.querySelector(" + quoted.dump() + ").click(), 50); return true;");
}

TEST(FrameWindowButtons, MaximiseRestoreMinimiseAndCloseTheMainWindow) {
  WindowManager wm;
  ASSERT_TRUE(wm.ready()) << "openbox did not start";
  vd::test::FakeServices fakes(4510);
  WebDriver driver({.temp_prefix = "vd-frame"});
  ASSERT_TRUE(driver.ready()) << driver.log();
  ASSERT_TRUE(driver.open_session()) << driver.log();

  // The title bar's buttons are on the sign-in page too.
  const std::string maximise = "app-title-bar [data-test=window-maximise]";
  ASSERT_TRUE(eventually([&] { return main_window_size().width > 0; }, 60s)) << driver.log();
  const Size initial = main_window_size();
  const Size screen = screen_size();
  ASSERT_NE(initial, screen);
  auto glyph = [&] {
    json v = driver.execute("return document.querySelector('" + maximise + "')?.dataset.maximised ?? null").value;
    return v.is_string() ? v.get<std::string>() : v.dump();
  };
  ASSERT_TRUE(eventually([&] { return glyph() == "false"; })) << glyph();

  // Maximise fills the screen, and the button turns into "restore".
  ASSERT_TRUE(driver.click(maximise)) << driver.log();
  EXPECT_TRUE(eventually([&] { return main_window_size() == screen; }, 10s)) << main_window_size();
  EXPECT_TRUE(eventually([&] { return glyph() == "true"; }, 10s)) << glyph();

  // Pressed again, it restores the window's own size.
  ASSERT_TRUE(driver.click(maximise));
  EXPECT_TRUE(eventually([&] { return main_window_size() == initial; }, 10s)) << main_window_size();
  EXPECT_TRUE(eventually([&] { return glyph() == "false"; }, 10s)) << glyph();

  // Minimise hides it from the desktop; the program keeps running.
  const std::string id = vd::test::visible_windows("main").at(0).id;
  press_after_reply(driver, "app-title-bar [data-test=window-minimise]");
  EXPECT_TRUE(eventually([] { return vd::test::visible_windows("main").empty(); }, 10s));
  EXPECT_TRUE(driver.program_running());

  // Brought back, its close button ends the program.
  vd::test::run_command({"xdotool", "windowactivate", "--sync", id});
  ASSERT_TRUE(eventually([] { return !vd::test::visible_windows("main").empty(); }, 10s));
  press_after_reply(driver, "app-title-bar [data-test=window-close]");
  EXPECT_TRUE(eventually([] { return vd::test::all_windows("main").empty(); }, 15s));
  EXPECT_TRUE(eventually([&] { return !driver.program_running(); }, 15s));
}

}  // namespace
