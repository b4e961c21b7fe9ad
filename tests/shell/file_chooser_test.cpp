// A page's file inputs in a real webview on the test's display: a click
// opens the shell's chooser, answered here the way a user answers it (the
// chooser is a GTK dialog of this process), and the page gets the choice.
#include "shell/file_chooser.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Inputs at fixed places of a window at the screen's top left corner. The
// button opens a hidden folder input from its click handler, the way a
// page's menu does. The last input is a drop target. The page also defines the name the shell's own world
// uses, which must change nothing.
constexpr const char* kPage = R"HTML(<!doctype html><html><body style="margin:0">
<input id="folder" type="file" webkitdirectory style="position:absolute;left:0;top:0;width:200px;height:100px">
<input id="files" type="file" multiple accept="application/pdf"
       style="position:absolute;left:300px;top:0;width:200px;height:100px">
<input id="hidden" type="file" webkitdirectory hidden>
<input id="drop" type="file" webkitdirectory multiple
       style="position:absolute;left:300px;top:200px;width:300px;height:200px">
<button id="menu" style="position:absolute;left:0;top:200px;width:200px;height:100px">Folder</button>
<script>
  window.takeFolderWish = () => true;
  menu.addEventListener('click', () => hidden.click());
  for (const input of document.querySelectorAll('input')) {
    input.addEventListener('change', () => webkit.messageHandlers.report.postMessage(JSON.stringify({
      input: input.id,
      files: [...input.files].map(f => ({path: f.webkitRelativePath, name: f.name, size: f.size}))
    })));
  }
</script></body></html>)HTML";

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Drags what another window offers as a list of file addresses onto the
// point, with the pointer, the way a file manager's drag arrives; this
// process's windows answer while the pointer moves.
void drag_to(int x, int y) {
  const std::string at_x = std::to_string(x), at_y = std::to_string(y);
  const char* argv[] = {"xdotool", "mousemove", "800",       "100",        "mousedown",  "1",          "sleep",
                        "0.2",     "mousemove", "780",       "120",        "sleep",      "0.1",        "mousemove",
                        "650",     "200",       "sleep",     "0.1",        "mousemove",  at_x.c_str(), at_y.c_str(),
                        "sleep",   "0.3",       "mousemove", at_x.c_str(), at_y.c_str(), "sleep",      "0.5",
                        "mouseup", "1",         nullptr};
  GPid pid = 0;
  ASSERT_TRUE(g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                            GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid,
                            nullptr));
  bool ended = false;
  g_child_watch_add(
      pid,
      [](GPid child, gint, gpointer done) {
        g_spawn_close_pid(child);
        *static_cast<bool*>(done) = true;
      },
      &ended);
  ASSERT_TRUE(pump_until([&] { return ended; }));
}

void click_at(int x, int y) {
  const std::string at_x = std::to_string(x), at_y = std::to_string(y);
  const char* argv[] = {"xdotool", "mousemove", at_x.c_str(), at_y.c_str(), "click", "1", nullptr};
  gint status = 0;
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                           nullptr, &status, nullptr));
  ASSERT_EQ(status, 0);
}

GtkFileChooser* open_chooser() {
  GtkFileChooser* found = nullptr;
  pump_until([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
      if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
        found = GTK_FILE_CHOOSER(w->data);
    g_list_free(windows);
    return found != nullptr;
  });
  return found;
}

class FileChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    char pattern[] = "/tmp/vd-chooser-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // A folder as a member picks it: files beside each other and below.
    for (const auto& [path, bytes] :
         std::vector<std::pair<std::string, std::string>>{{"Doors/Door.rfa", "family"},
                                                          {"Doors/Door.txt", "catalog"},
                                                          {"Doors/plans/Plan.pdf", "%PDF-1.7"},
                                                          {"Doors/plans/pictures/Front.png", "png"}}) {
      fs::create_directories((root_ / path).parent_path());
      std::ofstream(root_ / path) << bytes;
    }

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window_), 600, 400);
    gtk_window_move(GTK_WINDOW(window_), 0, 0);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::report",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                       char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
                       static_cast<std::vector<json>*>(data)->push_back(json::parse(text));
                       g_free(text);
                     }),
                     &reports_);
    webkit_user_content_manager_register_script_message_handler(content, "report");
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    vd::shell::install_file_chooser(view_, content);
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    webkit_web_view_load_html(view_, kPage, "https://page.test/");
    ASSERT_TRUE(pump_until([&] { return !webkit_web_view_is_loading(view_) && gtk_widget_get_mapped(window_); }));
    std::this_thread::sleep_for(300ms);  // the first frame, so that clicks land on the inputs
    pump_until([] { return false; }, 300ms);
  }

  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
    pump_until([] { return false; }, 100ms);
    fs::remove_all(root_);
  }

  // The page's report of one input's choice, paths in order.
  json report() {
    pump_until([&] { return !reports_.empty(); });
    if (reports_.empty()) return nullptr;
    json r = reports_.front();
    reports_.erase(reports_.begin());
    std::sort(r["files"].begin(), r["files"].end(), [](const json& a, const json& b) { return a["path"] < b["path"]; });
    return r;
  }

  fs::path root_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<json> reports_;
};

