// Uploading to a library in the real window, signed in through the fake
// identity server with a simulated Revit add-in connected: files picked
// through the upload button's files input (or a folder dropped on the
// window) become a job that runs through its three stages (file entries,
// bytes to the fake blob store from the page's worker, indexing by the
// program with the add-in reading the families) to its report, and the
// stored blobs are the files byte for byte.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cairo.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_support.hpp"
#include "page_geometry.hpp"
#include "readers/pdf/pdf_fixtures.hpp"
#include "readers/revit/compound_fixture.hpp"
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
constexpr const char* kLibrary = "lib-ada";

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A family with its type catalog, a project, a PDF and a picture, each a file
// its reader takes: the project a compound file telling its Revit version,
// the PDF one page, the picture a real PNG. Paths relative to `root`.
std::vector<std::string> write_upload_files(const fs::path& root) {
  std::string family;
  for (int i = 0; i < 2000; ++i) family += "family block " + std::to_string(i) + "\n";
  write_bytes(root / "Doors/Door.rfa", family);
  write_bytes(root / "Doors/Door.txt", ",Width##LENGTH##MILLIMETERS\r\nType A,700\r\nType B,800\r\n");
  fs::create_directories(root / "Doors/plans");
  vd::test::write_compound_file(root / "Doors/plans/Plan.rvt",
                                {{"BasicFileInfo", vd::test::utf16le("Autodesk Revit 2023")}});
  write_bytes(root / "Doors/plans/Sheet.pdf",
              vd::test::pdf::one_page_pdf("0 0 200 100", "", "0 0 0 rg 20 20 60 40 re f"));
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 48);
  cairo_t* cr = cairo_create(picture);
  cairo_set_source_rgb(cr, 0.8, 0.5, 0.2);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(picture, (root / "Doors/plans/Front.png").c_str());
  cairo_surface_destroy(picture);
  return {"Doors/Door.rfa", "Doors/Door.txt", "Doors/plans/Plan.rvt", "Doors/plans/Sheet.pdf", "Doors/plans/Front.png"};
}

json page_value(WebDriver& driver, const std::string& expression) {
  return driver.execute("return " + expression + ";").value;
}

std::string click_css(WebDriver& driver, const std::string& css) {
  json found = driver.command("POST", "/element", {{"using", "css selector"}, {"value", css}}).value;
  if (!found.is_object() || !found.contains(kElementKey)) return "nothing found at " + css;
  Reply clicked = driver.command("POST", "/element/" + found[kElementKey].get<std::string>() + "/click");
  return clicked.status == 200 ? "" : clicked.text;
}

// Runs GTK's loop until `done` or `limit`: the test's own windows answer the
// display while a drag runs.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// A window of the test's own that offers `paths` as a list of file
// addresses to drag, the way a file manager does, at the screen's top right.
class DragSource {
 public:
  explicit DragSource(const std::vector<fs::path>& paths) {
    for (const fs::path& path : paths) uris_.push_back(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    uris_.push_back(nullptr);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window_), 100, 100);
    gtk_window_move(GTK_WINDOW(window_), kX, kY);
    GtkWidget* handle = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(handle), gtk_label_new("files"));
    gtk_container_add(GTK_CONTAINER(window_), handle);
    GtkTargetEntry list{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(handle, GDK_BUTTON1_MASK, &list, 1, GDK_ACTION_COPY);
    g_signal_connect(handle, "drag-data-get",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer uris) {
                       gtk_selection_data_set_uris(data, static_cast<gchar**>(uris));
                     }),
                     uris_.data());
    gtk_widget_show_all(window_);
    pump_until([&] { return gtk_widget_get_mapped(window_); }, 5s);
    pump_until([] { return false; }, 300ms);
  }
  ~DragSource() {
    gtk_widget_destroy(window_);
    for (gchar* uri : uris_) g_free(uri);
  }
  DragSource(const DragSource&) = delete;
  DragSource& operator=(const DragSource&) = delete;

  // Drags from this window to (x, y) with the pointer and lets go there,
  // moving a little on the way in so the page sees the drag over it.
  bool drop_at(int x, int y) {
    auto at = [](int v) { return std::to_string(v); };
    std::vector<std::string> args{"xdotool", "mousemove", at(kX + 50), at(kY + 50), "mousedown", "1",  "sleep",
                                  "0.2",     "mousemove", at(kX + 30), at(kY + 70), "sleep",     "0.1"};
    for (int step = 0; step < 4; ++step) {
      for (const std::string& a :
           {std::string("mousemove"), at(x + 8 * step), at(y + 6 * step), std::string("sleep"), std::string("0.3")})
        args.push_back(a);
    }
    for (const char* a : {"mouseup", "1"}) args.emplace_back(a);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    if (!g_spawn_async(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                       nullptr, nullptr, &pid, nullptr))
      return false;
    bool ended = false;
    g_child_watch_add(
        pid,
        [](GPid child, gint, gpointer done) {
          g_spawn_close_pid(child);
          *static_cast<bool*>(done) = true;
        },
        &ended);
    return pump_until([&] { return ended; }, 20s);
  }

 private:
  static constexpr int kX = 1480, kY = 20;
  GtkWidget* window_ = nullptr;
  std::vector<gchar*> uris_;
};

