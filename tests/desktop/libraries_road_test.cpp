// The Libraries road in the real window, the way a member walks it: signed in
// through the fake identity server, with a simulated Revit add-in connected
// and a document open, open the own library from the Libraries area, browse
// a category from the library's sidebar, open a family's details from its
// card, pick one of its types and load just that type into Revit (the type
// catalog downloaded beside the family first), then download the family with
// its catalog into the downloads folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desktop_support.hpp"
#include "page_geometry.hpp"
#include "road_support.hpp"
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
using vd::test::kRecordToasts;
using vd::test::names_in;
using vd::test::page_value;
using vd::test::read_bytes;
using vd::test::toast_history;
using vd::test::use_downloads;

namespace fs = std::filesystem;

// The family the road is walked with: three types, a type catalog, a name
// with a space and a letter outside ASCII (it becomes a path on disk).
constexpr const char* kLibrary = "lib-ada";
constexpr const char* kFamilyId = "road-harbour-door";
constexpr const char* kFamilyName = "Harbour Dør.rfa";
constexpr const char* kCatalogName = "Harbour Dør.txt";
constexpr const char* kChosenType = "Type B 800";

// What the fake library serves for the family and its catalog (its content
// addresses: the file's name on 32 lines; a catalog row per type).
std::string family_bytes() {
  std::string bytes;
  for (int i = 0; i < 32; ++i) bytes += std::string(kFamilyName) + "\n";
  return bytes;
}
std::string catalog_bytes() {
  return ",Width##LENGTH##MILLIMETERS\r\nType A 700,700\r\nType B 800,800\r\nType C 900,900\r\n";
}

