#include "shell/updater_service.hpp"

#include <unistd.h>

#include "shell/updater/install.hpp"
#include "utils/program_path.hpp"

namespace vd::shell {

namespace {
const std::filesystem::path& program_file() { return program_path(); }
}  // namespace

UpdaterService::UpdaterService(http::HttpClient& http, std::string endpoint, std::string pubkey,
                               std::string current_version, std::chrono::milliseconds check_bound)
    : http_(http),
      endpoint_(std::move(endpoint)),
      pubkey_(std::move(pubkey)),
      current_version_(std::move(current_version)),
      check_bound_(check_bound) {}

boost::asio::awaitable<updater::UpdateDecision> UpdaterService::check() {
  http::Request request;
  request.url = endpoint_;
  request.headers = {{"Accept", "application/json"}};
  request.timeout = check_bound_;
  auto response = co_await http_.fetch(std::move(request));
  if (!response) co_return err("update check failed: " + response.error());
  auto decision = updater::decide(static_cast<int>(response->status), response->body, current_version_);
  if (decision && decision->has_value()) {
    std::lock_guard lock(mutex_);
    found_ = **decision;
    package_.reset();
  }
  co_return decision;
}

boost::asio::awaitable<Result<void>> UpdaterService::download() {
  std::optional<updater::Update> update;
  {
    std::lock_guard lock(mutex_);
    update = found_;
  }
  if (!update) co_return err("no update to download; check first");
  auto exe = program_file();
  if (exe.empty()) co_return err("cannot find the program file");
  auto target = exe.parent_path() / (".design-app-update-" + std::to_string(::getpid()));
  http::Request request;
  request.url = update->url;
  request.body_to_file = target;
  auto response = co_await http_.fetch(std::move(request));
  if (!response) co_return err("update download failed: " + response.error());
  if (response->status < 200 || response->status > 299) {
    std::error_code ec;
    std::filesystem::remove(target, ec);
    co_return err("update download failed: status " + std::to_string(response->status));
  }
  std::lock_guard lock(mutex_);
  package_ = target;
  co_return Result<void>{};
}

Result<void> UpdaterService::install() {
  std::optional<updater::Update> update;
  std::optional<std::filesystem::path> package;
  {
    std::lock_guard lock(mutex_);
    update = found_;
    package = package_;
  }
  if (!update || !package) return err("no downloaded update to install");
  auto exe = program_file();
  auto installed = updater::install_package(*package, update->signature, pubkey_, exe);
  std::error_code ec;
  std::filesystem::remove(*package, ec);
  return installed;
}

}  // namespace vd::shell
