// What the signed-in frame looks like in the real window: a WebDriver
// screenshot read back pixel by pixel (icons drawn through their masks, the
// title's text, the colour tokens), the bundled fonts as the page sees them,
// and text input in the window despite the page-wide "no selection" reset.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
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
using vd::test::FakeServices;

namespace fs = std::filesystem;

constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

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

// WebKitWebDriver in its own process group (the program it starts joins
// it), with a private home whose web-address handler is the fake browser,
// so that "Log in" completes against the fake identity server.
class Driver {
 public:
  Driver() : port_(free_port()) {
    char tmpl[] = "/tmp/vd-look-XXXXXX";
    home_ = mkdtemp(tmpl);
    fs::create_directories(home_ / "runtime");
    fs::permissions(home_ / "runtime", fs::perms::owner_all);
    fs::create_directories(home_ / "Downloads");
    fs::create_directories(home_ / "data" / "applications");
    fs::create_directories(home_ / "config");
    const auto browser = FakeServices::source_dir() / "tests" / "desktop" / "fake_browser.sh";
    std::ofstream(home_ / "data" / "applications" / "vd-fake-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" << browser.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::ofstream(home_ / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=vd-fake-browser.desktop\n"
           "x-scheme-handler/https=vd-fake-browser.desktop\n";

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
    fs::remove_all(home_, ec);
  }

  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  bool ready() const { return ready_; }

  // The reply's "value"; {"error": ...} when the driver reports one.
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

  json command(const std::string& method, const std::string& path, const json& body = nullptr) {
    return send(method, "/session/" + session_ + path, body.is_null() && method == "POST" ? json::object() : body);
  }

  json execute(const std::string& script) {
    return command("POST", "/execute/sync", {{"script", script}, {"args", json::array()}});
  }

  // The id of the element the selector finds, or "" (the driver waits for it).
  std::string find(const std::string& css) {
    json found = command("POST", "/element", {{"using", "css selector"}, {"value", css}});
    return found.is_object() && found.contains(kElementKey) ? found[kElementKey].get<std::string>() : "";
  }

  // Starts the program, signs in through the sign-in page and waits until
  // the signed-in frame stands with its splash gone.
  bool sign_in() {
    json browser{{"binary", (fs::path(VD_BUILD_DIR) / "bin" / "design-app").string()}, {"args", {"--automation"}}};
    json value =
        send("POST", "/session", {{"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", browser}}}}}});
    session_ = value.is_object() ? value.value("sessionId", "") : "";
    if (session_.empty()) return false;
    command("POST", "/timeouts", {{"implicit", 30000}});
    const std::string log_in = find("app-login button[data-test=log-in]");
    if (log_in.empty() || command("POST", "/element/" + log_in + "/click").contains("error")) return false;
    if (find("app-main").empty()) return false;
    return eventually(
        [&] {
          return execute(
                     "return !!document.querySelector('[data-test=history-back]') && "
                     "!document.querySelector('app-splash')") == true;
        },
        30s);
  }

  std::string log() const {
    std::ifstream in(home_ / "driver.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  int port_;
  fs::path home_;
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string session_;
};

// An RGB picture decoded from PNG bytes.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;

  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

bool decode_png(const std::string& base64, Picture& out) {
  gsize size = 0;
  std::unique_ptr<guchar, void (*)(gpointer)> bytes(g_base64_decode(base64.c_str(), &size), g_free);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  bool ok = gdk_pixbuf_loader_write(loader, bytes.get(), size, nullptr);
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) {
    out.width = gdk_pixbuf_get_width(pixbuf);
    out.height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x)
        for (int c = 0; c < 3; ++c)
          out.rgb[(static_cast<size_t>(y) * out.width + x) * 3 + c] = pixels[y * stride + x * channels + c];
  }
  g_object_unref(loader);
  return pixbuf != nullptr;
}

// A rectangle of the page in CSS pixels.
struct Box {
  double left = 0, top = 0, width = 0, height = 0;
};

Box box_of(const json& r) {
  return {r.value("left", 0.0), r.value("top", 0.0), r.value("width", 0.0), r.value("height", 0.0)};
}

struct Ink {
  int dark = 0, total = 0;
};

