/*
 * Finds the running executable through its /proc link and keeps the answer, an empty path if the
 * link cannot be read.
 */
#include "utils/program_path.hpp"

#include <string>

namespace vd {

const std::filesystem::path& program_path() {
  static const std::filesystem::path path = [] {
    std::error_code ec;
    std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) return std::filesystem::path{};
    const std::string deleted = " (deleted)";
    // "/opt/app (deleted)" becomes "/opt/app".
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
      exe.resize(exe.size() - deleted.size());
    return std::filesystem::path(exe);
  }();
  return path;
}

}  // namespace vd
