#pragma once
// Per-project paths of the Revit files that projects were exported from, kept
// in "project_file_paths.json" in the application's local data folder. The
// file is read afresh for every operation; nothing is cached.
#include <boost/describe/class.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "utils/result.hpp"

namespace vd {

constexpr const char* kProjectFilePathsFileName = "project_file_paths.json";

using ProjectFilePaths = std::map<std::string, std::string>;

// The file in the local data folder, or "Failed to get app storage directory".
Result<std::filesystem::path> project_file_paths_path();
std::filesystem::path project_file_paths_path(const std::filesystem::path& data_folder);

// The stored map, or "Failed to parse project file paths" for a missing,
// unreadable or invalid file (a value that is not text, a key given twice).
// Anything but a regular file is unreadable, and is never waited on.
Result<ProjectFilePaths> read_project_file_paths(const std::filesystem::path& data_folder);
// Replaces the file with `paths`, or the JSON writer's error text, or "Failed
// to write project file paths: " and the system's reason. The local data
// folder is not created.
Result<void> write_project_file_paths(const std::filesystem::path& data_folder, const ProjectFilePaths& paths);

// The arguments of the commands `get_project_file_path` and
// `set_project_file_path`.
struct GetProjectFilePathRequest {
  std::string project_id;
};
BOOST_DESCRIBE_STRUCT(GetProjectFilePathRequest, (), (project_id))
struct SetProjectFilePathRequest {
  std::string project_id;
  std::string file_path;
};
BOOST_DESCRIBE_STRUCT(SetProjectFilePathRequest, (), (project_id, file_path))

// The path stored for the project, or nothing (also when the file is missing,
// unreadable or invalid).
std::optional<std::string> get_project_file_path(const std::filesystem::path& data_folder,
                                                 const std::string& project_id);
std::optional<std::string> get_project_file_path(const std::string& project_id);

// Stores `file_path` under `project_id`, keeping the other entries. Updates in
// this process run one at a time, so none writes a map lacking another's entry.
// An invalid file is replaced by one holding only the new entry. A file that
// exists but cannot be read is left alone and the update fails with "Failed to
// write project file paths: " and the system's reason; a file whose only fault
// is a key given twice is left alone too and the update fails with "Failed to
// parse project file paths". Their entries are not lost.
Result<void> set_project_file_path(const std::filesystem::path& data_folder, const std::string& project_id,
                                   const std::string& file_path);
Result<void> set_project_file_path(const std::string& project_id, const std::string& file_path);

}  // namespace vd
