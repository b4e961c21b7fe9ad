#pragma once
#include <filesystem>
#include <string>

#include "utils/result.hpp"

namespace vd::shell {

// Largest file a page may read back through the bridge.
inline constexpr std::uintmax_t kMaxReadBytes = 256u << 20;

// Whether `path` lies inside `folder` once both are resolved (symbolic
// links followed), so "..", links and absolute paths cannot leave it.
bool path_is_inside(const std::string& path, const std::string& folder);

// Reads a file that must still resolve to `resolved` (no symbolic link at
// its last step), at most kMaxReadBytes.
Result<std::string> read_resolved_file(const std::filesystem::path& resolved);

}  // namespace vd::shell
