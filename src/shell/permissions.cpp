#include "shell/permissions.hpp"

#include <algorithm>
#include <map>

namespace vd::shell {
namespace {

struct Namespace {
  const char* name;
  std::vector<const char*> commands;
};

const std::vector<Namespace>& namespaces() {
  static const std::vector<Namespace> list = {
      {"app", {"name", "version", "shell_version"}},
      {"dialog", {"open"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"fs", {"exists", "read_file"}},
      {"http", {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
        "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
        "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
        "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
      {"opener", {"open_path"}},
      {"os", {"locale", "os_type", "version"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_closable", "is_decorated",
        "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "minimize",
        "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor",
        "set_focus", "start_dragging", "theme", "title", "toggle_maximize"}},
  };
  return list;
}

const std::map<std::string, Permission, std::less<>>& table() {
  static const auto t = [] {
    std::map<std::string, Permission, std::less<>> m;
    for (const auto& ns : namespaces())
      for (const char* cmd : ns.commands) m[std::string("plugin:") + ns.name + "|" + cmd] = {};
    m["plugin:opener|open_path"].scope = {{"path", "**"}};
    for (const char* cmd : {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"})
      m[std::string("plugin:http|") + cmd].scope = {{"url", "https://**/"}, {"url", "http://**/"}};
    return m;
  }();
  return t;
}

bool glob_at(std::string_view p, std::string_view t) {
  while (!p.empty()) {
    if (p.substr(0, 2) == "**") {
      p.remove_prefix(2);
      for (size_t i = 0; i <= t.size(); ++i)
        if (glob_at(p, t.substr(i))) return true;
      return false;
    }
    if (p.front() == '*') {
      p.remove_prefix(1);
      for (size_t i = 0; i <= t.size(); ++i) {
        if (glob_at(p, t.substr(i))) return true;
        if (i < t.size() && t[i] == '/') return false;
      }
      return false;
    }
    if (t.empty() || (p.front() != '?' && p.front() != t.front())) return false;
    if (p.front() == '?' && t.front() == '/') return false;
    p.remove_prefix(1);
    t.remove_prefix(1);
  }
  return t.empty();
}

}  // namespace

const std::vector<std::string>& permitted_windows() {
  static const std::vector<std::string> labels = {"main", "splash", "updater"};
  return labels;
}

const std::vector<std::string>& access_list() {
  static const auto names = [] {
    std::vector<std::string> v;
    for (const auto& [name, _] : table()) v.push_back(name);
    return v;
  }();
  return names;
}

std::optional<Permission> check_permission(std::string_view command, std::string_view window_label) {
  const auto& windows = permitted_windows();
  if (std::find(windows.begin(), windows.end(), window_label) == windows.end()) return std::nullopt;
  auto it = table().find(command);
  if (it == table().end()) return std::nullopt;
  return it->second;
}

bool glob_match(std::string_view pattern, std::string_view text) { return glob_at(pattern, text); }

bool scope_allows(const Permission& permission, std::string_view value) {
  if (permission.scope.empty()) return true;
  for (const auto& s : permission.scope) {
    if (glob_match(s.pattern, value)) return true;
    // A URL pattern that names a site ("https://**/") covers every address
    // under it: compare the scheme and authority with the pattern as well.
    if (s.kind == "url") {
      auto scheme_end = value.find("://");
      if (scheme_end == std::string_view::npos) continue;
      auto path_start = value.find_first_of("/?#", scheme_end + 3);
      std::string site(value.substr(0, path_start));
      site += '/';
      if (glob_match(s.pattern, site)) return true;
    }
  }
  return false;
}

}  // namespace vd::shell
