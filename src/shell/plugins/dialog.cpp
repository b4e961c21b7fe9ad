// "plugin:dialog|open": the system's file or folder chooser, modal to the
// calling window. Resolves with the chosen path, or null when cancelled.
#include <gtk/gtk.h>
#include <boost/describe/class.hpp>

#include <optional>
#include <string>
#include <vector>

#include "shell/gtk_shell.hpp"
#include "shell/plugins/plugin.hpp"
#include "utils/glib_ptr.hpp"

namespace vd::shell {

using nlohmann::json;

namespace {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};
BOOST_DESCRIBE_STRUCT(FileFilter, (), (name, extensions))

struct OpenArgs {
  std::optional<bool> directory;  // none: a file
  std::optional<std::string> title;
  std::optional<std::vector<FileFilter>> filters;
  std::optional<std::string> default_path;
};
BOOST_DESCRIBE_STRUCT(OpenArgs, (), (directory, title, filters, default_path))

// "*.<extension>" matching the extension's letters in either case: GTK
// compares patterns case by case on Linux, yet a model copied from Windows
// as "Tower.RVT" is as much a Revit model as "Tower.rvt".
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (const char ch : extension) {
    const char lower = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    if (lower >= 'a' && lower <= 'z') {
      pattern += {'[', lower, static_cast<char>(lower - 'a' + 'A'), ']'};
    } else {
      pattern += ch;
    }
  }
  return pattern;
}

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

void open(PluginCall& c, const OpenArgs& args, ReplyFn reply) {
  const bool directory = args.directory.value_or(false);
  std::string title = args.title.value_or("");
  if (title.empty()) title = directory ? "Select folder" : "Open file";
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), c.shell.gtk_window(c.window),
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  for (const FileFilter& f : args.filters.value_or(std::vector<FileFilter>{})) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& extension : f.extensions)
      gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  }
  if (args.default_path && !args.default_path->empty())
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), args.default_path->c_str());
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), new ReplyFn(std::move(reply)));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

const PluginCommands& dialog_plugin() {
  static const PluginCommands commands = {{"open", with_args<OpenArgs>(open)}};
  return commands;
}

}  // namespace vd::shell
