/*
 * Keeps the downloads folder setting in two places, memory and a JSON file, and moves it between
 * them. Loading and reading go through one internal reader that says why a read failed, so that
 * loading can decide whether the file may be replaced by defaults. Saving turns the settings into
 * text first and then swaps the file in one step. The get and set coroutines share the state's
 * mutex, and a set changes memory before it tries the file.
 */
#include "app_settings/app_settings.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "utils/atomic_file.hpp"
#include "utils/strict_json.hpp"

namespace vd {

namespace {

constexpr const char* kKey = "downloads_directory";

// Finer than the error texts callers see: loading rewrites a missing or invalid file but leaves an
// unreadable one alone, so these cases must stay apart.
enum class ReadFailure { none, missing, unreadable, invalid };

struct SettingsRead {
  ReadFailure failure = ReadFailure::none;
  AppSettings settings;
};

SettingsRead read_settings_detailed(const std::filesystem::path& file) {
  FileRead raw = read_whole_file(file);
  if (raw.status == FileReadStatus::missing) return {ReadFailure::missing, {}};
  if (raw.status == FileReadStatus::io_error) return {ReadFailure::unreadable, {}};
  // The file must be text; bytes that are not UTF-8 make it invalid content.
  if (!g_utf8_validate(raw.bytes.data(), static_cast<gssize>(raw.bytes.size()), nullptr))
    return {ReadFailure::invalid, {}};
  // Only a repeated downloads folder is ambiguous; a repeat of a key this
  // program ignores must not cost the user the folder they chose.
  auto doc = parse_json_with_unique_keys(raw.bytes, {kKey});
  if (!doc || !doc->is_object()) return {ReadFailure::invalid, {}};
  auto it = doc->find(kKey);
  // A value of another type, such as {"downloads_directory": 5}, counts as invalid content. An
  // empty string passes and gives an empty path.
  if (it == doc->end() || !it->is_string()) return {ReadFailure::invalid, {}};
  return {ReadFailure::none, AppSettings{std::filesystem::path(it->get<std::string>())}};
}

// Step 4 onwards of set_downloads_directory, shared by both overloads.
Result<void> save_to_folder(const Result<std::filesystem::path>& data_folder, const AppSettings& settings) {
  if (!data_folder) return err("Failed to get app directory");
  return save_app_settings(settings_file_path(*data_folder), settings);
}

boost::asio::awaitable<Result<void>> set_downloads_directory_impl(AppSettingsState& state,
                                                                  const std::filesystem::path* data_folder,
                                                                  const std::filesystem::path& path) {
  // Held until the coroutine ends, so two sets cannot interleave and leave the file with one
  // folder and memory with the other.
  auto guard = co_await state.mutex.async_lock();

  struct stat st {};
  // Errors other than ENOENT, such as a path component that is not a directory, return here before
  // memory or the file changes. The mode is not looked at, so a path to a regular file is
  // accepted.
  if (::stat(path.c_str(), &st) != 0 && errno != ENOENT) co_return err(os_error_text(errno));

  state.settings.downloads_directory = path;

  // A null pointer means the caller gave no folder. It is resolved here, after the store, so a
  // failed lookup is reported with the new value already in memory.
  Result<std::filesystem::path> folder = data_folder ? Result<std::filesystem::path>(*data_folder) : app_data_dir();
  Result<void> saved = save_to_folder(folder, state.settings);
  co_return saved;
}

}  // namespace

AppSettings default_app_settings() {
  if (const char* dl = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dl && *dl) {
    return {std::filesystem::path(dl)};
  }
  const char* home = std::getenv("HOME");
  // Only a home that is valid text is taken; otherwise "~" stands for it.
  if (!home || !*home || !g_utf8_validate(home, -1, nullptr)) home = "~";
  // With HOME=/home/u this gives /home/u/Downloads. Without a usable HOME it is the literal
  // "~/Downloads", since std::filesystem does not expand the tilde.
  return {std::filesystem::path(home) / "Downloads"};
}

Result<std::filesystem::path> settings_file_path() {
  auto folder = app_data_dir();
  if (!folder) return err("Failed to get app directory");
  return settings_file_path(*folder);
}

std::filesystem::path settings_file_path(const std::filesystem::path& data_folder) {
  return data_folder / kSettingsFileName;
}

Result<AppSettings> read_app_settings(const std::filesystem::path& file) {
  SettingsRead read = read_settings_detailed(file);
  switch (read.failure) {
    case ReadFailure::none:
      return std::move(read.settings);
    case ReadFailure::missing:
    case ReadFailure::unreadable:
      return err("Failed to read settings file");
    case ReadFailure::invalid:
      break;
  }
  return err("Failed to parse app settings");
}

Result<std::string> serialize_app_settings(const AppSettings& settings) {
  try {
    nlohmann::json doc = nlohmann::json::object();
    // Any bytes are accepted at this point; the encoding is checked when the document is dumped.
    doc[kKey] = settings.downloads_directory.native();
    // Throws on a path that is not UTF-8: such a path cannot be written as JSON text.
    return doc.dump(2);
  } catch (const std::exception&) {
    return err("Failed to serialize settings");
  }
}

Result<void> save_app_settings(const std::filesystem::path& file, const AppSettings& settings) {
  auto text = serialize_app_settings(settings);
  // Returning before the write leaves the existing file untouched when the path cannot be put into
  // JSON.
  if (!text) return err(text.error());
  if (!write_file_atomically(file, *text)) return err("Failed to write settings file");
  return {};
}

AppSettings load_app_settings(const std::filesystem::path& data_folder) {
  const auto file = settings_file_path(data_folder);
  SettingsRead read = read_settings_detailed(file);
  if (read.failure == ReadFailure::none) return std::move(read.settings);
  AppSettings defaults = default_app_settings();
  // An unreadable file may hold a good setting behind a passing fault: keep it.
  // A missing folder makes the write fail; the folder is never created here.
  if (read.failure != ReadFailure::unreadable) (void)save_app_settings(file, defaults);
  return defaults;
}

AppSettings load_app_settings() {
  auto folder = app_data_dir();
  // Without a data folder there is nothing to read or write, so the defaults live in memory only.
  if (!folder) return default_app_settings();
  return load_app_settings(*folder);
}

Result<std::string> path_to_utf8(const std::filesystem::path& path) {
  const std::string& s = path.native();
  // The explicit length makes GLib reject an embedded NUL byte too, instead of stopping at it.
  if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr))
    return err("path contains invalid UTF-8 characters");
  return s;
}

boost::asio::awaitable<Result<std::string>> get_downloads_directory(AppSettingsState& state) {
  // Copied out under the lock, which the inner block releases before the text check runs.
  std::filesystem::path dir;
  {
    auto guard = co_await state.mutex.async_lock();
    dir = state.settings.downloads_directory;
  }
  co_return path_to_utf8(dir);
}

boost::asio::awaitable<Result<void>> set_downloads_directory(AppSettingsState& state,
                                                             const std::filesystem::path& data_folder,
                                                             std::filesystem::path path) {
  // The callee keeps a pointer to the caller's folder, so that object must outlive the awaited
  // operation; the new path lives in this coroutine's own frame.
  auto r = co_await set_downloads_directory_impl(state, &data_folder, path);
  co_return r;
}

boost::asio::awaitable<Result<void>> set_downloads_directory(AppSettingsState& state, std::filesystem::path path) {
  auto r = co_await set_downloads_directory_impl(state, nullptr, path);
  co_return r;
}

}  // namespace vd