// Signed in, one Revit connected, the own library open with its tour declined.
class LibraryUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(fakes_.post_json("/__control/library/seed", R"({"files": 4})").status, 200);
    ASSERT_TRUE(driver_.ready()) << driver_.log();
    ASSERT_TRUE(driver_.sign_in()) << driver_.log();
    ASSERT_TRUE(eventually([] { return vd::test::port_accepts(8080); })) << driver_.log();
    ASSERT_EQ(addins_.connect("revit", 8080)["event"], "connected");
    ASSERT_TRUE(eventually([&] {
      return page_value(driver_, "window.__HOST__.invoke('get_revit_instances').then(l => l.length === 1)") == true;
    })) << driver_.log();

    ASSERT_EQ("", click_css(driver_, "[data-test=sidebar-libraries]"));
    ASSERT_EQ("", click_css(driver_, std::string("library-card[data-library-id=") + kLibrary + "]"));
    ASSERT_FALSE(driver_.find("[data-test=library-name]").empty()) << page_value(driver_, "location.href");
    const std::string decline_tour = "app-library-tour dialog[open] [data-test=tour-cancel]";
    if (eventually([&] { return page_value(driver_, "!!document.querySelector('" + decline_tour + "')") == true; },
                   10s)) {
      vd::test::settle_page(driver_);
      ASSERT_EQ("", click_css(driver_, decline_tour));
    }
    // The button is free once the page knows the library and Revit.
    ASSERT_TRUE(eventually([&] {
      return page_value(driver_,
                        "(() => { const b = document.querySelector('[data-test=upload-button]');"
                        " return !!b && !b.disabled; })()") == true;
    })) << page_value(driver_, "document.querySelector('app-upload-button')?.outerHTML ?? 'no upload button'");

    // The three stages in order, as the panel names them while the job runs.
    driver_.execute(R"JS(
      window.__steps = [];
      const note = () => {
        const step = document.querySelector('[data-test=upload-step]')?.textContent.trim();
        if (step && window.__steps.at(-1) !== step) window.__steps.push(step);
      };
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
      note();
      return true;
    )JS");
    root_ = driver_.home() / "to-upload";
    paths_ = write_upload_files(root_);
  }

  // Waits for the job's report and checks the job, the blobs and the report.
  void expect_job_reported() {
    const std::string title = "document.querySelector('[data-test=upload-panel-title]')?.textContent.trim() ?? ''";
    // Four files in the library: the type catalog is read with its family.
    EXPECT_TRUE(eventually([&] { return page_value(driver_, title) == "4 files uploaded"; }, 40s))
        << page_value(driver_, title) << "\n"
        << page_value(driver_,
                      "document.querySelector('library-upload-progress-modal, app-upload-panel, upload-report')"
                      "?.closest('[data-test]')?.textContent ?? document.body.textContent.slice(0, 3000)");
    vd::test::save_screenshot(driver_, "library-upload-report");
    const json steps = page_value(driver_, "window.__steps");
    // A stage that passes between two looks is not seen; what was seen is in order and ends indexing.
    ASSERT_TRUE(steps.is_array() && !steps.empty()) << steps;
    EXPECT_EQ(steps.back(), "STEP 3/3 \u22C5 INDEX") << steps;
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end())) << steps;
    EXPECT_EQ(page_value(driver_, "!!document.querySelector('[data-test=report-failed-title]')"), false);

    // The job on the service is complete, each file's blob exactly the file.
    json jobs = json::parse(fakes_.get("/__control/library/upload/jobs").body);
    ASSERT_EQ(jobs.size(), 1u) << jobs;
    EXPECT_EQ(jobs[0]["library_id"], kLibrary);
    EXPECT_TRUE(eventually([&] {
      return json::parse(fakes_.get("/__control/library/upload/jobs").body)[0]["state"] == "complete";
    })) << fakes_.get("/__control/library/upload/jobs").body;
    std::map<std::string, std::string> blobs;
    for (const json& file : jobs[0]["files"]) {
      const std::string blob = file["blob"];
      const vd::test::HttpReply stored = fakes_.get("/__control/blob-store/blob?name=" + blob);
      EXPECT_EQ(stored.status, 200) << blob;
      blobs[file["file_name"]] = stored.body;
    }
    ASSERT_EQ(blobs.size(), paths_.size()) << jobs;
    for (const std::string& path : paths_) {
      const std::string name = fs::path(path).filename();
      ASSERT_TRUE(blobs.count(name)) << name;
      EXPECT_TRUE(blobs[name] == read_bytes(root_ / path)) << name << " differs from its blob";
    }
    // The families went to the add-in, read from the program's copy.
    json enqueued = addins_.wait_for(SimulatedAddins::request("revit", "enqueue_rfa_files"), 1s);
    EXPECT_NE(enqueued["payload"].dump().find("Door.rfa"), std::string::npos) << enqueued;
  }

  FakeServices fakes_{4510};
  WebDriver driver_{{.temp_prefix = "vd-library-upload", .fake_browser = true}};
  SimulatedAddins addins_;
  fs::path root_;
  std::vector<std::string> paths_;
};