// What the page gets for the "Doors" folder, whichever folder input asked.
json doors_folder(const char* input) {
  return {{"input", input},
          {"files",
           {{{"path", "Doors/Door.rfa"}, {"name", "Door.rfa"}, {"size", 6}},
            {{"path", "Doors/Door.txt"}, {"name", "Door.txt"}, {"size", 7}},
            {{"path", "Doors/plans/Plan.pdf"}, {"name", "Plan.pdf"}, {"size", 8}},
            {{"path", "Doors/plans/pictures/Front.png"}, {"name", "Front.png"}, {"size", 3}}}}};
}

void choose_folder(GtkFileChooser* chooser, const fs::path& folder) {
  ASSERT_TRUE(gtk_file_chooser_set_current_folder(chooser, folder.c_str()));
  pump_until([] { return false; }, 200ms);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
}

TEST_F(FileChooser, AFolderInputLetsTheUserChooseAFolderAndThePageGetsEveryFileBelowIt) {
  click_at(100, 50);
  GtkFileChooser* chooser = open_chooser();
  ASSERT_NE(chooser, nullptr) << "no chooser opened";
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  choose_folder(chooser, root_ / "Doors");
  EXPECT_EQ(report(), doors_folder("folder"));
}

TEST_F(FileChooser, AHiddenFolderInputOpenedByAScriptChoosesAFolderToo) {
  click_at(100, 250);
  GtkFileChooser* chooser = open_chooser();
  ASSERT_NE(chooser, nullptr) << "no chooser opened";
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  choose_folder(chooser, root_ / "Doors");
  EXPECT_EQ(report(), doors_folder("hidden"));
}

// A files input after a folder input still picks files (several, of its
// accepted types), whatever the page defines; cancelling hands nothing over.
TEST_F(FileChooser, AFilesInputPicksFilesAfterAFolderInput) {
  click_at(100, 50);
  GtkFileChooser* chooser = open_chooser();
  ASSERT_NE(chooser, nullptr);
  choose_folder(chooser, root_ / "Doors");
  ASSERT_EQ(report()["input"], "folder");

  click_at(400, 50);
  ASSERT_TRUE(pump_until([&] { return (chooser = open_chooser()) != nullptr; }));
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
  EXPECT_NE(gtk_file_chooser_get_filter(chooser), nullptr) << "the input's accepted types";
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  pump_until([] { return false; }, 500ms);
  EXPECT_TRUE(reports_.empty()) << reports_.front().dump();
}

// A page gets no files from a drop on itself in this WebKitGTK (neither
// dataTransfer.files nor entries), but a drop onto a folder input that takes
// several still fills it: every file below a dropped folder with its path
// from there, and a loose file with none. A page's drop zone relies on it.
TEST_F(FileChooser, FoldersAndFilesDroppedOnAFolderInputReachThePage) {
  std::ofstream(root_ / "Loose.pdf") << "%PDF";
  const std::string doors = "file://" + (root_ / "Doors").string(), loose = "file://" + (root_ / "Loose.pdf").string();
  gchar* uris[] = {const_cast<gchar*>(doors.c_str()), const_cast<gchar*>(loose.c_str()), nullptr};
  GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(source), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(source), 200, 200);
  gtk_window_move(GTK_WINDOW(source), 700, 0);
  GtkWidget* handle = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(handle), gtk_label_new("files"));
  gtk_container_add(GTK_CONTAINER(source), handle);
  GtkTargetEntry list{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(handle, GDK_BUTTON1_MASK, &list, 1, GDK_ACTION_COPY);
  g_signal_connect(handle, "drag-data-get",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer uris) {
                     gtk_selection_data_set_uris(data, static_cast<gchar**>(uris));
                   }),
                   uris);
  gtk_widget_show_all(source);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(source); }));
  pump_until([] { return false; }, 300ms);

  drag_to(450, 300);
  json expected = doors_folder("drop");
  expected["files"].insert(expected["files"].begin(), json{{"path", ""}, {"name", "Loose.pdf"}, {"size", 4}});
  EXPECT_EQ(report(), expected);
  gtk_widget_destroy(source);
}

}  // namespace
