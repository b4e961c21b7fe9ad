// The real program driven through WebKitWebDriver over plain W3C WebDriver
// HTTP, the way end-to-end tests reach its pages: the program is started by
// the driver with --automation, against the fake services on the port the
// local build calls (127.0.0.1:4510).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "desktop_support.hpp"
#include "support/desktop_drivers.hpp"
#include "support/fake_services.hpp"
#include "support/silent_port.hpp"
#include "support/simulated_addin.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using vd::test::eventually;
using vd::test::FakeServices;
using vd::test::Reply;
using vd::test::throughout;

constexpr const char* kIndexPage = "app://localhost/index.html";
constexpr const char* kUpdaterPage = "app://localhost/assets/static/updater.html";

// Fails the test at once (its fixture cannot be built) when WebKitWebDriver
// does not come up.
class Driver : public vd::test::WebDriver {
 public:
  explicit Driver(Options options = {}) : WebDriver(std::move(options)) {
    if (!ready()) throw std::runtime_error("WebKitWebDriver does not start or listen: " + log());
  }
};

// Where a new session lands, whichever way start-up goes. The driver opens
// its session right after the splash page appears; the splash never lasts.
struct StartUp {
  const char* name;
  int check_delay_ms;  // how long the update check takes to answer
  bool update;         // whether an update is published
  const char* page;    // the session's page
};

void PrintTo(const StartUp& c, std::ostream* os) { *os << c.name; }

// The main page routes itself once loaded (to the sign-in page when nobody
// is signed in), so any app address outside the static pages is "main".
bool on_page(const json& url, const std::string& page) {
  if (!url.is_string()) return false;
  const std::string u = url.get<std::string>();
  if (page == kIndexPage) return u.rfind("app://localhost/", 0) == 0 && u.find("/assets/static/") == std::string::npos;
  return u == page;
}

class WebDriverStartUp : public ::testing::TestWithParam<StartUp> {};

TEST_P(WebDriverStartUp, SessionLandsOnTheWindowThatOutlivesTheSplash) {
  const StartUp& c = GetParam();
  FakeServices fakes(4510);
  if (c.update) fakes.publish_update("0.9.0");
  if (c.check_delay_ms) fakes.add_rule({{"path", "/bundles/releases.json"}, {"delay_ms", c.check_delay_ms}});
  Driver driver;

  Reply session = driver.start_session();
  ASSERT_EQ(session.status, 200) << session.text << driver.log();
  EXPECT_EQ(session.value["capabilities"]["browserName"], "Design App");

  Reply url = driver.command("GET", "/url");
  ASSERT_EQ(url.status, 200) << url.text << driver.log();
  EXPECT_TRUE(on_page(url.value, c.page)) << url.text;
  Reply handle = driver.command("GET", "/window");
  ASSERT_EQ(handle.status, 200) << handle.text;

  // Once the splash has gone the session's window is the only one, and it
  // still answers.
  ASSERT_TRUE(eventually([] { return vd::test::all_windows("splash").empty(); })) << driver.log();
  Reply handles = driver.command("GET", "/window/handles");
  EXPECT_EQ(handles.value, json::array({handle.value})) << handles.text;
  url = driver.command("GET", "/url");
  EXPECT_TRUE(on_page(url.value, c.page)) << url.text;

  if (c.update) {
    // The updater page's own inline script runs under the page policy: with
    // the offer withdrawn, its button reports the failure.
    fakes.set_raw_manifest(204, "");
    Reply button = driver.command("POST", "/element", {{"using", "css selector"}, {"value", "#update"}});
    ASSERT_EQ(button.status, 200) << button.text;
    driver.command("POST", "/element/" + button.value.begin().value().get<std::string>() + "/click");
    EXPECT_TRUE(eventually(
        [&] {
          return driver.execute("return document.getElementById('status').textContent").value ==
                 "Update failed. Please try again.";
        },
        15s))
        << driver.execute("return document.getElementById('status').textContent").text;
  }

  // The same failing command on either path: telemetry is installed only on
  // the way to the main window, so only there does its error event arrive.
  Reply failed = driver.execute(
      "return await window.__HOST__.invoke('download_file', {url: 'http://127.0.0.1:4510/"
      "no-such-route/probe.rfa', fileName: 'probe.rfa', id: 'probe', anonymous: true}).then(() => 'saved', e => "
      "String(e))");
  EXPECT_EQ(failed.value, "download_error.failed_request") << failed.text;
  auto download_records = [&] { return fakes.telemetry().dump().find("download_file") != std::string::npos; };
  if (c.update) {
    EXPECT_TRUE(throughout([&] { return !download_records(); }, 3s)) << fakes.telemetry().dump();
  } else {
    EXPECT_TRUE(eventually(download_records, 15s)) << fakes.telemetry().dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WebDriverStartUp,
                         ::testing::Values(StartUp{"UpdateCheckAnswersAtOnce", 0, false, kIndexPage},
                                           StartUp{"SlowUpdateCheck", 3000, false, kIndexPage},
                                           StartUp{"SlowUpdateCheckFindsAnUpdate", 3000, true, kUpdaterPage}),
                         [](const auto& info) { return std::string(info.param.name); });

class WebDriverMainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // A slow check keeps the splash up while the session opens.
    fakes_.add_rule({{"path", "/bundles/releases.json"}, {"delay_ms", 1500}});
    Reply session = driver_.start_session();
    ASSERT_EQ(session.status, 200) << session.text << driver_.log();
    // The driver itself waits this long for elements to appear.
    Reply timeouts = driver_.command("POST", "/timeouts", {{"implicit", 30000}});
    ASSERT_EQ(timeouts.status, 200) << timeouts.text;
    // The session may open while the page is still loading.
    ASSERT_TRUE(eventually([&] { return driver_.command("GET", "/title").value == "Tessaloom App"; }))
        << driver_.command("GET", "/title").text << driver_.log();
  }

  FakeServices fakes_{4510};
  Driver driver_;
};

