#include "project_file_paths/project_file_paths.hpp"

#include <mutex>
#include <nlohmann/json.hpp>

#include "app_settings/app_settings.hpp"
#include "utils/atomic_file.hpp"
#include "utils/strict_json.hpp"

namespace vd {

namespace {

constexpr const char* kWriteFailed = "Failed to write project file paths: ";
constexpr const char* kParseFailed = "Failed to parse project file paths";

// Held from the read to the end of the write of every update. Nothing inside
// suspends, so a blocking mutex is right here.
std::mutex g_update_mutex;

struct PathsRead {
  FileReadStatus status = FileReadStatus::ok;
  std::string io_error;       // when status is io_error
  bool valid = false;         // content parsed as a map of texts
  bool repeated_key = false;  // a map of texts but for a key given twice
  ProjectFilePaths paths;
};

// The entries of a document that is an object of texts.
std::optional<ProjectFilePaths> as_paths(const nlohmann::json& doc) {
  if (!doc.is_object()) return std::nullopt;
  ProjectFilePaths paths;
  for (const auto& [key, value] : doc.items()) {
    if (!value.is_string()) return std::nullopt;
    paths.emplace(key, value.get<std::string>());
  }
  return paths;
}

PathsRead read_detailed(const std::filesystem::path& data_folder) {
  PathsRead out;
  FileRead raw = read_whole_file(project_file_paths_path(data_folder));
  out.status = raw.status;
  if (raw.status != FileReadStatus::ok) {
    out.io_error = std::move(raw.error);
    return out;
  }
  if (auto doc = parse_strict_json(raw.bytes)) {
    if (auto paths = as_paths(*doc)) {
      out.paths = std::move(*paths);
      out.valid = true;
    }
    return out;
  }
  // A key given twice makes the file invalid, yet every entry is still there
  // to be read back: such a file must not be written away.
  auto doc = parse_json_with_unique_keys(raw.bytes, {});
  out.repeated_key = doc && as_paths(*doc).has_value();
  return out;
}

}  // namespace

Result<std::filesystem::path> project_file_paths_path() {
  auto folder = app_data_dir();
  if (!folder) return err("Failed to get app storage directory");
  return project_file_paths_path(*folder);
}

std::filesystem::path project_file_paths_path(const std::filesystem::path& data_folder) {
  return data_folder / kProjectFilePathsFileName;
}

Result<ProjectFilePaths> read_project_file_paths(const std::filesystem::path& data_folder) {
  PathsRead read = read_detailed(data_folder);
  if (read.status != FileReadStatus::ok || !read.valid) return err(kParseFailed);
  return std::move(read.paths);
}

Result<void> write_project_file_paths(const std::filesystem::path& data_folder, const ProjectFilePaths& paths) {
  std::string text;
  try {
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [key, value] : paths) doc[key] = value;
    // Throws on text that is not UTF-8.
    text = doc.dump(2);
  } catch (const std::exception& ex) {
    return err(ex.what());
  }
  auto written = write_file_atomically(project_file_paths_path(data_folder), text);
  if (!written) return err(kWriteFailed + written.error());
  return {};
}

std::optional<std::string> get_project_file_path(const std::filesystem::path& data_folder,
                                                 const std::string& project_id) {
  auto paths = read_project_file_paths(data_folder);
  if (!paths) return std::nullopt;
  auto it = paths->find(project_id);
  if (it == paths->end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> get_project_file_path(const std::string& project_id) {
  auto folder = app_data_dir();
  if (!folder) return std::nullopt;
  return get_project_file_path(*folder, project_id);
}

Result<void> set_project_file_path(const std::filesystem::path& data_folder, const std::string& project_id,
                                   const std::string& file_path) {
  std::lock_guard lock(g_update_mutex);
  PathsRead read = read_detailed(data_folder);
  // Something is there but could not be read, or holds a key twice: writing
  // now would replace its entries with this one alone.
  if (read.status == FileReadStatus::io_error) return err(kWriteFailed + read.io_error);
  if (read.repeated_key) return err(kParseFailed);
  ProjectFilePaths paths = read.valid ? std::move(read.paths) : ProjectFilePaths{};
  paths[project_id] = file_path;
  return write_project_file_paths(data_folder, paths);
}

Result<void> set_project_file_path(const std::string& project_id, const std::string& file_path) {
  auto folder = app_data_dir();
  if (!folder) return err("Failed to get app storage directory");
  return set_project_file_path(*folder, project_id, file_path);
}

}  // namespace vd
