// A synced project's figures in the real window: signed in through the fake
// identity server, the member opens the project from the projects list and
// its overview draws the breakdown donut in the palette and the budget bars
// (both looked at in a screenshot of the emissions card), and a category of
// the breakdown table opens that category's page.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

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
