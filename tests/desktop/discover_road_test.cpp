// The Discover road in the real window, the way a user walks it: signed in
// through the fake identity server, with a simulated Revit add-in connected,
// search the fake marketplace, open a product, download its family (the type
// catalog comes along) into the downloads folder, load the family with two
// of its types into Revit and watch the progress toast end, then look at the
// product's 3D preview.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desktop_support.hpp"
#include "page_geometry.hpp"
#include "road_support.hpp"
#include "screenshot.hpp"
#include "support/desktop_drivers.hpp"
#include "support/fake_services.hpp"
#include "support/simulated_addin.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using vd::test::FakeServices;
using vd::test::Reply;
using vd::test::SimulatedAddins;
using vd::test::WebDriver;
using vd::test::click_css;
using vd::test::click_xpath;
using vd::test::eventually;
using vd::test::find_by;
using vd::test::find_xpath;
using vd::test::kRecordToasts;
using vd::test::names_in;
using vd::test::page_value;
using vd::test::read_bytes;
using vd::test::settle;
using vd::test::toast_history;
using vd::test::use_downloads;

namespace fs = std::filesystem;

// How many pixels of a PNG (Base64, as the driver sends screenshots) differ
// clearly from `background`, out of how many; {0, 0} when it is not a PNG.
std::pair<long, long> pixels_off(const std::string& base64, int background) {
  vd::test::Picture picture;
  if (!vd::test::decode_png(base64, picture)) return {0, 0};
  long off = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* px = picture.at(x, y);
      if (std::abs(px[0] - background) + std::abs(px[1] - background) + std::abs(px[2] - background) > 30) ++off;
    }
  return {off, static_cast<long>(picture.width) * picture.height};
}

std::string dump(const std::vector<json>& entries) { return json(entries).dump(); }

