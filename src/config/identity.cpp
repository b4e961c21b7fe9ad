/*
 * Joins GLib's user data folder with the application identifier, without creating or looking for
 * the result.
 */
#include "config/identity.hpp"

#include <glib.h>

namespace vd {

Result<std::filesystem::path> app_data_dir() {
  const char* base = g_get_user_data_dir();
  if (!base || !*base || !std::filesystem::path(base).is_absolute()) return err("no local data folder");
  return std::filesystem::path(base) / kAppIdentifier;
}

}  // namespace vd
