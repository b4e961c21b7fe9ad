// The Projects road in the real window, the way a user walks it: signed in,
// with a simulated Revit add-in connected and its model open (two 3D views),
// create a project from the Projects area, let its sync dialog take the
// second view through the export, and watch the second product's import
// (moved on by the fake's own clock) finish: one burst of confetti, the
// project read again with its figures, and the model's local path kept for
// the project.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "desktop_support.hpp"
#include "page_geometry.hpp"
#include "road_support.hpp"
#include "support/desktop_drivers.hpp"
#include "support/fake_services.hpp"
#include "support/simulated_addin.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using vd::test::click_css;
using vd::test::click_xpath;
using vd::test::eventually;
using vd::test::FakeServices;
using vd::test::page_value;
using vd::test::SimulatedAddins;
using vd::test::WebDriver;

constexpr const char* kProjectName = "Harbour <Offices>";
// The simulated add-in's model and its second 3D view.
constexpr const char* kDocument = "Office Tower.rvt";
constexpr int kViewId = 311020;
constexpr const char* kViewName = "Level 1";

// Counts the confetti bursts: the burst's canvas is added to the body once
// per burst (and removed when the last piece has fallen).
constexpr const char* kCountConfetti = R"JS(
  window.__confetti = 0;
  new MutationObserver((changes) => {
    for (const c of changes)
      for (const n of c.addedNodes) if (n.nodeName === 'CANVAS') window.__confetti += 1;
  }).observe(document.body, { childList: true });
  return true;
)JS";

std::string dialog_status(WebDriver& driver) {
  const json s = page_value(driver, "document.querySelector('sync-project orvel-modal')?.dataset.status ?? ''");
  return s.is_string() ? s.get<std::string>() : "";
}

void type_into(WebDriver& driver, const std::string& css, const std::string& text) {
  const std::string field = driver.find(css);
  ASSERT_FALSE(field.empty()) << "no field " << css;
  ASSERT_EQ(driver.command("POST", "/element/" + field + "/value", {{"text", text}}).status, 200);
}

