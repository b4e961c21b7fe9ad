#pragma once
// Asks the release manifest for a newer version, downloads the package and
// installs it once its signature verifies.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "shell/updater/manifest.hpp"
#include "utils/http/http_client.hpp"

namespace vd::shell {

class UpdaterService {
 public:
  UpdaterService(http::HttpClient& http, std::string endpoint, std::string pubkey, std::string current_version,
                 std::chrono::milliseconds check_bound);

  // An update, no update (nullopt), or why the check failed. A host that
  // does not answer within the bound counts as a failed check.
  boost::asio::awaitable<updater::UpdateDecision> check();
  // Fetches the package of the last update found into a file beside the
  // program.
  boost::asio::awaitable<Result<void>> download();
  // Verifies the downloaded package and replaces the program file.
  Result<void> install();

  const std::string& current_version() const { return current_version_; }

 private:
  http::HttpClient& http_;
  std::string endpoint_, pubkey_, current_version_;
  std::chrono::milliseconds check_bound_;
  std::mutex mutex_;
  std::optional<updater::Update> found_;
  std::optional<std::filesystem::path> package_;
};

}  // namespace vd::shell
