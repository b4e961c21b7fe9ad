// The title bar's window buttons on the real main window, with a window
// manager on the test's display (so that maximising and minimising actually
// happen), driven through WebKitWebDriver the way a user clicks them.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "desktop_support.hpp"
#include "support/fake_services.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using vd::test::eventually;

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// openbox on the test's display, for as long as the test runs.
class WindowManager {
 public:
  WindowManager() {
    pid_ = vd::test::spawn_background({"openbox", "--sm-disable"});
    ready_ = eventually([] {
      return vd::test::run_command({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).output.find("window id") !=
             std::string::npos;
    });
  }
  ~WindowManager() { vd::test::stop_background(pid_); }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// WebKitWebDriver in its own process group (the program it starts joins
// it), with a private home for that program. Only what this test needs.
class Driver {
 public:
  Driver() : port_(free_port()) {
    char tmpl[] = "/tmp/vd-frame-XXXXXX";
    home_ = mkdtemp(tmpl);
    std::filesystem::create_directories(home_ / "runtime");
    std::filesystem::permissions(home_ / "runtime", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(home_ / "Downloads");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      if (kv.rfind("HOME=", 0) != 0 && kv.rfind("XDG_", 0) != 0) env.push_back(kv);
    }
    env.push_back("HOME=" + home_.string());
    env.push_back("XDG_DATA_HOME=" + (home_ / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (home_ / "config").string());
    env.push_back("XDG_CACHE_HOME=" + (home_ / "cache").string());
    env.push_back("XDG_RUNTIME_DIR=" + (home_ / "runtime").string());
    std::vector<std::string> argv{"WebKitWebDriver", "--port=" + std::to_string(port_)};
    auto c_array = [](std::vector<std::string>& v) {
      std::vector<char*> out;
      for (auto& s : v) out.push_back(s.data());
      out.push_back(nullptr);
      return out;
    };
    auto argv_c = c_array(argv);
    auto env_c = c_array(env);
    const std::string log = (home_ / "driver.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    int rc = posix_spawnp(&pid_, argv_c[0], &actions, &attr, argv_c.data(), env_c.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) pid_ = -1;
    ready_ = pid_ > 0 && eventually([this] { return vd::test::port_accepts(port_); }, 20s);
  }

  ~Driver() {
    if (!session_.empty()) send("DELETE", "/session/" + session_);
    if (pid_ > 0) {
      kill(-pid_, SIGTERM);
      bool gone = eventually([this] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5s);
      kill(-pid_, SIGKILL);
      if (!gone) waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  bool ready() const { return ready_; }

  json send(const std::string& method, const std::string& path, const json& body = nullptr) {
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
    const std::string payload = body.is_null() ? "" : body.dump();
    std::string text;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "POST") curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &text);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 180L);
    CURLcode rc = curl_easy_perform(curl.get());
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) return json{{"error", curl_easy_strerror(rc)}};
    json parsed = json::parse(text, nullptr, false);
    return parsed.is_object() && parsed.contains("value") ? parsed["value"] : json{{"error", text}};
  }

  bool start_session() {
    json browser{{"binary", (std::filesystem::path(VD_BUILD_DIR) / "bin" / "design-app").string()},
                 {"args", {"--automation"}}};
    json value =
        send("POST", "/session", {{"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", browser}}}}}});
    session_ = value.is_object() ? value.value("sessionId", "") : "";
    if (session_.empty()) return false;
    command("POST", "/timeouts", {{"implicit", 30000}});
    return true;
  }

  json command(const std::string& method, const std::string& path, const json& body = nullptr) {
    return send(method, "/session/" + session_ + path, body.is_null() && method == "POST" ? json::object() : body);
  }

  json execute(const std::string& script) {
    return command("POST", "/execute/sync", {{"script", script}, {"args", json::array()}});
  }

  // Clicks the element the selector finds; false when there is none.
  bool click(const std::string& css) {
    json found = command("POST", "/element", {{"using", "css selector"}, {"value", css}});
    if (!found.is_object() || found.empty() || found.contains("error")) return false;
    const std::string id = found.begin().value().get<std::string>();
    json clicked = command("POST", "/element/" + id + "/click");
    return !(clicked.is_object() && clicked.contains("error"));
  }

  std::string log() const {
    std::ifstream in(home_ / "driver.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  int port_;
  std::filesystem::path home_;
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string session_;
};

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

bool program_running() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (comm && std::getline(comm, name) && name == "design-app") return true;
  }
  return false;
}

TEST(FrameWindowButtons, MaximiseRestoreMinimiseAndCloseTheMainWindow) {
  WindowManager wm;
  ASSERT_TRUE(wm.ready()) << "openbox did not start";
  vd::test::FakeServices fakes(4510);
  Driver driver;
  ASSERT_TRUE(driver.ready()) << driver.log();
  ASSERT_TRUE(driver.start_session()) << driver.log();

  // The title bar's buttons are on the sign-in page too.
  const std::string maximise = "app-title-bar [data-test=window-maximise]";
  ASSERT_TRUE(eventually([&] { return main_window_size().width > 0; }, 60s)) << driver.log();
  const Size initial = main_window_size();
  const Size screen = screen_size();
  ASSERT_NE(initial, screen);
  auto glyph = [&] {
    json v = driver.execute("return document.querySelector('" + maximise + "')?.dataset.maximised ?? null");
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
  // As with closing, the driver may call the click failed once the window is gone.
  driver.click("app-title-bar [data-test=window-minimise]");
  EXPECT_TRUE(eventually([] { return vd::test::visible_windows("main").empty(); }, 10s));
  EXPECT_TRUE(program_running());

  // Brought back, its close button ends the program.
  vd::test::run_command({"xdotool", "windowactivate", "--sync", id});
  ASSERT_TRUE(eventually([] { return !vd::test::visible_windows("main").empty(); }, 10s));
  driver.click("app-title-bar [data-test=window-close]");
  EXPECT_TRUE(eventually([] { return vd::test::all_windows("main").empty(); }, 15s));
  EXPECT_TRUE(eventually([] { return !program_running(); }, 15s));
}

}  // namespace
