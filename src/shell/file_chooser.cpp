#include "shell/file_chooser.hpp"

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "utils/glib_ptr.hpp"

namespace vd::shell {

namespace {

constexpr const char* kWorld = "vd-file-chooser";

// Runs in kWorld from document start. The capturing listener on the window
// is the first to see every click, a script's input.click() included, and
// the page cannot stop it. Asking takes the answer, so a later chooser
// that was not opened by a click (none noted) picks files.
constexpr const char* kNoteScript = R"JS((() => {
  let folder = false;
  addEventListener('click', (event) => {
    const input = event.target;
    if (input instanceof HTMLInputElement && input.type === 'file') folder = input.hasAttribute('webkitdirectory');
  }, true);
  globalThis.takeFolderWish = () => { const wish = folder; folder = false; return wish; };
})();)JS";

constexpr const char* kAskScript = "typeof takeFolderWish === 'function' && takeFolderWish()";

void on_chooser_response(GtkNativeDialog* dialog, int response, gpointer data) {
  GObjectPtr<WebKitFileChooserRequest> request(static_cast<WebKitFileChooserRequest*>(data));
  GObjectPtr<GtkNativeDialog> owned(dialog);  // the chooser owns itself until it answers
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* chosen = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = chosen; item; item = item->next) {
      paths.emplace_back(static_cast<const char*>(item->data));
      g_free(item->data);
    }
    g_slist_free(chosen);
  }
  if (paths.empty()) {
    webkit_file_chooser_request_cancel(request.get());
    return;
  }
  // For a folder input WebKit gives the page every file below the folder.
  std::vector<const gchar*> list;
  for (const std::string& path : paths) list.push_back(path.c_str());
  list.push_back(nullptr);
  webkit_file_chooser_request_select_files(request.get(), list.data());
}

void open_chooser(WebKitWebView* view, GObjectPtr<WebKitFileChooserRequest> request, bool folder) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
  const bool several = !folder && webkit_file_chooser_request_get_select_multiple(request.get());
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      folder    ? "Select Folder"
      : several ? "Select Files"
                : "Select File",
      parent, folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), several);
  if (GtkFileFilter* accepted = folder ? nullptr : webkit_file_chooser_request_get_mime_types_filter(request.get())) {
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), accepted);
    gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), accepted);
  }
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), request.release());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void on_folder_wish(GObject* source, GAsyncResult* result, gpointer data) {
  GObjectPtr<WebKitFileChooserRequest> request(static_cast<WebKitFileChooserRequest*>(data));
  GError* raw_error = nullptr;
  GObjectPtr<JSCValue> wish(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw_error));
  GErrorPtr error(raw_error);
  // A page that could not be asked (it went away) gets no chooser.
  if (!wish) {
    webkit_file_chooser_request_cancel(request.get());
    return;
  }
  open_chooser(WEBKIT_WEB_VIEW(source), std::move(request), jsc_value_to_boolean(wish.get()));
}

gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  webkit_web_view_evaluate_javascript(view, kAskScript, -1, kWorld, nullptr, nullptr, on_folder_wish,
                                      g_object_ref(request));
  return TRUE;
}

}  // namespace

void install_file_chooser(WebKitWebView* view, WebKitUserContentManager* content) {
  WebKitUserScript* script =
      webkit_user_script_new_for_world(kNoteScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
}

}  // namespace vd::shell