TEST(DiscoverRoad, SearchOpenDownloadLoadTwoTypesAndPreview) {
  FakeServices fakes(4510);
  WebDriver driver({.temp_prefix = "vd-road", .fake_browser = true});
  ASSERT_TRUE(driver.ready()) << driver.log();
  ASSERT_TRUE(driver.sign_in()) << driver.log();

  // One Revit with a document open; each of its answers comes a little later,
  // so that the load's progress toast shows its steps.
  ASSERT_TRUE(eventually([] { return vd::test::port_accepts(8080); })) << driver.log();
  SimulatedAddins addins;
  ASSERT_EQ(addins.connect("revit", 8080, {{"behaviour", {{"reply_delay_ms", 300}}}})["event"], "connected");
  ASSERT_TRUE(eventually([&] {
    return page_value(driver,
                      "window.__HOST__.invoke('get_revit_instances')"
                      ".then(l => l.length === 1 && l[0].active_document === 'Office Tower.rvt')") == true;
  })) << driver.log();

  // The downloads folder of the settings is one the test owns.
  const fs::path downloads = driver.home() / "road-downloads";
  ASSERT_TRUE(use_downloads(driver, downloads));

  // Search from Discover's own field: a card for each product with a door.
  const std::string field = driver.find("[data-test=discover-search-input]");
  ASSERT_FALSE(field.empty()) << page_value(driver, "location.href") << driver.log();
  Reply typed = driver.command("POST", "/element/" + field + "/value", {{"text", "door\xee\x80\x87"}});  // + Enter
  ASSERT_EQ(typed.status, 200) << typed.text;
  const std::string cards =
      "[...document.querySelectorAll('discover-products app-product-card[data-product-id]')]"
      ".filter(c => !c.classList.contains('shimmer') && !c.querySelector('.shimmer'))"
      ".map(c => c.dataset.productId).sort()";
  const json doors = json::array({"p-door-broken", "p-door-oak", "p-door-steel"});
  EXPECT_TRUE(eventually([&] { return page_value(driver, cards) == doors; }, 30s))
      << page_value(driver, cards) << page_value(driver, "location.href");
  EXPECT_EQ(page_value(driver, "new URL(location.href).searchParams.get('searchTerm')"), "door");
  EXPECT_NE(page_value(driver, "document.querySelector('[data-test=results-heading]')?.textContent ?? ''")
                .get<std::string>()
                .find("door"),
            std::string::npos);

  // The product opens in the flyout, on its Revit files.
  ASSERT_EQ("", click_css(driver, "discover-products app-product-card[data-product-id=p-door-oak]"));
  // File names are drawn with no-break spaces where they may be cut.
  const std::string family_card =
      "//app-product-flyout//file-card[contains(translate(., '\u00a0', ' '), 'Oak Door.rfa')]";
  ASSERT_FALSE(find_xpath(driver, family_card + "[.//*[@data-test='type-catalog-tag']]").empty())
      << page_value(driver, "document.querySelector('app-product-flyout')?.textContent ?? 'no flyout'");
  EXPECT_EQ(page_value(driver, "document.querySelector('app-product-flyout orvel-flyout h2')?.textContent.trim()"),
            "Oak Door");

  settle(driver);
  driver.execute(kRecordToasts);

  // Download: the family and its type catalog land together, with the
  // marketplace's bytes and nothing half-written beside them.
  ASSERT_EQ("", click_xpath(driver, family_card + "//button[@data-test='download']"));
  const std::string family_bytes = [] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += "RFA family: Oak Door\n";
    return s;
  }();
  const std::string catalog_bytes =
      read_bytes(FakeServices::fixtures_dir() / "discover" / "catalogs" / "utf16le-bom.txt");
  ASSERT_FALSE(catalog_bytes.empty());
  EXPECT_TRUE(eventually(
      [&] {
        for (const json& state : toast_history(driver, "Downloading file"))
          if (state.value("type", "") == "success") return state.value("title", "") == "Download completed";
        return false;
      },
      30s))
      << dump(toast_history(driver, "Downloading file")) << page_value(driver, "window.__toasts");
  EXPECT_EQ(names_in(downloads), (std::set<std::string>{"Oak Door.rfa", "Oak Door.txt"}));
  EXPECT_EQ(read_bytes(downloads / "Oak Door.rfa"), family_bytes);
  EXPECT_EQ(read_bytes(downloads / "Oak Door.txt"), catalog_bytes);
  EXPECT_FALSE(fs::exists(driver.home() / "Downloads" / "Oak Door.rfa"));

  // Load: the type selection lists the catalog's three types; two are picked.
  ASSERT_EQ("", click_xpath(driver, family_card + "//button[@data-test='load']"));
  const std::string rows = "app-revit-family-catalog dialog[open] .type-row";
  ASSERT_TRUE(
      eventually([&] { return page_value(driver, "document.querySelectorAll('" + rows + "').length") == 3; }, 30s))
      << page_value(driver, "window.__toasts") << driver.log();
  settle(driver);
  EXPECT_EQ(vd::test::modal_placement_fault(driver, "app-revit-family-catalog"), "");
  // A user clicks a row's cells (the driver does not take a table row as
  // something to click).
  ASSERT_EQ("", click_css(driver, rows + ":nth-child(1) td.name"));
  ASSERT_EQ("", click_css(driver, rows + ":nth-child(3) td.name"));
  const std::string load_types = "app-revit-family-catalog [data-test=load-types]";
  EXPECT_EQ(page_value(driver, "document.querySelector('" + load_types + "').textContent.trim()"), "Load 2 types");
  ASSERT_EQ("", click_css(driver, load_types));

  // The add-in is asked to load exactly those two types of the family the
  // program downloaded into the same folder.
  json request;
  ASSERT_NO_THROW(request = addins.wait_for(SimulatedAddins::request("revit", "load_family"), 30s));
  EXPECT_FALSE(request.contains("problems")) << request.dump();
  EXPECT_EQ(request["payload"]["types"], json::array({"Dør 900 x 2100", "Tür 1200 x 2400"})) << request.dump();
  EXPECT_EQ(request["payload"]["file_path"], (downloads / "Oak Door.rfa").string()) << request.dump();
  EXPECT_EQ(read_bytes(downloads / "Oak Door.rfa"), family_bytes);

  // Its progress toast follows the add-in to "Completed", then closes itself.
  EXPECT_TRUE(eventually(
      [&] {
        const auto history = toast_history(driver, "Loading family");
        return !history.empty() && history.back().value("gone", false);
      },
      30s))
      << dump(toast_history(driver, "Loading family"));
  // Every step the add-in reports shows (its two waiting steps read alike).
  std::vector<std::string> steps;
  for (const json& state : toast_history(driver, "Loading family"))
    steps.push_back(state.value("gone", false) ? "gone" : state.value("type", "") + " " + state.value("title", ""));
  EXPECT_EQ(steps, (std::vector<std::string>{"loading Loading family", "loading Waiting for Revit",
                                             "loading Processing in Revit", "success Completed", "gone"}));
  // The dialog went with the click.
  EXPECT_EQ(page_value(driver, "document.querySelectorAll('app-revit-family-catalog').length"), 0);

  // The 3D preview draws into a canvas, or says why it cannot.
  ASSERT_EQ("", click_css(driver, "app-product-flyout [data-tab=information]"));
  const std::string preview_outcome =
      "(() => {"
      "  const canvas = document.querySelector('app-product-preview [data-test=viewer] canvas');"
      "  const loading = !!document.querySelector('app-product-preview .cover');"
      "  const failed = (window.__toasts ?? []).some(t => t.title === 'The 3D preview could not be loaded');"
      "  if (failed) return 'error toast';"
      "  if (canvas && !loading && canvas.width > 0 && canvas.height > 0) return 'canvas';"
      "  return 'waiting';"
      "})()";
  json outcome;
  EXPECT_TRUE(eventually(
      [&] {
        outcome = page_value(driver, preview_outcome);
        return outcome != "waiting";
      },
      30s))
      << outcome << driver.log();
  std::cout << "3D preview: " << outcome << std::endl;
  if (outcome == "canvas") {
    // The model is drawn: a tenth or more of the viewer is not its plain
    // background (rgb 250, 250, 250); the chooser and toggle over it take
    // far less. Its first frames may come a moment after the canvas.
    const std::string viewer = find_by(driver, "css selector", "app-product-preview [data-test=viewer]");
    ASSERT_FALSE(viewer.empty());
    std::pair<long, long> drawn{0, 0};
    std::string shot_error;
    EXPECT_TRUE(eventually(
        [&] {
          Reply shot = driver.command("GET", "/element/" + viewer + "/screenshot");
          if (!shot.value.is_string()) {
            shot_error = shot.text.substr(0, 500);
            return false;
          }
          drawn = pixels_off(shot.value.get<std::string>(), 250);
          return drawn.second > 0 && drawn.first * 10 > drawn.second;
        },
        15s))
        << drawn.first << " of " << drawn.second << " pixels drawn " << shot_error;
  }
}

