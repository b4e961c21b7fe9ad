#pragma once
// Which host commands ("plugin:<namespace>|<command>") each window may call,
// with the scope values that restrict some of them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd::shell {

struct ScopeValue {
  std::string kind;     // "path" or "url"
  std::string pattern;  // glob
};

struct Permission {
  std::vector<ScopeValue> scope;  // empty: unscoped
};

// The windows the program creates; every entry of the list allows these.
const std::vector<std::string>& permitted_windows();

// All entries of the access list, "plugin:ns|cmd" names.
const std::vector<std::string>& access_list();

// Allowed (with the command's scope) or refused (nullopt).
std::optional<Permission> check_permission(std::string_view command, std::string_view window_label);

// Glob where "**" matches any sequence including separators and "*" any
// sequence without "/".
bool glob_match(std::string_view pattern, std::string_view text);

// Whether a path or URL argument is inside the scope. An unscoped
// permission admits everything.
bool scope_allows(const Permission& permission, std::string_view value);

}  // namespace vd::shell
