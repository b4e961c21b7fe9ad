// The real program on a virtual display, against the fake services on the
// port the local build calls (127.0.0.1:4510).
#include <gtest/gtest.h>

#include "desktop_support.hpp"
#include "support/desktop_drivers.hpp"
#include "support/fake_services.hpp"

namespace {

using namespace std::chrono_literals;
using vd::test::AppProcess;
using vd::test::eventually;
using vd::test::FakeServices;
using vd::test::throughout;
using vd::test::visible_windows;
using vd::test::WindowManager;

bool visible(const std::string& role) { return !visible_windows(role).empty(); }

// Waits up to 60 seconds for main, then takes a single look at the rest, so the splash must
// already be gone when main is first seen.
bool main_path_reached(AppProcess& app) {
  return eventually([&] { return visible("main"); }, 60s) && !visible("splash") && !visible("updater") && app.running();
}

TEST(Desktop, WithoutAnUpdateTheSplashGivesWayToTheShownMainWindow) {
  // Built before the program, so the port answers by the time of the update check; locals are
  // destroyed in reverse order, so it also outlives the program.
  FakeServices fakes(4510);
  // Keep the check busy long enough for the splash window to be seen.
  fakes.add_rule({{"path", "/bundles/releases.json"}, {"delay_ms", 1500}});
  AppProcess app;

  std::vector<vd::test::WindowInfo> splash;
  // The wait keeps the list that ended it, so the sizes below come from that same look. ASSERT
  // leaves the test on failure, so splash[0] never indexes an empty list.
  ASSERT_TRUE(eventually([&] { return !(splash = visible_windows("splash")).empty(); })) << app.stderr_text();
  EXPECT_EQ(splash[0].width, 480);
  EXPECT_EQ(splash[0].height, 380);
  EXPECT_FALSE(visible("main"));

  // "main" only shows once its page has asked for it, and the splash goes.
  ASSERT_TRUE(eventually([] { return visible("main"); }, 60s)) << app.stderr_text();
  EXPECT_TRUE(eventually([] { return vd::test::all_windows("splash").empty(); }));
  auto main = visible_windows("main");
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(main[0].width, 1200);
  EXPECT_EQ(main[0].height, 800);
  EXPECT_FALSE(visible("updater"));

  // Without this, a program that skipped the update check altogether could pass as well.
  bool asked = false;
  for (const auto& r : fakes.request_log())
    if (r["path"] == "/bundles/releases.json") asked = true;
  EXPECT_TRUE(asked);
}

TEST(Desktop, WithAnUpdateOnlyTheUpdaterWindowOpens) {
  FakeServices fakes(4510);
  fakes.publish_update("0.9.0");
  AppProcess app;

  // Measured where it was found: a second search can miss a window whose
  // title is just changing.
  std::vector<vd::test::WindowInfo> updater;
  ASSERT_TRUE(eventually([&] { return !(updater = visible_windows("updater")).empty(); }, 60s)) << app.stderr_text();
  EXPECT_EQ(updater[0].width, 480);
  EXPECT_EQ(updater[0].height, 380);
  // Nothing of the main path follows: no main window, no splash, no
  // add-in server, no telemetry.
  EXPECT_TRUE(throughout([] { return vd::test::all_windows("main").empty() && !visible("splash"); }, 3s));
  EXPECT_FALSE(vd::test::port_accepts(8080));
  EXPECT_TRUE(fakes.telemetry().empty());
  EXPECT_TRUE(app.running());
}

// One way the manifest request can go wrong. A status above 0 is sent with body as the answer;
// with 0 the request is held and body is not used.
struct ManifestTrouble {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  int status;  // 0: no answer at all
  const char* body;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace;
// without it a failure prints the parameter as raw bytes.
void PrintTo(const ManifestTrouble& c, std::ostream* os) { *os << c.name; }

class DesktopManifestTrouble : public ::testing::TestWithParam<ManifestTrouble> {};

TEST_P(DesktopManifestTrouble, StartUpGoesOnAsWithoutAnUpdate) {
  const auto& c = GetParam();
  FakeServices fakes(4510);
  if (c.status > 0)
    fakes.set_raw_manifest(c.status, c.body);
  else
    fakes.add_rule({{"path", "/bundles/releases.json"}, {"hold", true}});
  // The held request gets no answer, so that case relies on the check giving up; 2000 ms is far
  // inside the 60 seconds main_path_reached waits.
  AppProcess app({}, {{"DESIGN_APP_UPDATE_CHECK_TIMEOUT_MS", "2000"}});
  EXPECT_TRUE(main_path_reached(app)) << app.stderr_text();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopManifestTrouble,
    ::testing::Values(
        ManifestTrouble{"silent_host", 0, ""}, ManifestTrouble{"server_error", 500, "oops"},
        ManifestTrouble{"not_json", 200, "<html>not a manifest</html>"},
        ManifestTrouble{
            "unsigned", 200,
            R"({"version":"9.9.9","platforms":{"linux-x86_64":{"url":"http://127.0.0.1:4510/bundles/x"}}})"},
        ManifestTrouble{"bad_version", 200, R"({"version":"nine","platforms":{}})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Desktop, UnreachableUpdateHostLeadsToTheMainWindow) {
  AppProcess app;  // nothing listens on the configured port
  EXPECT_TRUE(main_path_reached(app)) << app.stderr_text();
}

TEST(Desktop, SecondStartIsAnsweredByTheRunningInstance) {
  FakeServices fakes(4510);
  AppProcess app;
  ASSERT_TRUE(eventually([] { return visible("main"); }, 60s)) << app.stderr_text();

  auto second = app.start_again({"--open", "C:\\Projects\\a b.rvt", "say \"hi\""}, "/tmp");
  EXPECT_EQ(second.exit_code, 0);
  // Once C++ has unescaped it, the last argument reads "say \"hi\"" and the path "C:\\Projects\\a
  // b.rvt": the first process prints the second's arguments quoted, with backslashes and inner
  // quotes escaped, then the /tmp given to start_again.
  std::string expected = std::string("Vandrel Design App, [\"") + VD_BUILD_DIR +
                         "/bin/design-app\", \"--open\", \"C:\\\\Projects\\\\a b.rvt\", \"say \\\"hi\\\"\"], /tmp\n";
  EXPECT_TRUE(eventually([&] { return app.stdout_text().find(expected) != std::string::npos; }, 10s))
      << "stdout was:\n"
      << app.stdout_text();
  // One process, one main window, still shown.
  EXPECT_EQ(visible_windows("main").size(), 1u);
  EXPECT_TRUE(app.running());
}

}  // namespace

namespace {

TEST(Desktop, WithoutADisplayOrASessionBusTheProgramEndsWith101) {
  const std::string program = VD_BUILD_DIR "/bin/design-app";
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
  };
  // The first case empties both display variables and pins GDK to X11; the second leaves the
  // display alone and points only the bus at a missing socket.
  for (const Case& c : {Case{"no display", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"GDK_BACKEND", "x11"}}},
                        Case{"no session bus", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}}}}) {
    auto r = vd::test::run_command({program}, c.env);
    EXPECT_EQ(r.exit_code, 101) << c.name;
  }
}

