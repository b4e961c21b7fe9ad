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
#include "support/desktop_drivers.hpp"
#include "support/fake_services.hpp"
#include "support/simulated_addin.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using vd::test::eventually;
using vd::test::FakeServices;
using vd::test::Reply;
using vd::test::SimulatedAddins;
using vd::test::WebDriver;

namespace fs = std::filesystem;

constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// The family the road is walked with: three types, a type catalog, a name
// with a space and a letter outside ASCII (it becomes a path on disk).
constexpr const char* kLibrary = "lib-ada";
constexpr const char* kFamilyId = "road-harbour-door";
constexpr const char* kFamilyName = "Harbour Dør.rfa";
constexpr const char* kCatalogName = "Harbour Dør.txt";
constexpr const char* kChosenType = "Type B 800";

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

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

std::string find_by(WebDriver& driver, const std::string& using_, const std::string& value) {
  json found = driver.command("POST", "/element", {{"using", using_}, {"value", value}}).value;
  return found.is_object() && found.contains(kElementKey) ? found[kElementKey].get<std::string>() : "";
}

// Clicks the element found, as a user would (the driver scrolls it into view
// and clicks its centre): "" when clicked, else what went wrong.
std::string click_by(WebDriver& driver, const std::string& using_, const std::string& value) {
  const std::string id = find_by(driver, using_, value);
  if (id.empty()) return "nothing found at " + value;
  Reply clicked = driver.command("POST", "/element/" + id + "/click");
  return clicked.status == 200 ? "" : clicked.text;
}
std::string click_css(WebDriver& driver, const std::string& css) { return click_by(driver, "css selector", css); }
std::string click_xpath(WebDriver& driver, const std::string& xpath) { return click_by(driver, "xpath", xpath); }

json page_value(WebDriver& driver, const std::string& expression) {
  return driver.execute("return " + expression + ";").value;
}

// Every toast's changes from now on as {id, type, title}, and {id, gone}
// once it has left: a state that lasts a moment is not missed.
const char* const kRecordToasts = R"JS(
  window.__toasts = [];
  const last = new Map();
  const snap = () => {
    const present = new Set();
    for (const el of document.querySelectorAll('orvel-toaster .toast[data-toast-id]')) {
      const id = el.dataset.toastId;
      present.add(id);
      const title = el.querySelector('.title')?.textContent.trim() ?? '';
      const key = el.dataset.type + '|' + title;
      if (last.get(id) !== key) {
        last.set(id, key);
        window.__toasts.push({ id, type: el.dataset.type, title });
      }
    }
    for (const id of [...last.keys()])
      if (!present.has(id)) {
        last.delete(id);
        window.__toasts.push({ id, gone: true });
      }
  };
  new MutationObserver(snap).observe(document.body,
    { subtree: true, childList: true, attributes: true, characterData: true });
  snap();
  return true;
)JS";

// The recorded states of the toast that began with `first_title`.
std::vector<json> toast_history(WebDriver& driver, const std::string& first_title) {
  json log = page_value(driver, "window.__toasts");
  std::vector<json> history;
  std::string id;
  if (!log.is_array()) return history;
  for (const json& entry : log) {
    if (id.empty() && entry.value("title", "") == first_title) id = entry["id"];
    if (!id.empty() && entry["id"] == id) history.push_back(entry);
  }
  return history;
}

// Points the program's downloads folder at `folder` (made here).
bool use_downloads(WebDriver& driver, const fs::path& folder) {
  fs::create_directories(folder);
  const json path = folder.string();
  return page_value(driver, "window.__HOST__.invoke('set_downloads_directory', {path: " + path.dump() +
                                "}).then(() => window.__HOST__.invoke('get_downloads_directory'))") == path;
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
