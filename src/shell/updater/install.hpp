#pragma once
// Installs a downloaded update package, which is the new executable itself.
//
// A package is trusted only when its minisign signature (see minisign.hpp)
// verifies with the configured public key AND its signed trusted comment
// names the version the manifest offers, as the token pair "version <v>"
// anywhere in the comment:
//   minisign -S -s release.key -m design-app -t "version 1.4.2"
// Without that binding, any package we ever signed could be offered again as
// a newer version (a downgrade to a release with known faults).
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "utils/result.hpp"

namespace vd::updater {

// The largest package we download or install. Today's executable is a few
// tens of MiB; 512 MiB leaves ample room to grow, while a hostile server can
// cost us at most that much disk beside the program and a few seconds of
// hashing before the package is refused.
inline constexpr std::uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;

// Where the package of the running process is downloaded to: a hidden file
// beside the program (so that installing it is a rename on one file system)
// named after this process, ".design-app-update-<pid>".
std::filesystem::path package_download_path(const std::filesystem::path& program_dir);

// Checks that the signed trusted comment names exactly `version`. Errors:
// "the package signature names no version", "the package signature names
// more than one version", "the package is signed for version A, not B".
Result<void> check_signed_version(std::string_view trusted_comment, std::string_view version);

// Everything about a signature that needs no package: it parses, it was
// made with the trusted key, its trusted comment is authentic and names
// `version`. Cheap, so it runs before a single package byte is fetched.
Result<void> check_signature(std::string_view signature_text, std::string_view pubkey, std::string_view version);

// Verifies downloaded_file against signature_text with pubkey and `version`
// (check_signature, then the package bytes), and only then replaces
// target_executable atomically: the package is copied to a temporary file
// beside the target, checked again there (so the installed bytes are the
// verified bytes even if the download is changed meanwhile), made mode 0755,
// synced and renamed over the target. A package larger than
// kMaxPackageBytes is refused unread. A symlinked target is resolved so that
// the real file is replaced. On any failure the old executable is left
// untouched and the temporary file is removed.
Result<void> install_package(const std::filesystem::path& downloaded_file, std::string_view signature_text,
                             std::string_view pubkey, std::string_view version,
                             const std::filesystem::path& target_executable);

// Removes what a killed download or install left in program_dir: the files
// ".design-app-update-<pid>" and ".design-app-install-<pid>-XXXXXX" of
// processes that no longer run. Files of running processes (this one
// included), other names, links and folders are left alone, and no link is
// followed. Best effort: failures are ignored.
void remove_stale_update_files(const std::filesystem::path& program_dir);

}  // namespace vd::updater
