/*
 * Decides whether a page call may go ahead, in two steps. AccessList::check looks at the window
 * and the command and hands back the command's Permission, and scope_allows then tests the call's
 * path or URL against the globs in that Permission. Both glob_match and scope_allows end in
 * glob_at, which works on views and copies no text.
 */
#include "shell/permissions.hpp"

#include <algorithm>

namespace vd::shell {
namespace {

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

AccessList::AccessList(std::vector<std::string> windows, std::map<std::string, Permission, std::less<>> entries)
    : windows_(std::move(windows)), entries_(std::move(entries)) {}

std::vector<std::string> AccessList::names() const {
  std::vector<std::string> v;
  for (const auto& [name, _] : entries_) v.push_back(name);
  return v;
}

std::optional<Permission> AccessList::check(std::string_view command, std::string_view window_label) const {
  if (std::find(windows_.begin(), windows_.end(), window_label) == windows_.end()) return std::nullopt;
  auto it = entries_.find(command);
  if (it == entries_.end()) return std::nullopt;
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
