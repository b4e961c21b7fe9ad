#pragma once
// Whole-file reading and writing for the program's own small files.
//
// Writing never edits a file in place: the bytes go to a temporary file in the
// same folder, are flushed to disk, and the temporary file is renamed over the
// target. A crash or a full disk at any moment leaves either the old content
// or the new, never an empty or half-written file.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "utils/result.hpp"
#include "utils/safe_open.hpp"

namespace vd {

enum class FileReadStatus {
  ok,
  missing,   // nothing at the path (or a parent folder is missing)
  io_error,  // something is there but could not be read (access, I/O, a folder,
             // a FIFO or a device)
};

struct FileRead {
  FileReadStatus status = FileReadStatus::ok;
  std::string bytes;  // whole content when status is ok
  std::string error;  // os_error_text of the failure otherwise
};

// Never waits on what sits at the path (see open_regular_file): anything but
// a regular file is an io_error. Symbolic links are followed.
FileRead read_whole_file(const std::filesystem::path& path);

// Replaces (or creates) `path` with exactly `bytes`. The folder must exist; it
// is never created. Errors are os_error_text of the failing step. A symbolic
// link at `path` is followed, so the file it points at is replaced.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Same, calling `before_rename` with the temporary file's path once its bytes
// are on disk and just before it replaces the target. Lets tests stop the
// process at the one moment where both files exist.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   const std::function<void(const std::filesystem::path&)>& before_rename);

// Removes what writers of `file_name` in `folder` left behind when their
// process died between creating their temporary file and renaming it: only
// names of exactly that pattern, only regular files (a link under such a
// name stays), and only when the process that made one no longer runs.
void remove_stale_temporaries(const std::filesystem::path& folder, std::string_view file_name);

// Creates `folder` (and its parents) when missing, then proves a file can be
// created in it by making and removing one. A folder that exists but cannot
// be written (a read-only file system, no permission) is an error:
// os_error_text of the failing step.
Result<void> make_writable_folder(const std::filesystem::path& folder);

}  // namespace vd
