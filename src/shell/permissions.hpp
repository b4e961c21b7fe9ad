#pragma once
// Checks of page calls to the shell's facilities ("plugin:<namespace>|<command>")
// against an access list, and the scopes that restrict some of them.
#include <map>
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

// Which commands each window may call. Every entry is allowed on every
// listed window; anything else is refused.
class AccessList {
 public:
  AccessList() = default;
  AccessList(std::vector<std::string> windows, std::map<std::string, Permission, std::less<>> entries);

  // Allowed (with the command's scope) or refused (nullopt).
  std::optional<Permission> check(std::string_view command, std::string_view window_label) const;
  // All entries, "plugin:ns|cmd" names, sorted.
  std::vector<std::string> names() const;

 private:
  std::vector<std::string> windows_;
  std::map<std::string, Permission, std::less<>> entries_;
};

// Glob where "**" matches any sequence including separators and "*" any
// sequence without "/".
bool glob_match(std::string_view pattern, std::string_view text);

// Whether a path or URL argument is inside the scope. An unscoped
// permission admits everything.
bool scope_allows(const Permission& permission, std::string_view value);

}  // namespace vd::shell
