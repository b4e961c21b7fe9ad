/*
 * Builds the list of plugin commands that the program's windows may call. A constant table of
 * namespaces and command names is flattened into a map of keys such as "plugin:fs|exists", each
 * starting with an empty permission. The keys for opening paths and for HTTP then receive their
 * scopes, and the map is moved into the shell's AccessList together with the window labels.
 */
#include "app/access_list.hpp"

#include <vector>

#include "config/windows.hpp"

namespace vd {
namespace {

// One row of the table. The pointers refer to string literals, which last for the whole process,
// so nothing here owns text.
struct Namespace {
  const char* name;
  std::vector<const char*> commands;
};

// The table is built on the first call and kept, so the returned reference stays valid for later
// callers. A command absent from it gets no key, unless the scope lines in program_access_list
// name it.
const std::vector<Namespace>& namespaces() {
  static const std::vector<Namespace> list = {
      {"app", {"name", "version", "shell_version"}},
      {"dialog", {"open"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"fs", {"exists", "read_file"}},
      {"http", {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"opener", {"open_path"}},
      {"os", {"locale", "os_type", "version"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"available_monitors",
        "close",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "set_focus",
        "start_dragging",
        "theme",
        "title",
        "toggle_maximize"}},
  };
  return list;
}

}  // namespace

shell::AccessList program_access_list() {
  // The transparent comparator std::less<> permits lookups by string_view without building a
  // std::string.
  std::map<std::string, shell::Permission, std::less<>> m;
  for (const auto& ns : namespaces())
    for (const char* cmd : ns.commands) m[std::string("plugin:") + ns.name + "|" + cmd] = {};
  // Scopes are set after the loop above, which assigns an empty permission to every key and would
  // wipe them if it ran later.
  m["plugin:opener|open_path"].scope = {{"path", "**"}};
  // operator[] inserts missing keys, so a name listed here but not in the table would become an
  // entry too. Keep these four in step with the "http" row.
  for (const char* cmd : {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"})
    m[std::string("plugin:http|") + cmd].scope = {{"url", "https://**/"}, {"url", "http://**/"}};
  return shell::AccessList(window_labels(), std::move(m));
}

}  // namespace vd
