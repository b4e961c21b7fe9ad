// A synced project's figures in the real window: signed in through the fake
// identity server, the member opens the project from the projects list and
// its overview draws the breakdown donut in the palette and the budget bars
// (both looked at in a screenshot of the emissions card), and a category of
// the breakdown table opens that category's page. Its settings locate a
// moved model through the host's own file chooser.
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_support.hpp"
#include "page_geometry.hpp"
#include "road_support.hpp"
#include "screenshot.hpp"
#include "support/desktop_drivers.hpp"
#include "support/fake_services.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using vd::test::FakeServices;
using vd::test::Reply;
using vd::test::WebDriver;
using vd::test::click_css;
using vd::test::eventually;
using vd::test::find_by;
using vd::test::page_value;

namespace fs = std::filesystem;

constexpr const char* kProject = "p-figures";

// The first ranks of the chart palette, and the budget bar's red (--error-50).
constexpr std::array<std::array<int, 3>, 6> kTopColours{{
    {0xEA, 0x55, 0x45},
    {0xF4, 0x6A, 0x9B},
    {0xEF, 0x9B, 0x20},
    {0xED, 0xBF, 0x33},
    {0xED, 0xE1, 0x5B},
    {0xBD, 0xCF, 0x32},
}};

// How many pixels of the picture are within a small distance of the colour.
long pixels_of(const vd::test::Picture& picture, const std::array<int, 3>& colour) {
  long count = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* px = picture.at(x, y);
      if (std::abs(px[0] - colour[0]) + std::abs(px[1] - colour[1]) + std::abs(px[2] - colour[2]) <= 12) ++count;
    }
  return count;
}

json category(const std::string& name, double carbon_gfa) {
  return {{"name", name},
          {"carbon", carbon_gfa * 1000},
          {"carbonGFA", carbon_gfa},
          {"quantities", json::array({{{"amount", 12}, {"unit", "m²"}}})},
          {"dataSources", json::array()}};
}

TEST(ProjectFigures, OverviewOfASyncedProjectDrawsDonutAndBarsAndACategoryOpens) {
  FakeServices fakes(4510);
  // The member sees the projects area.
  ASSERT_EQ(fakes.post_json("/__control/flags", R"({"showProjectsV2": true})").status, 200);
  ASSERT_EQ(fakes.post_json("/__control/quevant/clear", "{}").status, 200);
  const json project = {{"id", kProject},
                        {"name", "Figures Tower"},
                        {"edited", "2026-12-14T10:00:00Z"},
                        {"gfa", 1000},
                        {"budget", 120000},
                        {"totalCarbon", 150000},
                        {"totalCarbonGFA", 150},
                        {"hasRevitData", true},
                        {"mappedObjects", 80},
                        {"unmappedObjects", 20},
                        {"dataSources", json::array()},
                        {"activeImports", json::array()},
                        {"lastImportedStatus", "DONE"}};
  ASSERT_EQ(fakes.post_json("/__control/quevant/projects", json{{"projects", {project}}}.dump()).status, 200);
  const json sync = {{"id", "figures-sync-1"},     {"status", "DONE"},
                     {"originalFilename", "Figures Tower.rvt"}, {"viewName", "3D Export"},
                     {"createdAt", "2026-12-14T09:00:00Z"},     {"updatedAt", "2026-12-14T09:05:00Z"},
                     {"carbon", 150000},   {"carbonGFA", 150}, {"mappedObjects", 80}, {"unmappedObjects", 20}};
  ASSERT_EQ(fakes.post_json(std::string("/__control/quevant/projects/") + kProject + "/imports",
                            json{{"imports", {sync}}}.dump())
                .status,
            200);
  json categories = json::array({category("Walls", 60)});
  for (int i = 1; i < 12; ++i) categories.push_back(category("Category " + std::to_string(i), 40 - 2 * i));
  ASSERT_EQ(fakes.post_json(std::string("/__control/quevant/projects/") + kProject + "/breakdown",
                            json{{"categories", categories}}.dump())
                .status,
            200);

  WebDriver driver({.temp_prefix = "vd-project-figures", .fake_browser = true});
  ASSERT_TRUE(driver.ready()) << driver.log();
  ASSERT_TRUE(driver.sign_in()) << driver.log();
  ASSERT_TRUE(vd::test::size_main_window(driver, 1400, 1000));
  // The first-sync tour is not what this road is about.
  page_value(driver, "localStorage.setItem('first-sync-modal-shown', 'true')");

  // The projects list (the start page) holds the one project; its card opens it.
  ASSERT_TRUE(eventually([&] {
    return page_value(driver, "!!document.querySelector('projects-card a[data-test=project-card-link]')") == true;
  })) << page_value(driver, "location.href");
  vd::test::settle_page(driver);
  ASSERT_EQ("", click_css(driver, "projects-card a[data-test=project-card-link]"));

  // The donut draws one slice per category, and the budget bars show.
  EXPECT_TRUE(eventually([&] {
    return page_value(driver, "document.querySelectorAll('project-pie-chart svg path').length >= 12 && "
                              "!!document.querySelector('[data-testid=budget-bars]')") == true;
  })) << page_value(driver, "location.href");
  EXPECT_EQ(page_value(driver, "document.querySelector('[data-testid=co2-per-m2]').textContent.trim()"), "150 kg");
  // Past the donut's drawing and the bars' slide (1 s, the second a second later).
  std::this_thread::sleep_for(3s);
  vd::test::settle_page(driver);

  const std::string card = find_by(driver, "css selector", "project-emission-kpis");
  ASSERT_FALSE(card.empty());
  Reply shot = driver.command("GET", "/element/" + card + "/screenshot");
  ASSERT_TRUE(shot.value.is_string()) << shot.text.substr(0, 500);
  vd::test::Picture picture;
  ASSERT_TRUE(vd::test::decode_png(shot.value.get<std::string>(), picture));
  for (const auto& colour : kTopColours) {
    EXPECT_GT(pixels_of(picture, colour), 40) << "palette colour " << colour[0] << "," << colour[1] << "," << colour[2];
  }
  const json bar_red = page_value(driver,
                                  "getComputedStyle(document.documentElement).getPropertyValue('--error-50').trim()");
  ASSERT_TRUE(bar_red.is_string());
  const std::string hex = bar_red.get<std::string>();
  ASSERT_EQ(hex.size(), 7u) << hex;
  const std::array<int, 3> red{std::stoi(hex.substr(1, 2), nullptr, 16), std::stoi(hex.substr(3, 2), nullptr, 16),
                               std::stoi(hex.substr(5, 2), nullptr, 16)};
  EXPECT_GT(pixels_of(picture, red), 200) << "the over-budget bars in " << hex;
  vd::test::save_screenshot(driver, "project-figures-overview");

  // The largest category's row opens its page.
  ASSERT_EQ("", click_css(driver, "project-data-table tbody tr[tabindex] td.name span.text"));
  EXPECT_TRUE(eventually([&] {
    return page_value(driver, "location.pathname.endsWith('/" + std::string(kProject) + "/overview/Walls')") == true;
  }, 10s)) << page_value(driver, "location.href");
}

}  // namespace

