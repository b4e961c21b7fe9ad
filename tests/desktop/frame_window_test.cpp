// The title bar's window buttons on the real main window, with a window
// manager on the test's display (so that maximising and minimising actually
// happen), driven through WebKitWebDriver the way a user clicks them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

Geometry main_window_geometry() {
  Geometry g;
  auto shown = vd::test::visible_windows("main");
  if (shown.empty()) return g;
  std::istringstream lines(vd::test::run_command({"xdotool", "getwindowgeometry", "--shell", shown[0].id}).output);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g.x = value;
    if (key == "Y") g.y = value;
    if (key == "WIDTH") g.width = value;
    if (key == "HEIGHT") g.height = value;
  }
  return g;
}

// Presses the left button at a point of the screen, moves the pointer by
// (dx, dy) in steps as a hand does, and lets go.
void drag(int x, int y, int dx, int dy) {
  auto xdo = [](std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    vd::test::run_command(args);
  };
  xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
  std::this_thread::sleep_for(100ms);
  xdo({"mousedown", "1"});
  std::this_thread::sleep_for(100ms);
  constexpr int kSteps = 40;
  for (int i = 1; i <= kSteps; ++i) {
    xdo({"mousemove", std::to_string(x + dx * i / kSteps), std::to_string(y + dy * i / kSteps)});
    std::this_thread::sleep_for(20ms);
  }
  // The window manager follows the pointer only as fast as the window
  // redraws, and takes the pointer's place at its next move: the hand comes
  // to rest with a few small moves, as a hand does.
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(250ms);
    xdo({"mousemove", std::to_string(x + dx), std::to_string(y + dy + (i % 2))});
  }
  std::this_thread::sleep_for(250ms);
  xdo({"mouseup", "1"});
}

// The undecorated main window behaves like any desktop window: its edges and
// corners resize it (never below 800 x 600), and a double click on the title
// bar maximises it and a second one restores it.
TEST(FrameWindowEdges, EdgesResizeAndADoubleClickOnTheTitleBarMaximisesAndRestores) {
  WindowManager wm;
  ASSERT_TRUE(wm.ready()) << "openbox did not start";
  vd::test::FakeServices fakes(4510);
  WebDriver driver({.temp_prefix = "vd-frame"});
  ASSERT_TRUE(driver.ready()) << driver.log();
  ASSERT_TRUE(driver.open_session()) << driver.log();
  ASSERT_FALSE(driver.find("app-title-bar .spacer").empty()) << driver.log();
  ASSERT_TRUE(eventually([&] { return main_window_size().width > 0; }, 60s)) << driver.log();
  vd::test::run_command({"xdotool", "windowactivate", "--sync", vd::test::visible_windows("main").at(0).id});
  const Geometry start = main_window_geometry();
  ASSERT_EQ((Size{start.width, start.height}), (Size{1200, 800}));

  // The right edge, pulled 120 px outwards, widens the window by as much.
  drag(start.x + start.width - 2, start.y + start.height / 2, 120, 0);
  EXPECT_TRUE(eventually(
      [&] {
        return main_window_size() == Size{start.width + 120, start.height};
      },
      10s))
      << main_window_size();

  // The bottom-left corner, pulled inwards far past the minimum, stops there.
  const Geometry wide = main_window_geometry();
  drag(wide.x + 1, wide.y + wide.height - 2, 700, -500);
  EXPECT_TRUE(eventually([&] { return main_window_size() == Size{800, 600}; }, 10s)) << main_window_size();
  EXPECT_EQ(driver.execute("return [innerWidth, innerHeight]").value, json::array({800, 600}));

  // A double click on the title bar's empty part maximises; another restores.
  const Size before = main_window_size();
  const std::string xdo_double_click =
      "const r = document.querySelector('app-title-bar .spacer').getBoundingClientRect();"
      "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];";
  auto double_click_title = [&] {
    json at = driver.execute(xdo_double_click).value;
    const Geometry g = main_window_geometry();
    vd::test::run_command({"xdotool", "mousemove", "--sync", std::to_string(g.x + at[0].get<int>()),
                           std::to_string(g.y + at[1].get<int>())});
    std::this_thread::sleep_for(100ms);
    vd::test::run_command({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"});
  };
  double_click_title();
  EXPECT_TRUE(eventually([&] { return main_window_size() == screen_size(); }, 10s)) << main_window_size();
  std::this_thread::sleep_for(500ms);
  double_click_title();
  EXPECT_TRUE(eventually([&] { return main_window_size() == before; }, 10s)) << main_window_size();
}

}  // namespace
