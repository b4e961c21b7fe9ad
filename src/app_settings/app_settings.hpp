#pragma once
// The user's persistent native setting (the downloads folder), kept in
// "settings.json" in the application's local data folder and held in memory by
// AppSettingsState for the life of the process.
#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <filesystem>
#include <string>

#include "config/identity.hpp"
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

constexpr const char* kSettingsFileName = "settings.json";

AppSettings default_app_settings();

// "settings.json" in the local data folder, or "Failed to get app directory".
Result<std::filesystem::path> settings_file_path();
std::filesystem::path settings_file_path(const std::filesystem::path& data_folder);

// The settings in `file`, or "Failed to read settings file" / "Failed to
// parse app settings".
Result<AppSettings> read_app_settings(const std::filesystem::path& file);
// Replaces `file` with the settings, or "Failed to serialize settings" /
// "Failed to write settings file". The old file survives any failure.
Result<void> save_app_settings(const std::filesystem::path& file, const AppSettings& settings);
// The exact bytes save_app_settings writes, or "Failed to serialize settings".
Result<std::string> serialize_app_settings(const AppSettings& settings);

// Never fails and never waits on what sits at the path. A missing or invalid
// file yields the defaults, which are then written back when the folder
// exists. A file that exists but cannot be read (access denied, I/O error, a
// folder, FIFO or device in its place) yields the defaults in memory only: it
// is left alone so that a passing fault does not destroy the user's setting.
// Blocking: start-up runs it on the blocking pool.
AppSettings load_app_settings(const std::filesystem::path& data_folder);
AppSettings load_app_settings();

// Text form of a path for the web side, or an error when it is not UTF-8.
Result<std::string> path_to_utf8(const std::filesystem::path& path);

// The arguments of the command `set_downloads_directory`.
struct SetDownloadsDirectoryRequest {
  std::filesystem::path path;
};
BOOST_DESCRIBE_STRUCT(SetDownloadsDirectoryRequest, (), (path))

// Command bodies.
boost::asio::awaitable<Result<std::string>> get_downloads_directory(AppSettingsState& state);
// Holds the state's lock across the existence check, the store and the save,
// so a download starting meanwhile waits and then sees the new folder. A path
// that does not exist is stored. The in-memory value changes even when the
// save fails; the file then keeps the old one.
boost::asio::awaitable<Result<void>> set_downloads_directory(AppSettingsState& state,
                                                             const std::filesystem::path& data_folder,
                                                             std::filesystem::path path);
// Same, resolving the local data folder after the store.
boost::asio::awaitable<Result<void>> set_downloads_directory(AppSettingsState& state, std::filesystem::path path);

}  // namespace vd
