/*
 * Drives the built design-app through WebKitWebDriver, and starts a window manager for tests that
 * need one. The WebDriver constructor makes a private home folder, spawns the driver in a process
 * group of its own and waits for its port. Requests then go through send(), with command() adding
 * the session path, and the element helpers build on that. A session must be open before they are
 * used. The destructor ends the session, stops the group and removes the folder, in that order.
 */
#include "support/desktop_drivers.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "desktop/desktop_support.hpp"
#include "support/fake_services.hpp"

extern char** environ;

namespace vd::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The fixed JSON key under which the WebDriver standard returns an element reference.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// libcurl treats any return value other than the number of bytes passed in as an error and aborts
// the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Registers the script as the http and https handler for this home only. The data and config
// folders must match the XDG_DATA_HOME and XDG_CONFIG_HOME that the constructor hands to the
// driver.
void install_fake_browser(const fs::path& home) {
  fs::create_directories(home / "data" / "applications");
  fs::create_directories(home / "config");
  const auto browser = FakeServices::source_dir() / "tests" / "desktop" / "fake_browser.sh";
  std::ofstream(home / "data" / "applications" / "vd-fake-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" << browser.string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(home / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/http=vd-fake-browser.desktop\n"
         "x-scheme-handler/https=vd-fake-browser.desktop\n";
}

}  // namespace

// Binds port 0, which makes the kernel choose a free port, and reads the choice back. The socket
// is closed before returning because the driver has to bind the port itself. Returns 0 on failure.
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

// Failure to get a port or to start the driver is not thrown; it leaves ready_ unset, and pid_ is
// positive only after a successful spawn.
WebDriver::WebDriver(Options options) : port_(free_port()) {
  std::string tmpl = "/tmp/" + options.temp_prefix + "-XXXXXX";
  home_ = mkdtemp(tmpl.data());
  fs::create_directories(home_ / "runtime");
  // The XDG base directory specification requires the runtime folder to be accessible by its owner
  // alone.
  fs::permissions(home_ / "runtime", fs::perms::owner_all);
  fs::create_directories(home_ / "Downloads");
  if (options.fake_browser) install_fake_browser(home_);
  if (port_ == 0) return;

  std::vector<std::string> env;
  // Inherited HOME and XDG_ entries are dropped first, since appending alone would leave two
  // entries with the same name. rfind(prefix, 0) matches only at the start of the string.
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
  // The pointers refer into the strings of `v`, so argv and env must stay alive and unchanged
  // until the spawn is done. The null entry ends the array.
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
  // Must follow the opening of descriptor 1, so that errors land in the same log file as normal
  // output.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // With group 0 the child leads a new group whose id equals its pid. The destructor's kill(-pid_)
  // and the group check in program_running() both rely on this.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  int rc = posix_spawnp(&pid_, argv_c[0], &actions, &attr, argv_c.data(), env_c.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) pid_ = -1;
  ready_ = pid_ > 0 && eventually([this] { return port_accepts(port_); }, 20s);
}

WebDriver::~WebDriver() {
  if (!session_.empty()) end_session();
  if (pid_ > 0) {
    // The program and its web processes are in the driver's group.
    kill(-pid_, SIGTERM);
    bool gone = eventually([this] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5s);
    // Sent even when the driver has already exited, because other members of its group may have
    // ignored SIGTERM.
    kill(-pid_, SIGKILL);
    if (!gone) waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(home_, ec);
}

// Returns the "value" member of the answer: {"value":null} gives null. A failed transfer or an
// answer of another shape gives an object with "error", so callers can test for that one key.
Reply WebDriver::send(const std::string& method, const std::string& path, const json& body) {
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
  const std::string payload = body.is_null() ? "" : body.dump();
  std::string text;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  // libcurl does not copy this body, so `payload` has to outlive the transfer.
  if (method == "POST") curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &text);
  // Creating a session waits for the program's start-up, update check included.
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 180L);
  CURLcode rc = curl_easy_perform(curl.get());
  curl_slist_free_all(headers);
  Reply r;
  r.text = text;
  if (rc != CURLE_OK) {
    r.text = curl_easy_strerror(rc);
    r.value = json{{"error", r.text}};
    return r;
  }
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &r.status);
  // With exceptions turned off, bad JSON yields a discarded value, which is not an object and so
  // falls into the error branch below.
  json parsed = json::parse(text, nullptr, false);
  r.value = parsed.is_object() && parsed.contains("value") ? parsed["value"] : json{{"error", text}};
  return r;
}

