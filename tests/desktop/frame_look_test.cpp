// What the signed-in frame looks like in the real window: a WebDriver
// screenshot read back pixel by pixel (icons drawn through their masks, the
// title's text, the colour tokens), the bundled fonts as the page sees them,
// and text input in the window despite the page-wide "no selection" reset.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop_support.hpp"
#include "screenshot.hpp"
#include "support/desktop_drivers.hpp"
#include "support/fake_services.hpp"

namespace {

using nlohmann::json;
using vd::test::decode_png;
using vd::test::FakeServices;
using vd::test::Picture;
using vd::test::WebDriver;

namespace fs = std::filesystem;

constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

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
  WebDriver driver({.temp_prefix = "vd-look", .fake_browser = true});
  ASSERT_TRUE(driver.ready()) << driver.log();
  ASSERT_TRUE(driver.sign_in()) << driver.log();

  // The driver's shot is the window's last presented frame: let running
  // animations end and a few frames go out first.
  driver.execute(
      "const running = Promise.all(document.getAnimations().map(a => a.finished.catch(() => null)));"
      "await Promise.race([running, new Promise(r => setTimeout(r, 5000))]);"
      "for (let i = 0; i < 3; i++) await new Promise(r => requestAnimationFrame(r));");
  json shot = driver.command("GET", "/screenshot").value;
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

  const std::string measure =
      "const box = s => { const r = document.querySelector(s).getBoundingClientRect();"
      "  return {left: r.left, top: r.top, width: r.width, height: r.height}; };"
      "return {width: innerWidth, height: innerHeight,"
      "  title: box('app-title-bar .title'), spacer: box('app-title-bar .spacer'),"
      "  activeBox: box('[data-test=sidebar-discover] .box'),"
      "  icons: ['[data-test=sidebar-discover] i', '[data-test=sidebar-libraries] i', '[data-test=sidebar-help] i']"
      "    .map(box)};";
  json layout = driver.execute(measure).value;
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
  const std::string font_check =
      "await document.fonts.ready;"
      "const loaded = family => [...document.fonts].some(f =>"
      "  f.family.replace(/[\"']/g, '') === family && f.status === 'loaded');"
      "const inter = loaded('Inter');"
      "const asked = await document.fonts.load('600 24px \"Familjen Grotesk\"', 'Discover')"
      "  .then(faces => faces.length, e => String(e));"
      "const before = getComputedStyle(document.querySelector('[data-test=sidebar-discover] i'), '::before');"
      "return {inter, asked, familjen: loaded('Familjen Grotesk'),"
      "  title: getComputedStyle(document.querySelector('app-title-bar .title')).fontFamily,"
      "  mask: before.maskImage || before.webkitMaskImage || ''};";
  json fonts = driver.execute(font_check).value;
  ASSERT_TRUE(fonts.is_object()) << fonts.dump();
  EXPECT_EQ(fonts["inter"], true) << fonts.dump();
  EXPECT_EQ(fonts["asked"], 1) << fonts.dump();
  EXPECT_EQ(fonts["familjen"], true) << fonts.dump();
  EXPECT_NE(fonts["title"].get<std::string>().find("Inter"), std::string::npos) << fonts.dump();
  EXPECT_EQ(fonts["mask"].get<std::string>().rfind("url(\"data:image/svg+xml", 0), 0u) << fonts.dump().substr(0, 300);
}

// The window's page reads its feature flags from the build's flag service
// address (the fakes here), past the page's content policy: a flag switched
// on there shows Projects and starts on it.
TEST(FrameLook, AFlagTurnedOnAtTheFlagServiceShowsProjects) {
  FakeServices fakes(4510);
  ASSERT_EQ(fakes.post_json("/__control/flags", R"({"showProjectsV2": true})").status, 200);
  WebDriver driver({.temp_prefix = "vd-look", .fake_browser = true});
  ASSERT_TRUE(driver.ready()) << driver.log();
  ASSERT_TRUE(driver.sign_in()) << driver.log();
  EXPECT_TRUE(vd::test::eventually(
      [&] {
        return driver
                   .execute(
                       "return location.pathname === '/app/projects' && "
                       "!!document.querySelector('[data-test=sidebar-projects]')")
                   .value == true;
      },
      std::chrono::seconds(20)))
      << driver.execute("return location.pathname").value.dump();
  bool asked = false;
  for (const json& request : fakes.request_log())
    asked = asked || request.value("path", "").rfind("/configuration-files/", 0) == 0;
  EXPECT_TRUE(asked);
}

TEST(FrameLook, TextCanBeTypedAndSelectedInAnInputThoughPageTextCannot) {
  FakeServices fakes(4510);
  WebDriver driver({.temp_prefix = "vd-look", .fake_browser = true});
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
  json typed = driver.command("POST", "/element/" + input + "/value", {{"text", "Tower Doorx\uE003"}}).value;
  EXPECT_FALSE(typed.is_object() && typed.contains("error")) << typed.dump();
  EXPECT_EQ(driver.command("GET", "/element/" + input + "/property/value").value, "Tower Door");

  auto double_click = [&](const std::string& element, int x) {
    json origin{{kElementKey, element}};
    json pointer = json::array({{{"type", "pointerMove"}, {"duration", 0}, {"origin", origin}, {"x", x}, {"y", 0}},
                                {{"type", "pointerDown"}, {"button", 0}},
                                {{"type", "pointerUp"}, {"button", 0}},
                                {{"type", "pointerDown"}, {"button", 0}},
                                {{"type", "pointerUp"}, {"button", 0}}});
    json actions{{"actions", json::array({{{"type", "pointer"},
                                           {"id", "mouse"},
                                           {"parameters", {{"pointerType", "mouse"}}},
                                           {"actions", pointer}}})}};
    return driver.command("POST", "/actions", actions).value;
  };

  // A double click on the first word selects it (offsets from the field's
  // centre): nothing in the window swallows the pointer on its way to a field.
  json clicked = double_click(input, -136);
  EXPECT_FALSE(clicked.is_object() && clicked.contains("error")) << clicked.dump();
  const std::string selection =
      "const i = document.querySelector('[data-test=probe-input]');"
      "return i.value.slice(i.selectionStart, i.selectionEnd);";
  json selected = driver.execute(selection).value;
  EXPECT_EQ(selected, "Tower");

  // The same on a label of the frame selects nothing: page text is not
  // selectable in a desktop window.
  const std::string label = driver.find("[data-test=sidebar-discover] .label");
  ASSERT_FALSE(label.empty());
  double_click(label, 0);
  EXPECT_EQ(driver.execute("return String(getSelection())").value, "");
}

}  // namespace
