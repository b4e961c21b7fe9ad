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

namespace vd {

// The system's text for an errno value followed by its number, e.g.
// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

enum class FileReadStatus {
  ok,
  missing,   // nothing at the path (or a parent folder is missing)
  io_error,  // something is there but could not be read (access, I/O, a folder)
};

struct FileRead {
  FileReadStatus status = FileReadStatus::ok;
  std::string bytes;  // whole content when status is ok
  std::string error;  // os_error_text of the failure otherwise
};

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

}  // namespace vd
