#include "shell/updater_service.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <memory>

#include "utils/cancellation_token.hpp"
#include "utils/program_path.hpp"

namespace vd::shell {

namespace {

constexpr const char* kBusy = "an update is already being downloaded or installed";

// Clears the busy flag however the download or install ends.
struct BusyFlag {
  std::mutex& mutex;
  bool& busy;
  ~BusyFlag() {
    std::lock_guard lock(mutex);
    busy = false;
  }
};

}  // namespace

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// The client's error texts we turn into our own (see http_client.hpp).
constexpr std::string_view kBodyTooLarge = "response body too large";
constexpr std::string_view kServerStopped = "the server stopped sending data";

std::string size_text(std::uint64_t bytes) {
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

// Watches the package file grow while it downloads. The timer and `stopped`
// are touched only on the strand.
struct ProgressWatch {
  explicit ProgressWatch(asio::strand<asio::any_io_executor> s) : strand(s), timer(s) {}
  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer timer;
  bool stopped = false;
  std::atomic<bool> too_slow{false};
};

// Gives up on the download (through `give_up`) at the end of the first
// window in which the file gained less than kMinPackageProgressBytes.
asio::awaitable<void> watch_progress(std::shared_ptr<ProgressWatch> watch, CancellationToken give_up, fs::path file,
                                     std::chrono::milliseconds window) {
  std::uintmax_t seen = 0;
  while (true) {
    watch->timer.expires_after(window);
    boost::system::error_code ec;
    co_await watch->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (watch->stopped) co_return;
    // One stat of a local file per window: too small to send to the
    // blocking pool.
    std::error_code size_ec;
    std::uintmax_t size = fs::file_size(file, size_ec);
    if (size_ec) size = 0;
    if (size < seen + kMinPackageProgressBytes) {
      watch->too_slow = true;
      give_up.cancel();
      co_return;
    }
    seen = size;
  }
}

std::shared_ptr<ProgressWatch> start_watch(const asio::any_io_executor& executor, CancellationToken give_up,
                                           fs::path file, std::chrono::milliseconds window) {
  auto watch = std::make_shared<ProgressWatch>(asio::make_strand(executor));
  asio::co_spawn(watch->strand, watch_progress(watch, std::move(give_up), std::move(file), window), asio::detached);
  return watch;
}

// Why a finished package download failed, in our words; nothing when it
// succeeded.
std::optional<std::string> download_failure(const Result<http::Response>& response, bool too_slow,
                                            const UpdaterOptions& options) {
  if (response) {
    if (response->status >= 200 && response->status <= 299) return std::nullopt;
    return "status " + std::to_string(response->status);
  }
  const std::string& e = response.error();
  // Silence is slowness too: the client's stall limit is the same window.
  if (too_slow || e.starts_with(kServerStopped))
    return "the package server is too slow (less than " + size_text(kMinPackageProgressBytes) + " in " +
           duration_text(options.package_stall) + ")";
  if (e == kBodyTooLarge) return "the package is larger than " + size_text(options.max_package_bytes);
  return e;
}

}  // namespace

UpdaterService::UpdaterService(http::HttpClient& http, std::string endpoint, std::string pubkey,
                               std::string current_version, std::chrono::milliseconds check_bound,
                               UpdaterOptions options)
    : http_(http),
      endpoint_(std::move(endpoint)),
      pubkey_(std::move(pubkey)),
      current_version_(std::move(current_version)),
      check_bound_(check_bound),
      options_(std::move(options)) {}

fs::path UpdaterService::program_file() const {
  return options_.program_file.empty() ? program_path() : options_.program_file;
}

boost::asio::awaitable<updater::UpdateDecision> UpdaterService::check() {
  http::Request request;
  request.url = endpoint_;
  request.headers = {{"Accept", "application/json"}};
  // The bound covers the whole exchange, so a host that trickles bytes is
  // cut off too; the size cap keeps an endless body out of memory.
  request.timeout = check_bound_;
  request.max_body_bytes = kMaxManifestBytes;
  request.skip_error_body = true;  // any status but 200 and 204 is a failed check
  auto response = co_await http_.fetch(std::move(request));
  if (!response) {
    if (response.error() == kBodyTooLarge)
      co_return err("update check failed: the release manifest is larger than " + size_text(kMaxManifestBytes));
    co_return err("update check failed: " + response.error());
  }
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
    if (busy_) co_return err(kBusy);
    update = found_;
    if (update) busy_ = true;
  }
  if (!update) co_return err("no update to download; check first");
  BusyFlag release{mutex_, busy_};
  // A package signed with another key, or for another version, is refused
  // before any of it is fetched.
  if (auto ok = updater::check_signature(update->signature, pubkey_, update->version); !ok) co_return err(ok.error());
  auto exe = program_file();
  if (exe.empty()) co_return err("cannot find the program file");
  const fs::path target = updater::package_download_path(exe.parent_path());

  auto fetching = fetch_package(update->url, target);  // named: see run_blocking.hpp
  auto failure = co_await std::move(fetching);
  if (failure) {
    std::error_code ec;
    fs::remove(target, ec);
    co_return err("update download failed: " + *failure);
  }
  std::lock_guard lock(mutex_);
  package_ = target;
  co_return Result<void>{};
}

boost::asio::awaitable<std::optional<std::string>> UpdaterService::fetch_package(std::string url, fs::path target) {
  http::Request request;
  request.url = std::move(url);
  request.body_to_file = target;
  request.max_body_bytes = options_.max_package_bytes;
  request.stall_timeout = options_.package_stall;
  request.skip_error_body = true;

  auto executor = co_await asio::this_coro::executor;
  CancellationToken give_up;
  auto watch = start_watch(executor, give_up, target, options_.package_stall);
  auto response = co_await http_.fetch(std::move(request), give_up);
  asio::post(watch->strand, [watch] {
    watch->stopped = true;
    watch->timer.cancel();
  });
  co_return download_failure(response, watch->too_slow, options_);
}

Result<void> UpdaterService::install() {
  std::optional<updater::Update> update;
  std::optional<fs::path> package;
  {
    std::lock_guard lock(mutex_);
    if (busy_) return err(kBusy);
    update = found_;
    package = package_;
    if (!update || !package) return err("no downloaded update to install");
    busy_ = true;
  }
  BusyFlag release{mutex_, busy_};
  auto installed = updater::install_package(*package, update->signature, pubkey_, update->version, program_file());
  std::error_code ec;
  fs::remove(*package, ec);
  std::lock_guard lock(mutex_);
  package_.reset();  // used up, whatever the outcome
  return installed;
}

}  // namespace vd::shell