TEST_F(WebDriverMainWindow, ReadsAndScriptsTheMainPage) {
  Reply url = driver_.command("GET", "/url");
  EXPECT_EQ(url.value.get<std::string>().rfind("app://localhost/", 0), 0u) << url.text;

  Reply h1 = driver_.command("POST", "/element", {{"using", "css selector"}, {"value", "h1"}});
  ASSERT_EQ(h1.status, 200) << h1.text << driver_.log();
  std::string element = h1.value.begin().value().get<std::string>();
  Reply text = driver_.command("GET", "/element/" + element + "/text");
  ASSERT_EQ(text.status, 200) << text.text;
  EXPECT_NE(text.value.get<std::string>().find("Design App"), std::string::npos) << text.text;

  // Nobody is signed in (no stored token), so the page is the sign-in page.
  Reply login = driver_.command("POST", "/element", {{"using", "css selector"}, {"value", "app-login button"}});
  EXPECT_EQ(login.status, 200) << login.text;

  // Scripts reach the host through the page bridge, and an awaited reply
  // comes back as the script's result.
  Reply config = driver_.execute("return await window.__HOST__.invoke('get_app_config')");
  ASSERT_EQ(config.status, 200) << config.text;
  ASSERT_TRUE(config.value.is_string()) << config.text;
  json parsed = json::parse(config.value.get<std::string>());
  EXPECT_EQ(parsed["beta"], false) << config.text;

  // Ending the session closes the program's window through the page.
  Reply ended = driver_.end_session();
  EXPECT_EQ(ended.status, 200) << ended.text;
}

TEST_F(WebDriverMainWindow, ConnectedAddinsAreListedToThePage) {
  // The add-in server starts with the main window, on the fixed port.
  ASSERT_TRUE(eventually([] { return vd::test::port_accepts(8080); })) << driver_.log();
  vd::test::SimulatedAddins addins;
  ASSERT_EQ(addins.connect("revit", 8080)["event"], "connected");
  Reply listed;
  ASSERT_TRUE(eventually([&] {
    listed = driver_.execute("return await window.__HOST__.invoke('get_revit_instances')");
    return listed.value.is_array() && listed.value.size() == 1 &&
           listed.value[0].value("active_document", json()) == "Office Tower.rvt";
  })) << listed.text
      << driver_.log();
  EXPECT_EQ(listed.value[0]["revit_version"], "2024");
  EXPECT_EQ(listed.value[0]["views"].size(), 2u);
}

TEST_F(WebDriverMainWindow, UnknownCommandRejectsWithItsName) {
  // The driver cannot report a promise rejected with a bare string, so the
  // script turns the outcome into a value.
  Reply r = driver_.execute(
      "return window.__HOST__.invoke('no_such_command')"
      ".then(v => ({resolved: v}), e => ({rejected: e}))");
  ASSERT_EQ(r.status, 200) << r.text << driver_.log();
  EXPECT_EQ(r.value, (json{{"rejected", "command no_such_command not found"}})) << r.text;
}