namespace locate {

constexpr const char* kLocateProject = "p-locate";
constexpr const char* kChooserTitle = "^Open file$";

// The host's file chooser, when one is shown ("" when none).
std::string chooser_window() {
  const vd::test::CommandResult found =
      vd::test::run_command({"xdotool", "search", "--onlyvisible", "--name", kChooserTitle});
  std::istringstream ids(found.output);
  std::string id;
  ids >> id;
  return id;
}

// Keys typed into the focused window, as a user types them.
void keys(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  vd::test::run_command(argv);
}

// The whole display (the chooser is the program's own window, outside the
// page) saved beside the driver's screenshots, for a person to look at.
void save_display(const std::string& name) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (!shot) return;
  const fs::path folder = fs::path(::testing::TempDir()) / "vd-screens";
  fs::create_directories(folder);
  gdk_pixbuf_save(shot, (folder / (name + ".png")).c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
  std::cout << "display " << name << ": " << (folder / (name + ".png")).string() << std::endl;
}

std::string text_of(WebDriver& driver, const std::string& css) {
  const json text = page_value(driver, "document.querySelector('" + css + "')?.textContent.trim() ?? null");
  return text.is_string() ? text.get<std::string>() : "(none)";
}

}  // namespace locate

TEST(ProjectFigures, SettingsLocateAMovedModelThroughTheHostsFileChooser) {
  using namespace locate;
  ASSERT_TRUE(gdk_init_check(nullptr, nullptr)) << "no display";
  vd::test::WindowManager window_manager;
  ASSERT_TRUE(window_manager.ready());
  FakeServices fakes(4510);
  ASSERT_EQ(fakes.post_json("/__control/flags", R"({"showProjectsV2": true})").status, 200);
  ASSERT_EQ(fakes.post_json("/__control/quevant/clear", "{}").status, 200);
  const json project = {{"id", kLocateProject},
                        {"name", "Locate Hall"},
                        {"edited", "2026-12-14T10:00:00Z"},
                        {"gfa", 800},
                        {"budget", 80000},
                        {"totalCarbon", 60000},
                        {"totalCarbonGFA", 75},
                        {"hasRevitData", true},
                        {"mappedObjects", 10},
                        {"unmappedObjects", 0},
                        {"dataSources", json::array()},
                        {"activeImports", json::array()},
                        {"lastImportedStatus", "DONE"}};
  ASSERT_EQ(fakes.post_json("/__control/quevant/projects", json{{"projects", {project}}}.dump()).status, 200);

  WebDriver driver({.temp_prefix = "vd-project-locate", .fake_browser = true});
  ASSERT_TRUE(driver.ready()) << driver.log();
  // The model was synced from a folder it has since left; it now sits in
  // another folder beside a note, its extension in capitals as a copy from
  // a Windows share may have it. The program's store holds the old path.
  const fs::path gone = driver.home() / "old" / "Locate Hall.rvt";
  const fs::path models = driver.home() / "moved";
  const fs::path moved = models / "Locate Hall.RVT";
  fs::create_directories(models);
  std::ofstream(models / "A note.txt") << "not a model";
  std::ofstream(moved) << "model";
  const fs::path store = driver.home() / "data" / "com.tessaloom.marketplace-app" / "project_file_paths.json";
  fs::create_directories(store.parent_path());
  std::ofstream(store) << json{{kLocateProject, gone.string()}}.dump();
  const std::string stored_path =
      std::string("window.__HOST__.invoke('get_project_file_path', {projectId: '") + kLocateProject + "'})";

  ASSERT_TRUE(driver.sign_in()) << driver.log();
  ASSERT_TRUE(vd::test::size_main_window(driver, 1400, 1000));
  page_value(driver, "localStorage.setItem('first-sync-modal-shown', 'true')");
  ASSERT_TRUE(eventually([&] {
    return page_value(driver, "!!document.querySelector('projects-card a[data-test=project-card-link]')") == true;
  })) << page_value(driver, "location.href");
  vd::test::settle_page(driver);
  ASSERT_EQ("", click_css(driver, "projects-card a[data-test=project-card-link]"));
  ASSERT_TRUE(eventually([&] {
    return page_value(driver, "!!document.querySelector('project-overview [data-testid=co2-per-m2]')") == true;
  })) << page_value(driver, "location.href");
  vd::test::settle_page(driver);
  ASSERT_EQ("", click_css(driver, "[data-test=nav-settings]"));

  // The stored path is shown in red, with "locate" and the reason.
  ASSERT_TRUE(eventually([&] {
    return page_value(driver, "!!document.querySelector('[data-test=model-path].error')") == true;
  })) << page_value(driver, "document.querySelector('project-settings')?.textContent ?? location.href");
  EXPECT_EQ(text_of(driver, "[data-test=model-path] bdi"), gone.string());
  EXPECT_EQ(text_of(driver, "[data-test=model-browse]"), "Locate file");
  EXPECT_NE(text_of(driver, "[data-test=model-missing]"), "(none)");

  // A cancelled chooser changes nothing.
  vd::test::settle_page(driver);
  ASSERT_EQ("", click_css(driver, "[data-test=model-browse]"));
  std::string chooser;
  ASSERT_TRUE(eventually([&] { return !(chooser = chooser_window()).empty(); }, 10s)) << driver.log();
  vd::test::run_command({"xdotool", "windowactivate", "--sync", chooser});
  std::this_thread::sleep_for(500ms);
  keys({"key", "Escape"});
  EXPECT_TRUE(eventually([&] { return chooser_window().empty(); }, 10s));
  EXPECT_TRUE(eventually(
      [&] { return page_value(driver, "document.querySelector('[data-test=model-browse]')?.disabled") == false; },
      10s));
  EXPECT_EQ(text_of(driver, "[data-test=model-path] bdi"), gone.string());
  EXPECT_EQ(page_value(driver, "!!document.querySelector('[data-test=model-path].error')"), true);
  EXPECT_EQ(text_of(driver, "[data-test=model-browse]"), "Locate file");
  EXPECT_EQ(page_value(driver, stored_path), gone.string());

  // The moved model is chosen by typing its folder alone: the chooser
  // completes the name to the one file its Revit filter leaves there, and
  // takes it. Without the filter it would offer the note too, complete
  // nothing, and no model would be chosen: what it offered is checked here.
  ASSERT_EQ("", click_css(driver, "[data-test=model-browse]"));
  ASSERT_TRUE(eventually([&] { return !(chooser = chooser_window()).empty(); }, 10s)) << driver.log();
  vd::test::run_command({"xdotool", "windowactivate", "--sync", chooser});
  std::this_thread::sleep_for(500ms);
  keys({"key", "ctrl+l"});
  keys({"type", "--delay", "20", models.string() + "/"});
  // The folder is read for the completion.
  std::this_thread::sleep_for(1500ms);
  save_display("project-locate-chooser");
  keys({"key", "Return"});
  EXPECT_TRUE(eventually([&] { return chooser_window().empty(); }, 10s)) << "the chooser took no file";

  // The page shows the new path, found, with "browse"; the host keeps it.
  EXPECT_TRUE(eventually([&] { return text_of(driver, "[data-test=model-path] bdi") == moved.string(); }, 10s))
      << text_of(driver, "[data-test=model-path] bdi");
  EXPECT_TRUE(eventually([&] {
    return page_value(driver,
                      "!document.querySelector('[data-test=model-path].error') && "
                      "!document.querySelector('[data-test=model-missing]')") == true;
  }));
  EXPECT_EQ(text_of(driver, "[data-test=model-browse]"), "Browse");
  EXPECT_EQ(page_value(driver, stored_path), moved.string());
  std::ifstream written(store);
  EXPECT_EQ(json::parse(written, nullptr, false), (json{{kLocateProject, moved.string()}}));
  vd::test::save_screenshot(driver, "project-locate-found");
}