Reply WebDriver::start_session() {
  json browser{{"binary", (fs::path(VD_BUILD_DIR) / "bin" / "design-app").string()}, {"args", {"--automation"}}};
  Reply r = send("POST", "/session", {{"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", browser}}}}}});
  session_ = r.status == 200 && r.value.is_object() ? r.value.value("sessionId", "") : "";
  return r;
}

// The implicit wait of 30000 ms makes the driver itself retry element lookups for up to 30 s, so
// find() and click() need no polling.
bool WebDriver::open_session() {
  start_session();
  if (session_.empty()) return false;
  command("POST", "/timeouts", {{"implicit", 30000}});
  return true;
}

Reply WebDriver::end_session() {
  Reply r = send("DELETE", "/session/" + session_);
  // Cleared even if the request failed, so the destructor does not try to end the session again.
  session_.clear();
  return r;
}

// A POST without a body is sent as {}, since WebDriver expects a JSON object there.
Reply WebDriver::command(const std::string& method, const std::string& path, const json& body) {
  return send(method, "/session/" + session_ + path, body.is_null() && method == "POST" ? json::object() : body);
}

Reply WebDriver::execute(const std::string& script) {
  return command("POST", "/execute/sync", {{"script", script}, {"args", json::array()}});
}

std::string WebDriver::find(const std::string& css) {
  json found = command("POST", "/element", {{"using", "css selector"}, {"value", css}}).value;
  return found.is_object() && found.contains(kElementKey) ? found[kElementKey].get<std::string>() : "";
}

bool WebDriver::click(const std::string& css) {
  json found = command("POST", "/element", {{"using", "css selector"}, {"value", css}}).value;
  // Without this check the error text would be taken for an element id below.
  if (!found.is_object() || found.empty() || found.contains("error")) return false;
  const std::string id = found.begin().value().get<std::string>();
  json clicked = command("POST", "/element/" + id + "/click").value;
  return !(clicked.is_object() && clicked.contains("error"));
}

bool WebDriver::sign_in() {
  if (!open_session()) return false;
  const std::string log_in = find("app-login button[data-test=log-in]");
  if (log_in.empty() || command("POST", "/element/" + log_in + "/click").value.contains("error")) return false;
  if (find("app-main").empty()) return false;
  // The main view can exist while the splash is still up, so both conditions are polled. An error
  // reply is an object, compares unequal to true, and leads to another try.
  return eventually(
      [&] {
        return execute(
                   "return !!document.querySelector('[data-test=history-back]') && "
                   "!document.querySelector('app-splash')")
                   .value == true;
      },
      30s);
}

std::string WebDriver::log() const {
  std::ifstream in(home_ / "driver.log");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Only a process in the driver's own group counts, so a design-app started elsewhere is ignored.
// Entries of /proc without a readable stat file are skipped.
bool WebDriver::program_running() const {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) continue;
    // "pid (comm) state ppid pgrp ...": the name may hold spaces and ")".
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    if (line.substr(open + 1, close - open - 1) != "design-app") continue;
    // For "412 (design-app) S 400 398" the text after the last ")" gives state S, parent 400 and
    // group 398, a match when pid_ is 398.
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long ppid = 0, pgrp = 0;
    if (rest >> state >> ppid >> pgrp && pgrp == pid_) return true;
  }
  return false;
}

// A window manager that follows the EWMH standard sets this root property once it runs, so its
// presence means windows will be managed.
WindowManager::WindowManager() {
  pid_ = spawn_background({"openbox", "--sm-disable"});
  ready_ = eventually([] {
    return run_command({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).output.find("window id") != std::string::npos;
  });
}

WindowManager::~WindowManager() { stop_background(pid_); }

}  // namespace vd::test