// Host facilities answered by the real shell for the main page, refusals
// included. Each script turns the outcome into a value.
TEST_F(WebDriverMainWindow, ShellFacilitiesAnswerThePage) {
  struct Case {
    const char* call;  // arguments of __HOST__.invoke
    json expected;
  };
  auto resolved = [](json v) { return json{{"resolved", std::move(v)}}; };
  auto rejected = [](json v) { return json{{"rejected", std::move(v)}}; };
  const Case cases[] = {
      {"'plugin:app|version'", resolved("0.8.8")},
      {"'plugin:app|name'", resolved("Vandrel Design App")},
      {"'plugin:os|os_type'", resolved("linux")},
      {"'plugin:window|title'", resolved("Design App")},
      {"'plugin:window|is_visible'", resolved(true)},
      {"'plugin:window|is_resizable'", resolved(true)},
      {"'plugin:fs|exists', {path: '/'}", resolved(true)},
      {"'plugin:fs|exists', {path: '/no/such/file/here'}", resolved(false)},
      {"'plugin:fs|read_file', {path: '/etc/passwd'}", rejected("path is not a file this program downloaded")},
      // Plugin arguments are read by the commands' rules.
      {"'plugin:fs|exists', {}", rejected("command plugin:fs|exists missing required key path")},
      {"'plugin:fs|read_file', {path: '/etc/passwd', offset: -1, length: 8}",
       rejected("invalid args `offset` for command `plugin:fs|read_file`: "
                "invalid value: integer -1, expected a 64-bit unsigned integer")},
      {"'plugin:event|unlisten', {event: 'x', eventId: 'y'}",
       rejected("invalid args `eventId` for command `plugin:event|unlisten`: "
                "invalid type: a string, expected a 64-bit signed integer")},
      {"'plugin:http|fetch', {method: 'GET', url: 'ftp://127.0.0.1/x'}", rejected("url not allowed on the http scope")},
      {"'plugin:tray|new', {}", rejected("plugin:tray|new is not supported by this shell")},
      {"'plugin:shell|execute', {}", rejected("plugin:shell|execute not allowed on window \"main\"")},
      {"'open_external_url', {url: 'file:///etc/passwd'}", resolved(nullptr)},
      {"'launch_revit', {version: 2024.5}",
       rejected("invalid args `version` for command `launch_revit`: "
                "invalid type: a floating-point number, expected a 32-bit signed integer")},
  };
  for (const Case& c : cases) {
    Reply r = driver_.execute(std::string("return window.__HOST__.invoke(") + c.call +
                              ").then(v => ({resolved: v}), e => ({rejected: e}))");
    ASSERT_EQ(r.status, 200) << c.call << ": " << r.text;
    EXPECT_EQ(r.value, c.expected) << c.call;
  }
}

TEST_F(WebDriverMainWindow, EventsAndTheHttpChannelReachThePage) {
  // An event emitted through the host comes back to the page's listener.
  Reply event = driver_.execute(
      "return await new Promise(async resolve => {"
      "  await window.__HOST__.listen('probe-event', e => resolve(e.payload));"
      "  await window.__HOST__.invoke('plugin:event|emit', {event: 'probe-event', payload: {n: 7, s: 'x\\u2028y'}});"
      "})");
  ASSERT_EQ(event.status, 200) << event.text;
  EXPECT_EQ(event.value, (json{{"n", 7}, {"s", "x\u2028y"}}));

  // A request through the host's HTTP channel to the fake services.
  Reply http = driver_.execute(
      "const H = window.__HOST__;"
      "const rid = await H.invoke('plugin:http|fetch', {method: 'GET', url: 'http://127.0.0.1:4510/bytes/5',"
      "  headers: [['X-Probe', '1']], body: null});"
      "const head = await H.invoke('plugin:http|fetch_send', {rid});"
      "const body = await H.invoke('plugin:http|fetch_read_body', {rid});"
      "return {status: head.status, bytes: Array.from(atob(body.base64), c => c.charCodeAt(0))};");
  ASSERT_EQ(http.status, 200) << http.text;
  EXPECT_EQ(http.value["status"], 200) << http.text;
  // The fake's deterministic bytes: (i * 131 + 7) & 255.
  EXPECT_EQ(http.value["bytes"], (json{7, 138, 13, 144, 19})) << http.text;
  bool seen = false;
  for (const auto& r : fakes_.request_log())
    if (r["path"] == "/bytes/5" && r["headers"].value("x-probe", "") == "1") seen = true;
  EXPECT_TRUE(seen);
}