TEST_F(LibraryUpload, PickedFilesRunThroughTheThreeStagesToTheReportAndTheBlobsAreTheFiles) {
  // The driver answers the files input's chooser with the paths given (the
  // window's own chooser is the host's and not for a script to answer).
  const std::string input = driver_.find("[data-test=upload-file-picker]");
  ASSERT_FALSE(input.empty());
  std::string text;
  for (const std::string& path : paths_) text += (text.empty() ? "" : "\n") + (root_ / path).string();
  Reply sent = driver_.command("POST", "/element/" + input + "/value", {{"text", text}});
  ASSERT_EQ(sent.status, 200) << sent.text;
  expect_job_reported();
  // The picker is cleared: the same files can be chosen again.
  EXPECT_EQ(page_value(driver_, "document.querySelector('[data-test=upload-file-picker]').files.length"), 0);
}

// WebKitGTK hands a page no files from a drop on itself; the drop zone's
// folder input under the pointer takes the folder, every file below it with
// its path.
TEST_F(LibraryUpload, AFolderDroppedOnTheWindowRunsToTheReportAndTheBlobsAreTheFiles) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  const auto windows = vd::test::visible_windows("main");
  ASSERT_EQ(windows.size(), 1u);
  const vd::test::CommandResult where =
      vd::test::run_command({"xdotool", "getwindowgeometry", "--shell", windows[0].id});
  ASSERT_EQ(where.exit_code, 0) << where.output;
  std::map<std::string, int> geometry;
  std::istringstream lines(where.output);
  for (std::string line; std::getline(lines, line);)
    if (const auto eq = line.find('='); eq != std::string::npos)
      geometry[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
  driver_.execute(R"JS(
    window.__dropZone = [];
    new MutationObserver(() => {
      const shown = !!document.querySelector('[data-test=upload-drop-zone]');
      if (window.__dropZone.at(-1) !== shown) window.__dropZone.push(shown);
    }).observe(document.body, { subtree: true, childList: true });
    return true;
  )JS");

  DragSource source({root_ / "Doors"});
  ASSERT_TRUE(source.drop_at(geometry["X"] + geometry["WIDTH"] / 2, geometry["Y"] + geometry["HEIGHT"] / 2));
  // The zone showed while the files were over the window.
  EXPECT_EQ(page_value(driver_, "window.__dropZone[0]"), true) << page_value(driver_, "window.__dropZone");
  expect_job_reported();
  EXPECT_EQ(page_value(driver_, "!!document.querySelector('[data-test=upload-drop-zone]')"), false);
}

}  // namespace
