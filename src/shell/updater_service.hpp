#pragma once
// Asks the release manifest for a newer version, downloads the package and
// installs it once its signature verifies.
//
// Whoever answers the update endpoint or hosts the package is not trusted
// with our memory, disk or time: the manifest is read up to 1 MiB and within
// the check bound; the package goes straight to disk, up to
// kMaxPackageBytes, and must keep arriving (see UpdaterOptions); and a
// package is fetched only after its signature's key and signed version have
// been checked, which needs no package bytes.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "shell/updater/install.hpp"
#include "shell/updater/manifest.hpp"
#include "utils/http/http_client.hpp"

namespace vd::shell {

// A manifest is a few hundred bytes; a megabyte leaves room for long notes.
inline constexpr std::uint64_t kMaxManifestBytes = 1024 * 1024;

// The least the package download must gain in every stall window. A stall
// limit alone misses a server that sends one byte a second; this asks for
// about 1 KiB/s, which any link that can carry an update at all exceeds.
inline constexpr std::uint64_t kMinPackageProgressBytes = 64 * 1024;

struct UpdaterOptions {
  std::uint64_t max_package_bytes = updater::kMaxPackageBytes;
  // The package download fails when, within one such window, no byte moves
  // or fewer than kMinPackageProgressBytes reach the file.
  std::chrono::milliseconds package_stall = http::kDefaultStallTimeout;
  // The file that install() replaces and beside which the package is
  // downloaded; empty means this program's own file.
  std::filesystem::path program_file{};
};

class UpdaterService {
 public:
  UpdaterService(http::HttpClient& http, std::string endpoint, std::string pubkey, std::string current_version,
                 std::chrono::milliseconds check_bound, UpdaterOptions options = {});

  // An update, no update (nullopt), or why the check failed. A host that
  // does not answer within the bound, or answers with more than
  // kMaxManifestBytes, counts as a failed check.
  boost::asio::awaitable<updater::UpdateDecision> check();
  // Fetches the package of the last update found into a file beside the
  // program (updater::package_download_path); on failure nothing is left.
  boost::asio::awaitable<Result<void>> download();
  // Verifies the downloaded package and replaces the program file. Blocking:
  // it reads the whole package twice.
  Result<void> install();

  const std::string& current_version() const { return current_version_; }

 private:
  std::filesystem::path program_file() const;
  // Streams the package to `target`; why that failed, or nothing.
  boost::asio::awaitable<std::optional<std::string>> fetch_package(std::string url, std::filesystem::path target);

  http::HttpClient& http_;
  std::string endpoint_, pubkey_, current_version_;
  std::chrono::milliseconds check_bound_;
  UpdaterOptions options_;
  std::mutex mutex_;
  std::optional<updater::Update> found_;
  std::optional<std::filesystem::path> package_;
  // A download or an install is running: both use the one package file.
  bool busy_ = false;
};

}  // namespace vd::shell