// The search bar, the product flyout, the type selection and the 3D
// preview's spinner at the window's sizes, down to the smallest (800 x 600).
TEST(DiscoverRoad, SearchFlyoutTypeSelectionAndPreviewFitTheWindow) {
  vd::test::WindowManager wm;
  ASSERT_TRUE(wm.ready()) << "openbox did not start";
  FakeServices fakes(4510);
  WebDriver driver({.temp_prefix = "vd-road", .fake_browser = true});
  ASSERT_TRUE(driver.ready()) << driver.log();
  ASSERT_TRUE(driver.sign_in()) << driver.log();
  ASSERT_TRUE(vd::test::size_main_window(driver, 1200, 800));

  // At 1200 px the field's placeholder shows whole.
  const std::string placeholder_room = R"JS(
    const i = document.querySelector('[data-test=discover-search-input]');
    const cs = getComputedStyle(i);
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
    const room = i.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
    return {text: i.placeholder, needs: Math.ceil(ctx.measureText(i.placeholder).width), room};
  )JS";
  json room = driver.execute(placeholder_room).value;
  ASSERT_TRUE(room.is_object()) << room.dump();
  EXPECT_EQ(room["text"], "Search products, brands and categories");
  EXPECT_LE(room["needs"].get<double>(), room["room"].get<double>()) << room.dump();

  // While typing, the field offers one button to clear it, not two.
  const std::string field = driver.find("[data-test=discover-search-input]");
  ASSERT_EQ(driver.command("POST", "/element/" + field + "/value", {{"text", "do"}}).status, 200);
  const std::string shown_buttons =
      "[...document.querySelectorAll('discover-search form button')]"
      ".filter(b => b.getClientRects().length > 0).map(b => b.dataset.test)";
  EXPECT_TRUE(eventually([&] { return !page_value(driver, shown_buttons).empty(); }));
  vd::test::save_screenshot(driver, "search-typing-1200x800");
  EXPECT_EQ(page_value(driver, shown_buttons), json::array({"discover-search-clear"}));
  EXPECT_EQ(page_value(driver, "document.querySelector('[data-test=discover-search-input]').type"), "text");

  // One Revit, so that a family can be loaded.
  ASSERT_TRUE(eventually([] { return vd::test::port_accepts(8080); })) << driver.log();
  SimulatedAddins addins;
  ASSERT_EQ(addins.connect("revit", 8080)["event"], "connected");

  // At the smallest size the product's flyout fits between the title bar
  // and the window's bottom.
  ASSERT_TRUE(vd::test::size_main_window(driver, 800, 600));
  driver.command("POST", "/element/" + field + "/value", {{"text", "or\xee\x80\x87"}});  // "door" + Enter
  ASSERT_EQ("", click_css(driver, "discover-products app-product-card[data-product-id=p-door-oak]"));
  const std::string family_card =
      "//app-product-flyout//file-card[contains(translate(., '\u00a0', ' '), 'Oak Door.rfa')]";
  ASSERT_FALSE(find_xpath(driver, family_card).empty());
  settle(driver);
  vd::test::save_screenshot(driver, "flyout-800x600");
  const std::string flyout_box =
      "(() => { const r = document.querySelector('app-product-flyout orvel-flyout .panel').getBoundingClientRect();"
      "  return [Math.round(r.top), Math.round(r.bottom), innerHeight]; })()";
  EXPECT_EQ(page_value(driver, flyout_box), json::array({48, 600, 600}));

  // The type selection opens centred in the page area, whole.
  ASSERT_TRUE(eventually([&] {
    return page_value(driver, "window.__HOST__.invoke('get_revit_instances').then(l => l.length === 1)") == true;
  }));
  ASSERT_EQ("", click_xpath(driver, family_card + "//button[@data-test='load']"));
  ASSERT_FALSE(driver.find("app-revit-family-catalog dialog[open] .type-row").empty());
  settle(driver);
  vd::test::save_screenshot(driver, "type-selection-800x600");
  EXPECT_EQ(vd::test::modal_placement_fault(driver, "app-revit-family-catalog"), "");
  ASSERT_EQ("", click_css(driver, "app-revit-family-catalog dialog[open] .close-button"));
  EXPECT_TRUE(eventually(
      [&] { return page_value(driver, "!document.querySelector('app-revit-family-catalog dialog[open]')") == true; }));

  // While the 3D preview loads (its model held back), its spinner is a
  // ring of its own size in the middle of the viewer, nothing stretched.
  fakes.post_json("/__control/marketplace/gate", R"({"route": "preview-file"})");
  ASSERT_EQ("", click_css(driver, "app-product-flyout [data-tab=information]"));
  ASSERT_FALSE(driver.find("app-product-preview .cover app-loading").empty());
  settle(driver);
  vd::test::save_screenshot(driver, "preview-loading-800x600");
  const std::string spinner =
      "(() => { const l = document.querySelector('app-product-preview .cover app-loading');"
      "  const ring = l.querySelector('.ring'), r = {width: ring.offsetWidth, height: ring.offsetHeight};"
      "  const cs = getComputedStyle(l);"
      "  return {ring: [r.width, r.height], hostBorder: cs.borderTopWidth, hostRadius: cs.borderTopLeftRadius}; "
      "})()";
  EXPECT_EQ(page_value(driver, spinner), json({{"ring", {24, 24}}, {"hostBorder", "0px"}, {"hostRadius", "0px"}}));
  fakes.post_json("/__control/marketplace/release", R"({"route": "preview-file"})");
}