TEST_F(WebDriverMainWindow, ThePageCannotLeaveTheAppOrigin) {
  // A navigation to another origin and a new window are both refused.
  Reply r = driver_.execute(
      "window.open('http://127.0.0.1:4510/__control/status');"
      "location.href = 'http://127.0.0.1:4510/__control/status'; return true;");
  ASSERT_EQ(r.status, 200) << r.text;
  EXPECT_TRUE(throughout(
      [&] {
        Reply url = driver_.command("GET", "/url");
        return url.value.is_string() && url.value.get<std::string>().rfind("app://localhost/", 0) == 0;
      },
      std::chrono::seconds(2)));
  // No second window appears on the desktop (the driver's own handle list
  // is its business: it maps new browsing contexts onto the one view).
  EXPECT_EQ(vd::test::visible_windows("main").size(), 1u);
  EXPECT_EQ(vd::test::all_windows("splash").size() + vd::test::all_windows("updater").size(), 0u);
  // The bridge still answers on the page that stayed.
  Reply version = driver_.execute("return await window.__HOST__.invoke('plugin:app|version')");
  EXPECT_EQ(version.value, "0.8.8") << version.text;
}

// ---- What a page, or content shown inside it, can reach -------------------

// A plain TCP listener on loopback that only counts who connected.
class CountingListener {
 public:
  CountingListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("cannot listen");
    port_ = ntohs(addr.sin_port);
  }
  ~CountingListener() { close(fd_); }
  int port() const { return port_; }
  // Connections made so far (the kernel completes them without accept).
  int connections() {
    for (int c; (c = accept(fd_, nullptr, nullptr)) >= 0;) {
      close(c);
      ++accepted_;
    }
    return accepted_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  int accepted_ = 0;
};

TEST_F(WebDriverMainWindow, ThePageLoadsNothingFromOutsideItsPolicy) {
  CountingListener outside;
  const std::string base = "http://127.0.0.1:" + std::to_string(outside.port());
  Reply r = driver_.execute(
      "const base = '" + base +
      "';"
      "const fetched = await fetch(base + '/f').then(() => 'fetched', () => 'refused');"
      "const img = new Image(); img.src = base + '/i.png';"
      "const s = document.createElement('script'); s.src = base + '/s.js'; document.head.appendChild(s);"
      "await new Promise(r => setTimeout(r, 700));"
      "return fetched;");
  ASSERT_EQ(r.status, 200) << r.text;
  EXPECT_EQ(r.value, "refused") << r.text;
  EXPECT_EQ(outside.connections(), 0);
  // The page itself still works.
  Reply version = driver_.execute("return await window.__HOST__.invoke('plugin:app|version')");
  EXPECT_EQ(version.value, "0.8.8") << version.text;
}

// Library uploads write from a worker straight to the build's blob storage
// (the fakes here): the page and its workers reach it, and no other local
// service. A worker started from the app's files is held to its script's own
// policy, so scripts are served with the page's directives.
TEST_F(WebDriverMainWindow, PageAndWorkersConnectToTheBlobStorageAndNoOtherLocalService) {
  CountingListener other;
  const std::string other_base = "http://127.0.0.1:" + std::to_string(other.port());
  Reply r = driver_.execute(
      "const other = '" + other_base +
      "';"
      "const probe = (url) => fetch(url, {method: 'PUT', body: 'x'}).then(() => 'answered', () => 'failed');"
      "await probe('http://127.0.0.1:4510/blob-store/probe/from-page');"
      "await probe(other + '/from-page');"
      "const code = \"const probe = (url) => fetch(url, {method: 'PUT', body: 'x'}).then(() => 0, () => 0);\" +"
      "  \"onmessage = async (e) => { await probe('http://127.0.0.1:4510/blob-store/probe/from-worker');\" +"
      "  \"  await probe(e.data + '/from-worker'); postMessage('done'); };\";"
      "const worker = new Worker(URL.createObjectURL(new Blob([code], {type: 'text/javascript'})), {type: 'module'});"
      "const done = await new Promise((resolve) => {"
      "  worker.onmessage = (e) => resolve(e.data); worker.onerror = (e) => resolve('worker error ' + e.message);"
      "  worker.postMessage(other); setTimeout(() => resolve('no answer'), 10000); });"
      "worker.terminate();"
      "const script = await fetch(document.querySelector('script[src]').src);"
      "return {done, script: script.headers.get('content-security-policy')};");
  ASSERT_EQ(r.status, 200) << r.text;
  EXPECT_EQ(r.value["done"], "done") << r.text;
  EXPECT_EQ(other.connections(), 0) << "the page or its worker reached another local service";
  // The writes reached the blob storage (as their preflights, at least).
  std::set<std::string> reached;
  for (const json& request : fakes_.request_log())
    if (request["path"].get<std::string>().rfind("/blob-store/probe/", 0) == 0) reached.insert(request["path"]);
  EXPECT_EQ(reached, (std::set<std::string>{"/blob-store/probe/from-page", "/blob-store/probe/from-worker"}));

  ASSERT_TRUE(r.value["script"].is_string()) << r.text;
  const std::string policy = r.value["script"].get<std::string>();
  EXPECT_NE(policy.find("connect-src 'self' "), std::string::npos) << policy;
  EXPECT_NE(policy.find(" http://127.0.0.1:4510; "), std::string::npos) << policy;
  EXPECT_EQ(policy.find(std::to_string(other.port())), std::string::npos) << policy;
  EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << policy;
}

