// "plugin:os|*": the operating system and the user's language.
#include "shell/plugins/os.hpp"

#include <glib.h>

#include "shell/plugins/plugin.hpp"
#include "utils/glib_ptr.hpp"

namespace vd::shell {

std::string system_locale() {
  const gchar* const* names = g_get_language_names();
  // The list is in order of preference, so only the first name counts.
  std::string name = names && names[0] ? names[0] : "C";
  // Cuts the codeset and modifier: "de_DE.UTF-8" becomes "de_DE", which the loop below turns into
  // "de-DE".
  if (auto dot = name.find_first_of(".@"); dot != std::string::npos) name.resize(dot);
  // Tested after the cut so that "C.UTF-8" is caught too; the C locale names no language a page
  // could use.
  if (name == "C" || name == "POSIX" || name.empty()) return "en-US";
  for (char& c : name)
    if (c == '_') c = '-';
  return name;
}

std::string os_version() {
  GCharPtr v(g_get_os_info(G_OS_INFO_KEY_VERSION_ID));
  return v ? v.get() : "";
}

const PluginCommands& os_plugin() {
  static const PluginCommands commands = {
      {"locale", [](PluginCall&, ReplyFn reply) { reply(Reply::success(system_locale())); }},
      {"os_type", [](PluginCall&, ReplyFn reply) { reply(Reply::success("linux")); }},
      {"version", [](PluginCall&, ReplyFn reply) { reply(Reply::success(os_version())); }},
  };
  return commands;
}

}  // namespace vd::shell