// "View file" on a finished download, where no file manager can show the
// folder: the user is told in words that the folder could not be opened and
// where the file is (the folder's name shown as text, whatever it holds).
// Signing out then leaves no toast of the session on the sign-in page.
TEST(DiscoverRoad, ViewFileWithoutAFileManagerNamesTheFolderAndSigningOutClearsTheToasts) {
  FakeServices fakes(4510);
  WebDriver driver({.temp_prefix = "vd-road", .fake_browser = true});
  ASSERT_TRUE(driver.ready()) << driver.log();
  ASSERT_TRUE(driver.sign_in()) << driver.log();
  const fs::path downloads = driver.home() / "files <b>bold</b> & co";
  ASSERT_TRUE(use_downloads(driver, downloads));
  const std::string field = driver.find("[data-test=discover-search-input]");
  ASSERT_EQ(driver.command("POST", "/element/" + field + "/value", {{"text", "door\xee\x80\x87"}}).status, 200);
  ASSERT_EQ("", click_css(driver, "discover-products app-product-card[data-product-id=p-door-oak]"));
  const std::string family_card =
      "//app-product-flyout//file-card[contains(translate(., '\u00a0', ' '), 'Oak Door.rfa')]";
  ASSERT_FALSE(find_xpath(driver, family_card).empty());
  settle(driver);

  ASSERT_EQ("", click_xpath(driver, family_card + "//button[@data-test='download']"));
  const std::string view_file =
      "//orvel-toaster//div[contains(@class, 'toast-success')][.//div[@class='title' and normalize-space()='Download "
      "completed']]//button[@class='action']";
  ASSERT_FALSE(find_xpath(driver, view_file).empty())
      << page_value(driver, "document.querySelector('orvel-toaster')?.textContent");
  ASSERT_TRUE(fs::exists(downloads / "Oak Door.rfa"));
  ASSERT_EQ("", click_xpath(driver, view_file));

  const std::string alert =
      "[...document.querySelectorAll('orvel-toaster .toast-alert')].map(t => ({"
      "  title: t.querySelector('.title')?.textContent.trim(),"
      "  body: t.querySelector('.body')?.textContent.trim(),"
      "  marked: t.querySelectorAll('.body b').length}))";
  json alerts;
  EXPECT_TRUE(eventually(
      [&] {
        alerts = page_value(driver, alert);
        return alerts.is_array() && !alerts.empty();
      },
      15s));
  vd::test::save_screenshot(driver, "view-file-failed");
  EXPECT_EQ(alerts, json::array({{{"title", "Failed to open downloads directory"},
                                  {"body", "Your files are in " + downloads.string()},
                                  {"marked", 1}}}));

  // A download held back keeps its toast up; signing out takes it away.
  fakes.post_json("/__control/marketplace/gate", R"({"route": "binaryUrls"})");
  ASSERT_EQ("", click_xpath(driver, family_card + "//button[@data-test='download']"));
  EXPECT_TRUE(eventually(
      [&] { return page_value(driver, "!!document.querySelector('orvel-toaster .toast-loading')") == true; }));
  ASSERT_EQ("", click_css(driver, "app-product-flyout orvel-flyout .head .close"));
  settle(driver);
  ASSERT_EQ("", click_css(driver, "app-discover app-profile .avatar-button"));
  ASSERT_EQ("", click_css(driver, "app-profile-settings dialog[open] .log-out"));
  ASSERT_FALSE(driver.find("app-login button[data-test=log-in]").empty()) << driver.log();
  EXPECT_TRUE(eventually(
      [&] { return page_value(driver, "document.querySelectorAll('orvel-toaster .toast').length") == 0; }, 10s))
      << page_value(driver, "document.querySelector('orvel-toaster')?.textContent");
  fakes.post_json("/__control/marketplace/release", R"({"route": "binaryUrls"})");
}

}  // namespace