TEST_F(WebDriverMainWindow, AFrameCannotSpeakToTheHost) {
  // Content shown in a sandboxed frame is another origin ("null"); WebKit
  // still hands it the message handler. The switch waits for the frame's
  // own load: a frame still on its first blank document is replaced under
  // the driver when a busy machine loads it late.
  Reply made = driver_.execute(
      "const f = document.createElement('iframe'); f.id = 'probe'; f.setAttribute('sandbox', 'allow-scripts');"
      "f.srcdoc = '<p>inside</p>'; document.body.appendChild(f);"
      "await new Promise(r => { f.onload = r; }); return true;");
  ASSERT_EQ(made.status, 200) << made.text;
  // WebKitWebDriver at times answers "no such window" for a sandboxed frame
  // that has loaded (its context is not known to the driver yet); the
  // switch is made again until the frame answers.
  // One script answers both questions: the driver can lose the frame again
  // between two calls.
  const std::string probe =
      "const bridge = typeof window.__HOST__;"
      "const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.host;"
      "if (!h) return [bridge, 'no handler'];"
      "const m = JSON.stringify({cmd: 'plugin:fs|exists', args: {path: '/etc/passwd'}, origin: 'app://localhost'});"
      "return [bridge, await h.postMessage(m).then(String, e => 'rejected ' + e)];";
  Reply r;
  for (int attempt = 0; attempt < 20; ++attempt) {
    driver_.command("POST", "/frame", {{"id", nullptr}});
    Reply frame = driver_.command("POST", "/element", {{"using", "css selector"}, {"value", "#probe"}});
    ASSERT_EQ(frame.status, 200) << frame.text;
    Reply switched = driver_.command("POST", "/frame", {{"id", frame.value}});
    ASSERT_EQ(switched.status, 200) << switched.text;
    r = driver_.execute(probe);
    if (r.status == 200) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  if (r.status != 200) {
    driver_.command("POST", "/frame/parent");
    Reply top = driver_.execute(
        "return location.href + ' ' + document.readyState + ' probe:' + !!document.getElementById('probe')");
    FAIL() << r.text << "\ntop frame: " << top.text;
  }
  ASSERT_TRUE(r.value.is_array() && r.value.size() == 2 && r.value[1].is_string()) << r.text;
  EXPECT_EQ(r.value[0], "undefined") << r.text;
  const std::string answer = r.value[1].get<std::string>();
  if (answer != "no handler") {
    json reply = json::parse(answer, nullptr, false);
    EXPECT_EQ(reply.value("ok", true), false) << answer;
    EXPECT_EQ(reply.value("value", json()).dump(), "\"message refused: not from the page's host bridge\"") << answer;
  }

  // Back in the top frame the bridge answers as before.
  driver_.command("POST", "/frame/parent");
  Reply version = driver_.execute("return await window.__HOST__.invoke('plugin:app|version')");
  EXPECT_EQ(version.value, "0.8.8") << version.text;
}

// Files a user or another program can put in the program's way: FIFOs where
// its own files belong, leftovers of a killed run, and page reads of files
// the program did not download.

namespace fs = std::filesystem;

const char* const kDataFolderName = "com.tessaloom.marketplace-app";

// The process that had this pid is gone (reaped).
std::string dead_pid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return std::to_string(child);
}