// How many pixels of `box` are dark (luma below 150) in the picture, taken
// at `scale` picture pixels per CSS pixel.
Ink ink_in(const Picture& p, const Box& box, double scale) {
  Ink ink;
  const int x0 = static_cast<int>(std::floor(box.left * scale)), y0 = static_cast<int>(std::floor(box.top * scale));
  const int x1 = std::min(p.width, static_cast<int>(std::ceil((box.left + box.width) * scale)));
  const int y1 = std::min(p.height, static_cast<int>(std::ceil((box.top + box.height) * scale)));
  for (int y = std::max(0, y0); y < y1; ++y)
    for (int x = std::max(0, x0); x < x1; ++x) {
      const uint8_t* px = p.at(x, y);
      const double luma = 0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2];
      ++ink.total;
      if (luma < 150) ++ink.dark;
    }
  return ink;
}

std::string colour_at(const Picture& p, double x, double y, double scale) {
  const uint8_t* px = p.at(static_cast<int>(x * scale), static_cast<int>(y * scale));
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", px[0], px[1], px[2]);
  return text;
}

TEST(FrameLook, TheSignedInFrameIsDrawnWithItsIconsTitleFontsAndColours) {
  FakeServices fakes(4510);
  Driver driver;
  ASSERT_TRUE(driver.ready()) << driver.log();
  ASSERT_TRUE(driver.sign_in()) << driver.log();

  // The driver's shot is the window's last presented frame: let running
  // animations end and a few frames go out first.
  driver.execute(
      "const running = Promise.all(document.getAnimations().map(a => a.finished.catch(() => null)));"
      "await Promise.race([running, new Promise(r => setTimeout(r, 5000))]);"
      "for (let i = 0; i < 3; i++) await new Promise(r => requestAnimationFrame(r));");
  json shot = driver.command("GET", "/screenshot");
  ASSERT_TRUE(shot.is_string()) << shot.dump().substr(0, 500);
  const fs::path folder = fs::path(::testing::TempDir()) / "vd-frame-look";
  fs::create_directories(folder);
  const fs::path saved = folder / "signed-in-frame.png";
  {
    gsize size = 0;
    std::unique_ptr<guchar, void (*)(gpointer)> bytes(g_base64_decode(shot.get<std::string>().c_str(), &size), g_free);
    std::ofstream(saved, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.get()), static_cast<std::streamsize>(size));
  }
  std::cout << "screenshot of the signed-in frame: " << saved.string() << std::endl;
  Picture picture;
  ASSERT_TRUE(decode_png(shot.get<std::string>(), picture));

  json layout = driver.execute(
      "const box = s => { const r = document.querySelector(s).getBoundingClientRect();"
      "  return {left: r.left, top: r.top, width: r.width, height: r.height}; };"
      "return {width: innerWidth, height: innerHeight,"
      "  title: box('app-title-bar .title'), spacer: box('app-title-bar .spacer'),"
      "  activeBox: box('[data-test=sidebar-discover] .box'),"
      "  icons: ['[data-test=sidebar-discover] i', '[data-test=sidebar-libraries] i', '[data-test=sidebar-help] i']"
      "    .map(box)};");
  ASSERT_TRUE(layout.is_object() && layout.contains("icons")) << layout.dump();
  // The shot is the whole page.
  const double scale = picture.width / layout["width"].get<double>();
  EXPECT_NEAR(picture.height, layout["height"].get<double>() * scale, 1.0) << picture.width << "x" << picture.height;

  // Each sidebar icon is a stroked outline drawn through its mask: ink in
  // its square, but far from a filled block (which is what a missing mask
  // draws).
  for (const json& icon : layout["icons"]) {
    const Ink ink = ink_in(picture, box_of(icon), scale);
    EXPECT_GE(ink.dark, 20) << icon.dump() << " of " << ink.total;
    EXPECT_LT(ink.dark, ink.total / 2) << icon.dump();
    EXPECT_GE(box_of(icon).width, 20.0) << icon.dump();
  }
  // The title's text is drawn, dark on the light bar.
  const Ink title = ink_in(picture, box_of(layout["title"]), scale);
  EXPECT_GE(title.dark, 40) << layout["title"].dump() << " of " << title.total;
  EXPECT_LT(title.dark, title.total / 2);
  // The colour tokens: the bar is white, the active item's box beige.
  const Box spacer = box_of(layout["spacer"]), active = box_of(layout["activeBox"]);
  EXPECT_EQ(colour_at(picture, spacer.left + spacer.width / 2, spacer.top + spacer.height / 2, scale), "#ffffff");
  EXPECT_EQ(colour_at(picture, active.left + active.width / 2, active.top + 3, scale), "#f3f0eb");

  // The bundled fonts as the page sees them: Inter is in use on the frame;
  // Familjen Grotesk (headings only, none on this page) loads when asked
  // for, which fetches and decodes its file. Then the title's font and the
  // icon's mask.
  json fonts = driver.execute(
      "await document.fonts.ready;"
      "const loaded = family => [...document.fonts].some(f =>"
      "  f.family.replace(/[\"']/g, '') === family && f.status === 'loaded');"
      "const inter = loaded('Inter');"
      "const asked = await document.fonts.load('600 24px \"Familjen Grotesk\"', 'Discover')"
      "  .then(faces => faces.length, e => String(e));"
      "const before = getComputedStyle(document.querySelector('[data-test=sidebar-discover] i'), '::before');"
      "return {inter, asked, familjen: loaded('Familjen Grotesk'),"
      "  title: getComputedStyle(document.querySelector('app-title-bar .title')).fontFamily,"
      "  mask: before.maskImage || before.webkitMaskImage || ''};");
  ASSERT_TRUE(fonts.is_object()) << fonts.dump();
  EXPECT_EQ(fonts["inter"], true) << fonts.dump();
  EXPECT_EQ(fonts["asked"], 1) << fonts.dump();
  EXPECT_EQ(fonts["familjen"], true) << fonts.dump();
  EXPECT_NE(fonts["title"].get<std::string>().find("Inter"), std::string::npos) << fonts.dump();
  EXPECT_EQ(fonts["mask"].get<std::string>().rfind("url(\"data:image/svg+xml", 0), 0u) << fonts.dump().substr(0, 300);
}

