#pragma once
// Installs a downloaded update package, which is the new executable itself.
#include <filesystem>
#include <string_view>

#include "utils/result.hpp"

namespace vd::updater {

// Verifies downloaded_file against signature_text (minisign, see
// minisign.hpp) with pubkey, and only then replaces target_executable
// atomically: the package is copied to a temporary file beside the target,
// checked again there (so the installed bytes are the verified bytes even if
// the download is changed meanwhile), made mode 0755, synced and renamed over
// the target. A symlinked target is resolved so that the real file is
// replaced. On any failure the old executable is left untouched and the
// temporary file is removed.
Result<void> install_package(const std::filesystem::path& downloaded_file, std::string_view signature_text,
                             std::string_view pubkey, const std::filesystem::path& target_executable);

}  // namespace vd::updater
