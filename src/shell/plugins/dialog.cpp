// "plugin:dialog|open": the system's file or folder chooser, modal to the
// calling window. Resolves with the chosen path, or null when cancelled.
#include <gtk/gtk.h>

#include "shell/gtk_shell.hpp"
#include "shell/plugins/plugin.hpp"
#include "utils/glib_ptr.hpp"

namespace vd::shell {

using nlohmann::json;

namespace {

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<ReplyFn> reply(static_cast<ReplyFn*>(data));
  // The chooser owns itself until it answers.
  GObjectPtr<GtkNativeDialog> owned(dialog);
  json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (GCharPtr path{gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))}) result = path.get();
  }
  (*reply)(Reply::success(result));
}

void open(PluginCall& c, ReplyFn reply) {
  const json& args = c.args;
  bool directory = arg_bool(args, "directory", false);
  std::string title = arg_text(args, "title");
  if (title.empty()) title = directory ? "Select folder" : "Open file";
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), c.shell.gtk_window(c.window),
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  if (args.is_object() && args.contains("filters") && args["filters"].is_array()) {
    for (const auto& f : args["filters"]) {
      if (!f.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, arg_text(f, "name").c_str());
      if (f.contains("extensions") && f["extensions"].is_array())
        for (const auto& e : f["extensions"])
          if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
  }
  if (std::string dir = arg_text(args, "defaultPath"); !dir.empty())
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir.c_str());
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), new ReplyFn(std::move(reply)));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

const PluginCommands& dialog_plugin() {
  static const PluginCommands commands = {{"open", open}};
  return commands;
}

}  // namespace vd::shell