// The trailing newline is trimmed so that the result compares equal to a WindowInfo id; no output
// gives an empty string.
std::string active_window() {
  auto r = vd::test::run_command({"xdotool", "getactivewindow"});
  std::string id = r.output;
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

TEST(Desktop, SecondStartRestoresAndFocusesAMinimisedMainWindow) {
  // Minimising and focusing are the window manager's work, so it must be ready before the program
  // opens its window.
  WindowManager wm;
  ASSERT_TRUE(wm.ready());
  FakeServices fakes(4510);
  AppProcess app;
  std::vector<vd::test::WindowInfo> shown;
  ASSERT_TRUE(eventually([&] { return !(shown = visible_windows("main")).empty(); }, 60s)) << app.stderr_text();
  // Kept from before minimising, so the focus check below accepts this very window and not a newly
  // opened one.
  const std::string main_id = shown[0].id;

  vd::test::run_command({"xdotool", "windowminimize", "--sync", main_id});
  // Without this wait, the later check for a visible main could pass on a window that was never
  // minimised.
  ASSERT_TRUE(eventually([] { return !visible("main"); })) << "the window manager did not minimise main";

  auto second = app.start_again({}, "/tmp");
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_TRUE(eventually([] { return visible("main"); }, 10s)) << "main stayed minimised";
  EXPECT_TRUE(eventually([&] { return active_window() == main_id; }, 10s)) << "active: " << active_window();
  EXPECT_TRUE(app.running());
}

}  // namespace