TEST(ProjectsRoad, CreateAProjectSyncItsModelAndSeeTheImportReloadIt) {
  FakeServices fakes(4510);
  ASSERT_EQ(fakes.post_json("/__control/flags", R"({"showProjectsV2": true})").status, 200);
  ASSERT_EQ(fakes.post_json("/__control/quevant/clear", "{}").status, 200);
  // Every enqueued import moves QUEUED -> PROJECT_IMPORT -> DONE by itself.
  ASSERT_EQ(fakes.post_json("/__control/quevant/auto", R"({"stepMs": 1500})").status, 200);

  WebDriver driver({.temp_prefix = "vd-projects-road", .fake_browser = true});
  ASSERT_TRUE(driver.ready()) << driver.log();
  ASSERT_TRUE(driver.sign_in()) << driver.log();

  ASSERT_TRUE(eventually([] { return vd::test::port_accepts(8080); })) << driver.log();
  SimulatedAddins addins;
  ASSERT_EQ(addins.connect("revit", 8080)["event"], "connected");
  ASSERT_TRUE(eventually([&] {
    return page_value(driver,
                      "window.__HOST__.invoke('get_revit_instances')"
                      ".then(l => l.length === 1 && l[0].active_document === 'Office Tower.rvt' && l[0].views.length "
                      "=== 2)") == true;
  })) << driver.log();
  ASSERT_EQ(driver.execute(kCountConfetti).value, true);

  // The Projects area starts empty; a project is created from it.
  ASSERT_EQ("", click_css(driver, "[data-test=sidebar-projects]"));
  vd::test::settle_page(driver);
  ASSERT_EQ("", click_css(driver, "[data-test=create-first-project]"))
      << page_value(driver, "document.querySelector('projects-home')?.textContent ?? 'no list'");
  type_into(driver, "[data-test=create-name]", kProjectName);
  type_into(driver, "[data-test=create-size]", "2400");
  ASSERT_EQ("", click_css(driver, "[data-test=create-submit]"));

  // The new project's page opens its sync dialog, ready with the first view chosen.
  ASSERT_TRUE(eventually([&] { return dialog_status(driver) == "NotStarted"; }, 30s))
      << page_value(driver, "location.href") << " status " << dialog_status(driver);
  const json location = page_value(driver, "location.pathname");
  ASSERT_TRUE(location.is_string());
  const std::string path = location.get<std::string>();
  const std::string prefix = "/app/projects/";
  ASSERT_EQ(path.rfind(prefix, 0), 0u) << path;
  const std::string project_id = path.substr(prefix.size(), path.find('/', prefix.size()) - prefix.size());
  EXPECT_EQ(page_value(driver, "document.querySelector('[data-test=project-name]').textContent"), kProjectName);
  EXPECT_EQ(page_value(driver, "document.querySelector('[data-test=view-chooser] .label').textContent"), "{3D}");

  // The second view is chosen and sent.
  vd::test::settle_page(driver);
  vd::test::save_screenshot(driver, "projects-sync-dialog");
  ASSERT_EQ("", click_css(driver, "[data-test=view-chooser] button"));
  ASSERT_EQ(
      "",
      click_xpath(driver, std::string("//*[@data-test='view-chooser']//button[contains(@class,'item')][contains(., '") +
                              kViewName + "')]"));
  ASSERT_EQ("", click_css(driver, "[data-test=sync-primary]"));
  json request;
  ASSERT_NO_THROW(request = addins.wait_for(SimulatedAddins::request("revit", "export_project"), 30s))
      << page_value(driver, "document.querySelector('sync-project')?.textContent");
  EXPECT_FALSE(request.contains("problems")) << request.dump();
  EXPECT_EQ(request["payload"]["project_id"], project_id) << request.dump();
  EXPECT_EQ(request["payload"]["view"], (json{{"id", kViewId}, {"name", kViewName}})) << request.dump();

  // The export succeeds; the dialog counts down and closes by itself.
  EXPECT_TRUE(eventually([&] { return dialog_status(driver) == "Success"; }, 60s))
      << "status " << dialog_status(driver)
      << page_value(driver, "document.querySelector('[data-test=sync-error]')?.textContent ?? ''");
  EXPECT_TRUE(eventually([&] { return dialog_status(driver).empty(); }, 10s));

  // The import finishes on the service: the syncing panel goes, one burst of
  // confetti, and the project is read again with the import's figures.
  EXPECT_TRUE(eventually(
      [&] {
        return page_value(driver,
                          "!document.querySelector('[data-test=syncing-panel]') && "
                          "!!document.querySelector('[data-test=sync-button]:not([disabled])')") == true;
      },
      90s))
      << page_value(driver, "document.querySelector('project')?.textContent");
  EXPECT_EQ(page_value(driver, "window.__confetti"), 1);
  const json projects = json::parse(fakes.get("/__control/quevant/projects").body, nullptr, false);
  bool done = false;
  for (const json& p : projects.is_array() ? projects : json::array())
    if (p.value("id", "") == project_id)
      done = p.value("hasRevitData", false) && p.value("lastImportedStatus", "") == "DONE";
  EXPECT_TRUE(done) << projects.dump();
  int project_reads = 0;
  for (const json& r : fakes.request_log())
    if (r.value("method", "") == "GET" && r.value("path", "") == "/service/gateway/orvel-manager/project/" + project_id)
      ++project_reads;
  EXPECT_GE(project_reads, 2) << "the project is read again after the import";

  // The model's local path is kept for the project, and the page offers it.
  const json stored =
      page_value(driver, "window.__HOST__.invoke('get_project_file_path', {projectId: '" + project_id + "'})");
  ASSERT_TRUE(stored.is_string()) << stored.dump();
  EXPECT_NE(stored.get<std::string>().find(kDocument), std::string::npos) << stored.dump();
  EXPECT_TRUE(eventually([&] {
    return page_value(driver, "!!document.querySelector('[data-test=open-revit-file]')") == true;
  })) << page_value(driver, "document.querySelector('project header')?.textContent");
  // The first finished sync of a Revit model explains what comes next.
  EXPECT_TRUE(eventually(
      [&] { return page_value(driver, "!!document.querySelector('first-sync-modal dialog[open]')") == true; }));
  vd::test::settle_page(driver);
  vd::test::save_screenshot(driver, "projects-synced");
  // No second burst comes later.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(page_value(driver, "window.__confetti"), 1);
}

}  // namespace