TEST(FrameLook, TextCanBeTypedAndSelectedInAnInputThoughPageTextCannot) {
  FakeServices fakes(4510);
  Driver driver;
  ASSERT_TRUE(driver.ready()) << driver.log();
  ASSERT_TRUE(driver.sign_in()) << driver.log();

  // The signed-in frame has no text field of its own yet: the test adds one
  // over the page area, styled by the design layer.
  driver.execute(
      "const input = document.createElement('input');"
      "input.className = 'orvel-input'; input.dataset.test = 'probe-input';"
      "input.style.cssText = 'position: fixed; left: 160px; top: 120px; width: 320px; z-index: 1000';"
      "document.querySelector('app-main .page-area').appendChild(input);");
  const std::string input = driver.find("[data-test=probe-input]");
  ASSERT_FALSE(input.empty()) << driver.log();

  // Typed keys, a correction included, arrive as the field's value.
  json typed = driver.command("POST", "/element/" + input + "/value", {{"text", "Tower Doorx\uE003"}});
  EXPECT_FALSE(typed.is_object() && typed.contains("error")) << typed.dump();
  EXPECT_EQ(driver.command("GET", "/element/" + input + "/property/value"), "Tower Door");

  auto double_click = [&](const std::string& element, int x) {
    json origin{{kElementKey, element}};
    json pointer = json::array({{{"type", "pointerMove"}, {"duration", 0}, {"origin", origin}, {"x", x}, {"y", 0}},
                                {{"type", "pointerDown"}, {"button", 0}},
                                {{"type", "pointerUp"}, {"button", 0}},
                                {{"type", "pointerDown"}, {"button", 0}},
                                {{"type", "pointerUp"}, {"button", 0}}});
    return driver.command("POST", "/actions",
                          {{"actions", json::array({{{"type", "pointer"},
                                                     {"id", "mouse"},
                                                     {"parameters", {{"pointerType", "mouse"}}},
                                                     {"actions", pointer}}})}});
  };

  // A double click on the first word selects it (offsets from the field's
  // centre): nothing in the window swallows the pointer on its way to a field.
  json clicked = double_click(input, -136);
  EXPECT_FALSE(clicked.is_object() && clicked.contains("error")) << clicked.dump();
  json selected = driver.execute(
      "const i = document.querySelector('[data-test=probe-input]');"
      "return i.value.slice(i.selectionStart, i.selectionEnd);");
  EXPECT_EQ(selected, "Tower");

  // The same on a label of the frame selects nothing: page text is not
  // selectable in a desktop window.
  const std::string label = driver.find("[data-test=sidebar-discover] .label");
  ASSERT_FALSE(label.empty());
  double_click(label, 0);
  EXPECT_EQ(driver.execute("return String(getSelection())"), "");
}

}  // namespace