void make_fifo(const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path; }

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Runs `calls` (a page expression giving an array of promises from `H`, the
// host) and gives each outcome as {resolved: v} or {rejected: e}; "no answer"
// when they have not all settled after 20 s, which only a hang takes.
json settle_in_page(Driver& driver, const std::string& calls) {
  Reply r = driver.execute(
      "const H = window.__HOST__;"
      "const settle = p => p.then(v => ({resolved: v}), e => ({rejected: String(e)}));"
      "const late = new Promise(r => setTimeout(() => r('no answer'), 20000));"
      "return await Promise.race([Promise.all((" +
      calls + ").map(settle)), late]);");
  EXPECT_EQ(r.status, 200) << r.text;
  return r.value;
}

std::string js(const fs::path& path) { return json(path.string()).dump(); }

TEST(WebDriverFiles, StartsPastAFifoSettingsFileAndRemovesLeftoversOfAKilledRun) {
  FakeServices fakes(4510);
  Driver driver;
  const fs::path data = driver.home() / "data" / kDataFolderName;
  const fs::path downloads = driver.home() / "Downloads";
  fs::create_directories(data);
  make_fifo(data / "settings.json");
  const std::string dead = dead_pid();
  const std::vector<fs::path> leftovers = {data / (".settings.json.tmp-" + dead + "-0-17"),
                                           data / (".project_file_paths.json.tmp-" + dead + "-3-5"),
                                           downloads / ".download-0123456789abcdef0123456789abcdef.part"};
  const std::vector<fs::path> others = {data / "notes.txt", downloads / "Door.rfa", downloads / ".download-x.part",
                                        data / (".settings.json.tmp-" + dead)};
  for (const auto& f : leftovers) write_text(f, "left behind");
  for (const auto& f : others) write_text(f, "keep");

  // Reading the FIFO on the main thread held it before any window existed:
  // the session never opened.
  Reply session = driver.start_session();
  ASSERT_EQ(session.status, 200) << session.text << driver.log();
  EXPECT_TRUE(eventually([] { return !vd::test::visible_windows("main").empty(); }, 60s)) << driver.log();

  EXPECT_TRUE(eventually([&] {
    return std::none_of(leftovers.begin(), leftovers.end(), [](const fs::path& f) { return fs::exists(f); });
  }));
  for (const auto& f : others) EXPECT_TRUE(fs::exists(f)) << f;
  // The FIFO counts as an unreadable settings file: defaults in memory, the
  // file left as it is.
  EXPECT_TRUE(fs::is_fifo(data / "settings.json"));
  EXPECT_EQ(settle_in_page(driver, "[H.invoke('get_downloads_directory')]"),
            json::array({{{"resolved", downloads.string()}}}));
}

TEST_F(WebDriverMainWindow, PagesReadBackOnlyWhatTheProgramDownloaded) {
  const fs::path downloads = driver_.home() / "Downloads";
  json saved = settle_in_page(driver_,
                              "[H.invoke('download_file', {url: 'http://127.0.0.1:4510/bytes/5', fileName: 'x.bin', "
                              "id: 'd1', anonymous: true})]");
  ASSERT_EQ(saved, json::array({{{"resolved", (downloads / "x.bin").string()}}})) << driver_.log();

  // The downloaded file reads back; one placed beside it by someone else
  // does not, nor anything outside once the folder is "/".
  write_text(downloads / "placed.txt", "someone else's");
  const std::string not_ours = "path is not a file this program downloaded";
  json reads = settle_in_page(driver_, "[H.invoke('plugin:fs|read_file', {path: " + js(downloads / "x.bin") +
                                           "}).then(r => Array.from(atob(r.base64), c => c.charCodeAt(0))),"
                                           " H.invoke('plugin:fs|read_file', {path: " +
                                           js(downloads / "placed.txt") +
                                           "}),"
                                           " H.invoke('set_downloads_directory', {path: '/'})"
                                           ".then(() => H.invoke('plugin:fs|read_file', {path: '/etc/passwd'}))]");
  EXPECT_EQ(reads,
            json::array({{{"resolved", {7, 138, 13, 144, 19}}}, {{"rejected", not_ours}}, {{"rejected", not_ours}}}));
}

TEST_F(WebDriverMainWindow, FifosInPlaceOfItsFilesNeverStopTheProgram) {
  const fs::path data = driver_.home() / "data" / kDataFolderName;
  const fs::path downloads = driver_.home() / "Downloads";
  json saved = settle_in_page(driver_,
                              "[H.invoke('download_file', {url: 'http://127.0.0.1:4510/bytes/5', fileName: 'x', "
                              "id: 'd1', anonymous: true})]");
  ASSERT_EQ(saved, json::array({{{"resolved", (downloads / "x").string()}}})) << driver_.log();
  fs::remove(downloads / "x");
  make_fifo(downloads / "x");
  fs::create_directories(data);
  make_fifo(data / "project_file_paths.json");

  // More reads at once than the program has threads to wait on them, then
  // commands that need the blocking pool: all answer.
  std::string calls = "[";
  for (int i = 0; i < 12; ++i) calls += "H.invoke('plugin:fs|read_file', {path: " + js(downloads / "x") + "}),";
  calls +=
      " H.invoke('get_project_file_path', {projectId: 'p'}),"
      " H.invoke('set_project_file_path', {projectId: 'p', filePath: '/m/a.rvt'})]";
  json answers = settle_in_page(driver_, calls);
  json expected = json::array();
  for (int i = 0; i < 12; ++i) expected.push_back({{"rejected", "failed to read file: Not a regular file"}});
  expected.push_back({{"resolved", nullptr}});
  expected.push_back({{"rejected", "Failed to write project file paths: Not a regular file"}});
  EXPECT_EQ(answers, expected) << driver_.log();
  EXPECT_TRUE(fs::is_fifo(data / "project_file_paths.json"));
  EXPECT_TRUE(fs::is_fifo(downloads / "x"));
}

// ---- Large replies and where the page's HTTP channel may go ----

// Page script: `count` bodies of `n` bytes from the fake services, fetched
// one by one and then read back all at once; each outcome is "ok" (the
// fake's bytes, every one: a long reply comes in slices that the page joins)
// or the error text. A failed fetch
// gives its error text instead of the list.
std::string read_bodies_at_once(int count, long n) {
  return "const H = window.__HOST__; const n = " + std::to_string(n) +
         ";"
         "const expected = i => (i * 131 + 7) & 255;"
         "const check = b64 => {"
         "  if (b64.length !== Math.ceil(n / 3) * 4) return 'length ' + b64.length;"
         "  const bytes = atob(b64);"
         "  for (let i = 0; i < n; i++) if (bytes.charCodeAt(i) !== expected(i)) return 'wrong byte at ' + i;"
         "  return 'ok'; };"
         "const rids = [];"
         "try { for (let i = 0; i < " +
         std::to_string(count) +
         "; i++) {"
         "  const rid = await H.invoke('plugin:http|fetch', {method: 'GET',"
         "    url: 'http://127.0.0.1:4510/bytes/' + n, headers: [], body: null});"
         "  await H.invoke('plugin:http|fetch_send', {rid}); rids.push(rid); } } catch (e) { return String(e); }"
         "return await Promise.all(rids.map(rid => H.invoke('plugin:http|fetch_read_body', {rid})"
         "  .then(r => check(r.base64), e => String(e))));";
}

bool is_too_large_error(const json& outcome) {
  const std::string prefix = "the reply is too large for the page: ";
  return outcome.is_string() && outcome.get<std::string>().rfind(prefix, 0) == 0 &&
         outcome.get<std::string>().ends_with(" bytes");
}

TEST_F(WebDriverMainWindow, LargeRepliesWithinTheBudgetArriveAndTheRestGetAClearError) {
  constexpr long kLargestBody = 8L << 20;  // the channel's limit
  Reply storm = driver_.execute(read_bodies_at_once(4, kLargestBody));
  ASSERT_EQ(storm.status, 200) << storm.text << driver_.log();
  ASSERT_TRUE(storm.value.is_array() && storm.value.size() == 4) << storm.text;
  int arrived = 0;
  for (const json& outcome : storm.value) {
    if (outcome == "ok") {
      ++arrived;
    } else {
      EXPECT_TRUE(is_too_large_error(outcome)) << outcome;
    }
  }
  EXPECT_GE(arrived, 1) << storm.text;

  // Every reply has left the budget once delivered: one more of the largest
  // arrives, and so does a small call.
  Reply again = driver_.execute(read_bodies_at_once(1, kLargestBody));
  EXPECT_EQ(again.value, json::array({"ok"})) << again.text << driver_.log();
  Reply version = driver_.execute("return await window.__HOST__.invoke('plugin:app|version')");
  EXPECT_EQ(version.value, "0.8.8") << version.text;

  // One byte more than the channel takes is refused when it arrives, and a
  // downloaded file too large for one reply is refused before it is read.
  Reply over = driver_.execute(read_bodies_at_once(1, kLargestBody + 1));
  EXPECT_EQ(over.value, "the HTTP response body is larger than the limit of 8 MiB") << over.text;
  Reply read = driver_.execute(
      "const H = window.__HOST__;"
      "const path = await H.invoke('download_file', {url: 'http://127.0.0.1:4510/bytes/9437184',"
      " fileName: 'large.bin', id: 'large', anonymous: true});"
      "return await H.invoke('plugin:fs|read_file', {path}).then(() => 'read', e => String(e));");
  EXPECT_EQ(read.value, "failed to read file: larger than 8 MiB") << read.text;
  // In ranges it can be read: the last piece holds the rest.
  Reply piece = driver_.execute(
      "const H = window.__HOST__;"
      "const path = await H.invoke('download_file', {url: 'http://127.0.0.1:4510/bytes/9437184',"
      " fileName: 'large.bin', id: 'large', anonymous: true});"
      "const p = await H.invoke('plugin:fs|read_file', {path, offset: 8388608, length: 8388608});"
      "return [p.size, atob(p.base64).length];");
  EXPECT_EQ(piece.value, json::array({9437184, 1048576})) << piece.text;
}

TEST_F(WebDriverMainWindow, PlainHttpReachesOnlyTheProgramsOwnServices) {
  // The page's POST, as a local database would read it; the answer's status
  // or the error.
  auto post = [&](const std::string& url) {
    return driver_.execute(
        "const H = window.__HOST__;"
        "try { const rid = await H.invoke('plugin:http|fetch', {method: 'POST', url: '" +
        url +
        "', headers: [], body: btoa('SET key value')});"
        "  return (await H.invoke('plugin:http|fetch_send', {rid})).status; }"
        "catch (e) { return String(e); }");
  };
  for (const char* url : {"http://127.0.0.1:6379/", "http://127.0.0.1:4511/", "http://localhost:4510/"}) {
    Reply r = post(url);
    ASSERT_EQ(r.status, 200) << url << ": " << r.text;
    EXPECT_EQ(r.value, "plain http is allowed only to the program's own services") << url;
  }
  // The configured services answer (this route exists for GET only).
  Reply allowed = post("http://127.0.0.1:4510/bytes/3");
  EXPECT_TRUE(allowed.value.is_number_integer()) << allowed.text;
}

TEST_F(WebDriverMainWindow, PicturesComeFromLocalAddressesOnlyFromTheProgramsOwnServices) {
  vd::test::SilentPort local_service;  // say, a cache on another local port
  // "loaded" or "failed", as the page sees the picture.
  auto load = [&](const std::string& url) {
    return driver_.execute(
        "return await new Promise(done => { const i = new Image();"
        "  i.onload = () => done('loaded'); i.onerror = () => done('failed'); i.src = '" +
        url + "'; });");
  };
  const std::string port = std::to_string(local_service.port());
  for (const std::string& url : {local_service.url("https", "/p.png"), "https://localhost:" + port + "/p.png",
                                 "https://2130706433:" + port + "/p.png",  // 127.0.0.1 as one number
                                 "https://[::ffff:127.0.0.1]:" + port + "/p.png"}) {
    Reply r = load(url);
    ASSERT_EQ(r.status, 200) << url << ": " << r.text;
    EXPECT_EQ(r.value, "failed") << url;
    EXPECT_FALSE(local_service.was_connected()) << url << ": the webview connected to the local port";
  }
  // The configured services' pictures still show.
  Reply own = load("http://127.0.0.1:4510/web/publish/images/p-1/1");
  EXPECT_EQ(own.value, "loaded") << own.text;
}

}  // namespace

