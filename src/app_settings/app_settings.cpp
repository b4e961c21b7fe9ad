#include "app_settings/app_settings.hpp"

#include <glib.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace vd {

std::filesystem::path app_data_dir() {
  return std::filesystem::path(g_get_user_data_dir()) / kAppIdentifier;
}

AppSettings default_app_settings() {
  if (const char* dl = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dl && *dl) {
    return {std::filesystem::path(dl)};
  }
  const char* home = std::getenv("HOME");
  return {std::filesystem::path(home && *home ? home : "~") / "Downloads"};
}

Result<AppSettings> read_app_settings(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return err("Failed to read settings file");
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return err("Failed to read settings file");
  try {
    auto j = nlohmann::json::parse(ss.str());
    if (!j.is_object() || !j.contains("downloads_directory") || !j["downloads_directory"].is_string())
      return err("Failed to parse app settings");
    return AppSettings{std::filesystem::path(j["downloads_directory"].get<std::string>())};
  } catch (const std::exception&) {
    return err("Failed to parse app settings");
  }
}

AppSettings load_app_settings() {
  auto read = read_app_settings(app_data_dir() / "settings.json");
  if (read) return std::move(read).value();
  return default_app_settings();
}

Result<std::string> path_to_utf8(const std::filesystem::path& path) {
  const std::string& s = path.native();
  if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr))
    return err("path contains invalid UTF-8 characters");
  return s;
}

}  // namespace vd
