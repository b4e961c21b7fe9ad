#pragma once
#include <filesystem>
#include <string>

#include "utils/async_mutex.hpp"
#include "utils/result.hpp"

namespace vd {

struct AppSettings {
  std::filesystem::path downloads_directory;
};

// The loaded settings behind an asynchronous lock; the in-memory value is the
// truth, the file only its copy.
struct AppSettingsState {
  explicit AppSettingsState(AppSettings s) : settings(std::move(s)) {}
  AsyncMutex mutex;
  AppSettings settings;
};

constexpr const char* kAppIdentifier = "com.tessaloom.marketplace-app";

// The local data folder: XDG data home joined with the application identifier.
std::filesystem::path app_data_dir();

AppSettings default_app_settings();
Result<AppSettings> read_app_settings(const std::filesystem::path& file);
// Never fails: an unreadable or invalid file yields the defaults.
AppSettings load_app_settings();

// Text form of a path for the web side, or an error when it is not UTF-8.
Result<std::string> path_to_utf8(const std::filesystem::path& path);

}  // namespace vd