TEST(LibrariesRoad, BrowseACategoryOpenAFamilyLoadOneTypeAndDownloadItWithItsCatalog) {
  FakeServices fakes(4510);
  // The member's libraries are there before the first start, so the start
  // creates no library of its own; the own library gets the road's family.
  ASSERT_EQ(fakes.post_json("/__control/library/seed", R"({"files": 20})").status, 200);
  const json family = {{"library_id", kLibrary},
                       {"files",
                        {{{"id", kFamilyId},
                          {"name", kFamilyName},
                          {"category", "Doors"},
                          {"revitVersion", "2024"},
                          {"types", 3},
                          {"typeCatalog", true},
                          {"preview", true}}}}};
  ASSERT_EQ(fakes.post_json("/__control/library/files", family.dump()).status, 200);

  WebDriver driver({.temp_prefix = "vd-libraries-road", .fake_browser = true});
  ASSERT_TRUE(driver.ready()) << driver.log();
  ASSERT_TRUE(driver.sign_in()) << driver.log();

  // One Revit with a document open.
  ASSERT_TRUE(eventually([] { return vd::test::port_accepts(8080); })) << driver.log();
  SimulatedAddins addins;
  ASSERT_EQ(addins.connect("revit", 8080)["event"], "connected");
  ASSERT_TRUE(eventually([&] {
    return page_value(driver,
                      "window.__HOST__.invoke('get_revit_instances')"
                      ".then(l => l.length === 1 && l[0].active_document === 'Office Tower.rvt')") == true;
  })) << driver.log();

  // The Libraries area lists the own library; its card opens it.
  ASSERT_EQ("", click_css(driver, "[data-test=sidebar-libraries]"));
  ASSERT_EQ("", click_css(driver, std::string("library-card[data-library-id=") + kLibrary + "]"))
      << page_value(driver, "document.querySelector('library-home')?.outerHTML.slice(0, 2000) ?? 'no start page'");
  ASSERT_FALSE(driver.find("[data-test=library-name]").empty()) << page_value(driver, "location.href");
  EXPECT_TRUE(eventually([&] {
    return page_value(driver, "document.querySelector('[data-test=library-name]').textContent.trim()") ==
           "Ada's Library";
  })) << page_value(driver, "document.querySelector('[data-test=library-name]').textContent");

  // A first visit offers the library's tour; the member declines it.
  const std::string decline_tour = "app-library-tour dialog[open] [data-test=tour-cancel]";
  if (eventually([&] { return page_value(driver, "!!document.querySelector('" + decline_tour + "')") == true; }, 10s)) {
    vd::test::settle_page(driver);
    ASSERT_EQ("", click_css(driver, decline_tour));
    EXPECT_TRUE(
        eventually([&] { return page_value(driver, "!document.querySelector('" + decline_tour + "')") == true; }));
  }

  // The sidebar's category shows that category's files, and only them.
  vd::test::settle_page(driver);
  ASSERT_EQ("", click_css(driver, "a[data-category=Doors]"))
      << page_value(driver, "[...document.querySelectorAll('a[data-category]')].map(a => a.dataset.category)");
  const std::string shown_cards =
      "[...document.querySelectorAll('library-category library-file-card[data-file-id]')]"
      ".map(c => c.dataset.fileId).sort()";
  // The seeded files 0, 8 and 16 are the generated doors.
  const json doors = json::array({"lib-ada-f00000", "lib-ada-f00008", "lib-ada-f00016", kFamilyId});
  EXPECT_TRUE(eventually([&] { return page_value(driver, shown_cards) == doors; }))
      << page_value(driver, shown_cards) << page_value(driver, "location.href");
  EXPECT_EQ(page_value(driver, "decodeURIComponent(location.pathname).endsWith('/libraries/lib-ada/categories/Doors')"),
            true)
      << page_value(driver, "location.href");

  // The family's card opens its details: three types, the first selected.
  vd::test::settle_page(driver);
  ASSERT_EQ("", click_css(driver, std::string("library-file-card[data-file-id=") + kFamilyId + "]"));
  const std::string rows = "library-file-details [data-test=type-row]";
  ASSERT_TRUE(
      eventually([&] { return page_value(driver, "document.querySelectorAll('" + rows + "').length") == 3; }, 15s))
      << page_value(driver, "document.querySelector('library-file-details')?.textContent ?? 'no details'");
  const std::string selected =
      "[...document.querySelectorAll('" + rows + ".selected')].map(r => r.textContent.replace(/\\s+/g, ' ').trim())";
  EXPECT_TRUE(eventually([&] {
    const json now = page_value(driver, selected);
    return now.is_array() && now.size() == 1 && now[0].get<std::string>().find("Type A 700") != std::string::npos;
  })) << page_value(driver, selected);
  vd::test::settle_page(driver);
  vd::test::save_screenshot(driver, "libraries-details");

  // Picking the second type moves the selection there.
  const std::string chosen_row =
      "//library-file-details//*[@data-test='type-row'][contains(., '" + std::string(kChosenType) + "')]";
  ASSERT_EQ("", click_xpath(driver, chosen_row));
  EXPECT_TRUE(eventually([&] {
    const json now = page_value(driver, selected);
    return now.is_array() && now.size() == 1 && now[0].get<std::string>().find(kChosenType) != std::string::npos;
  })) << page_value(driver, selected);

  // Loading that type: the catalog is downloaded first, the family beside
  // it, and the add-in is asked for exactly the one type of that file.
  const fs::path loads = driver.home() / "road-loads";
  ASSERT_TRUE(use_downloads(driver, loads));
  driver.execute(kRecordToasts);
  const std::string load_type = "library-file-details [data-test=load-type]";
  ASSERT_TRUE(eventually([&] {
    return page_value(driver, "!!document.querySelector('" + load_type + "') && !document.querySelector('" + load_type +
                                  "').disabled") == true;
  })) << "the load-type button stays disabled with a Revit document open";
  ASSERT_EQ("", click_css(driver, load_type));
  json request;
  ASSERT_NO_THROW(request = addins.wait_for(SimulatedAddins::request("revit", "load_family"), 30s))
      << page_value(driver, "window.__toasts");
  EXPECT_FALSE(request.contains("problems")) << request.dump();
  EXPECT_EQ(request["payload"]["types"], json::array({kChosenType})) << request.dump();
  EXPECT_EQ(request["payload"]["file_path"], (loads / kFamilyName).string()) << request.dump();
  EXPECT_EQ(names_in(loads), (std::set<std::string>{kFamilyName, kCatalogName}));
  EXPECT_EQ(read_bytes(loads / kFamilyName), family_bytes());
  EXPECT_EQ(read_bytes(loads / kCatalogName), catalog_bytes());
  // The load's toast follows the add-in to its end.
  EXPECT_TRUE(eventually(
      [&] {
        for (const json& state : toast_history(driver, "Loading family"))
          if (state.value("type", "") == "success") return true;
        return false;
      },
      30s))
      << page_value(driver, "window.__toasts");

  // Download into another folder: the family and its catalog land there
  // together with the service's bytes, nothing half-written beside them.
  const fs::path downloads = driver.home() / "road-downloads";
  ASSERT_TRUE(use_downloads(driver, downloads));
  ASSERT_EQ("", click_css(driver, "library-file-details [data-test=download]"));
  EXPECT_TRUE(eventually(
      [&] {
        for (const json& state : toast_history(driver, "Downloading file"))
          if (state.value("type", "") == "success") return state.value("title", "") == "Download completed";
        return false;
      },
      30s))
      << page_value(driver, "window.__toasts");
  EXPECT_EQ(names_in(downloads), (std::set<std::string>{kFamilyName, kCatalogName}));
  EXPECT_EQ(read_bytes(downloads / kFamilyName), family_bytes());
  EXPECT_EQ(read_bytes(downloads / kCatalogName), catalog_bytes());
}

}  // namespace