// Signing in through the system browser: the program's web-address handler
// is the fake browser (a desktop entry in the program's private XDG folders),
// the sign-in is kept in the session's keyring (with_display.sh runs one).
class WebDriverSignIn : public ::testing::Test {
 protected:
  // A session on the program's main page, once it has routed itself.
  void open_session() {
    Reply session = driver_.start_session();
    ASSERT_EQ(session.status, 200) << session.text << driver_.log();
    Reply timeouts = driver_.command("POST", "/timeouts", {{"implicit", 30000}});
    ASSERT_EQ(timeouts.status, 200) << timeouts.text;
    ASSERT_TRUE(eventually([&] { return driver_.command("GET", "/title").value == "Tessaloom App"; })) << driver_.log();
  }

  Reply find(const std::string& css) {
    return driver_.command("POST", "/element", {{"using", "css selector"}, {"value", css}});
  }

  FakeServices fakes_{4510};
  Driver driver_{{.fake_browser = true}};
};

TEST_F(WebDriverSignIn, LogInOpensTheMainFrameAndARestartStaysSignedIn) {
  open_session();
  Reply log_in = find("app-login button[data-test=log-in]");
  ASSERT_EQ(log_in.status, 200) << log_in.text << driver_.log();
  Reply clicked = driver_.command("POST", "/element/" + log_in.value.begin().value().get<std::string>() + "/click");
  ASSERT_EQ(clicked.status, 200) << clicked.text;
  Reply main = find("app-main");
  ASSERT_EQ(main.status, 200) << main.text << driver_.log();
  // The browser was sent to the identity server and came back with a code.
  bool exchanged = false;
  for (const auto& r : fakes_.request_log())
    if (r["path"] == "/identity/connect/token" &&
        r["body"].get<std::string>().find("grant_type=authorization_code") == 0)
      exchanged = true;
  EXPECT_TRUE(exchanged) << fakes_.request_log().dump();

  // The next start finds the sign-in in the keyring and goes straight to
  // the main frame.
  Reply ended = driver_.end_session();
  ASSERT_EQ(ended.status, 200) << ended.text;
  // The program has ended (not just hidden its window), so the next start
  // is a new instance rather than a hand-over to the old one.
  ASSERT_TRUE(eventually([&] { return !driver_.program_running(); })) << driver_.log();
  open_session();
  Reply again = find("app-main");
  ASSERT_EQ(again.status, 200) << again.text << driver_.log();
  Reply url = driver_.command("GET", "/url");
  EXPECT_EQ(url.value.get<std::string>().find("/login"), std::string::npos) << url.text;
}
