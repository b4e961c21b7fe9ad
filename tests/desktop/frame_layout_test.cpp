// The signed-in frame's layout in the real window at the sizes users run it
// at, from the smallest the window allows (800 x 600) up: the page header
// keeps its title, search bar and avatar apart, and a modal opened from the
// avatar stands centred in the page area, whole, with its heading and close
// button reachable and no tooltip left over it. Screenshots of each size are
// kept for a person to look at.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop_support.hpp"
#include "page_geometry.hpp"
#include "support/desktop_drivers.hpp"
#include "support/fake_services.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using vd::test::eventually;
using vd::test::FakeServices;
using vd::test::WebDriver;
using vd::test::WindowManager;

// The Discover header's three parts as drawn: the title's text, the search
// bar with everything in it, the avatar. "" when each stands clear of the
// others inside the header and the window, else what overlaps.
const char* const kHeaderFaults = R"JS(
  const header = document.querySelector('app-discover app-page-header');
  if (!header) return 'no Discover header';
  const h = header.getBoundingClientRect();
  const range = document.createRange();
  const title = header.querySelector('[page-header-title]');
  range.selectNodeContents(title);
  const text = range.getBoundingClientRect();
  const bar = header.querySelector('discover-search .bar');
  let s = bar.getBoundingClientRect();
  s = { left: s.left, right: s.right, top: s.top, bottom: s.bottom };
  for (const el of bar.querySelectorAll('*')) {
    const b = el.getBoundingClientRect();
    if (b.width === 0 || b.height === 0) continue;
    s.left = Math.min(s.left, b.left); s.right = Math.max(s.right, b.right);
  }
  const avatar = header.querySelector('app-profile .avatar-button').getBoundingClientRect();
  const column = title.parentElement.getBoundingClientRect();
  const r = n => Math.round(n);
  const faults = [];
  if (text.width === 0) faults.push('title not drawn');
  if (text.right > column.right + 0.5) faults.push(`title cut at ${r(column.right)} (text to ${r(text.right)})`);
  if (text.right > s.left - 4) faults.push(`title (to ${r(text.right)}) under the search bar (from ${r(s.left)})`);
  if (s.right > avatar.left - 4) faults.push(`search bar (to ${r(s.right)}) over the avatar (from ${r(avatar.left)})`);
  if (text.left < h.left || avatar.right > h.right || avatar.right > innerWidth)
    faults.push(`outside the header ${r(h.left)}..${r(h.right)}: title from ${r(text.left)}, avatar to ${r(avatar.right)}`);
  return faults.join('; ');
)JS";

TEST(FrameLayout, HeaderPartsStandApartAndTheSettingsModalOpensCentredAtEverySize) {
  WindowManager wm;
  ASSERT_TRUE(wm.ready()) << "openbox did not start";
  FakeServices fakes(4510);
  WebDriver driver({.temp_prefix = "vd-layout", .fake_browser = true});
  ASSERT_TRUE(driver.ready()) << driver.log();
  ASSERT_TRUE(driver.sign_in()) << driver.log();
  ASSERT_FALSE(driver.find("app-discover discover-search .bar").empty()) << driver.log();

  for (const auto& [width, height] : {std::pair{800, 600}, std::pair{900, 600}, std::pair{1200, 800}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    SCOPED_TRACE(size);
    ASSERT_TRUE(vd::test::size_main_window(driver, width, height))
        << driver.execute("return [innerWidth, innerHeight]").value;
    vd::test::settle_page(driver);
    vd::test::save_screenshot(driver, "frame-" + size);
    EXPECT_EQ(driver.execute(kHeaderFaults).value, "");

    // The avatar opens the settings as a user clicks it (the pointer rests
    // on it, so its tooltip has shown).
    ASSERT_TRUE(driver.click("app-discover app-profile .avatar-button")) << driver.log();
    ASSERT_FALSE(driver.find("app-profile-settings dialog[open]").empty());
    vd::test::settle_page(driver);
    vd::test::save_screenshot(driver, "settings-" + size);
    EXPECT_EQ(vd::test::modal_placement_fault(driver, "app-profile-settings"), "");

    // Its close button is where a user can press it, and closes it.
    ASSERT_TRUE(driver.click("app-profile-settings dialog[open] .close-button"));
    EXPECT_TRUE(eventually(
        [&] {
          return driver.execute("return !document.querySelector('app-profile-settings dialog[open]')").value == true;
        },
        10s));
  }
}

}  // namespace
