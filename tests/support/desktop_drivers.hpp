#pragma once
// What drives the real program on a desktop test's display: a WebKitWebDriver
// client (W3C WebDriver over HTTP) and a window manager. Built into the
// desktop tests only (tests/desktop/CMakeLists.txt).
#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace vd::test {

// A loopback port nobody listens on right now; 0 when none can be had.
int free_port();

struct Reply {
  long status = 0;
  // The reply's "value" (on the driver's errors {"error", "message", ...});
  // {"error": text} when no such value came back.
  nlohmann::json value;
  std::string text;  // the reply's body, or what kept it from arriving
};

// WebKitWebDriver in its own process group (the program it starts joins it),
// with a private HOME and XDG folders for that program: the program inherits
// the driver's environment.
class WebDriver {
 public:
  struct Options {
    // The private home is a new /tmp/<temp_prefix>-XXXXXX.
    std::string temp_prefix = "vd-webdriver";
    // Makes fake_browser.sh the program's web-address handler (a desktop
    // entry in its XDG folders), so that "Log in" completes against the fake
    // identity server.
    bool fake_browser = false;
  };

  WebDriver() : WebDriver(Options{}) {}
  explicit WebDriver(Options options);
  ~WebDriver();

  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  // Whether the driver started and listens.
  bool ready() const { return ready_; }

  Reply send(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr);

  // POST /session asking for the program; returns the reply and keeps its id.
  Reply start_session();
  // A session in which the driver waits up to 30 s for elements to appear;
  // false when none opened.
  bool open_session();
  Reply end_session();

  // A command of the current session: method, path below /session/<id>.
  Reply command(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr);
  Reply execute(const std::string& script);

  // The id of the element the selector finds, or "" (the driver waits for it).
  std::string find(const std::string& css);
  // Clicks the element the selector finds; false when there is none.
  bool click(const std::string& css);

  // Opens a session, signs in through the sign-in page (with fake_browser)
  // and waits until the signed-in frame stands with its splash gone.
  bool sign_in();

  // Whether a process of the program runs in the driver's process group
  // (the program it started). Other tests' programs may run at the same time.
  bool program_running() const;

  // The home the program gets (its data and Downloads folders are inside).
  const std::filesystem::path& home() const { return home_; }
  // The driver's output, which includes the program's.
  std::string log() const;

 private:
  int port_;
  std::filesystem::path home_;
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string session_;
};

// openbox on the test's display, for as long as the test runs.
class WindowManager {
 public:
  WindowManager();
  ~WindowManager();

  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace vd::test
