#pragma once
#include <filesystem>

namespace vd {

// The program file this process was started from. Read once, at the first
// call (made early in main): after an update has replaced the file, the
// kernel's own link names the old, deleted file.
const std::filesystem::path& program_path();

}  // namespace vd
