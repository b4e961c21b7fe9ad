#include "revit/revit_commands.hpp"

#include "app/opened_with_system.hpp"
#include "download/download.hpp"
#include "telemetry/log.hpp"
#include "utils/async/run_blocking.hpp"
#include "utils/glib_ptr.hpp"

#include <glib.h>

#include <boost/asio/use_awaitable.hpp>
#include <filesystem>
#include <string>
#include <system_error>

namespace vd::revit {

namespace asio = boost::asio;

namespace {

// Blocking: the file-system query and the start. Empty when started, else
// the system's reason.
std::string start_program(const std::string& path) {
  // Only a failing query matters here; a missing program is reported by the
  // start itself.
  std::error_code ec;
  (void)std::filesystem::exists(path, ec);
  if (ec) return ec.message();

  // No shell, no search of PATH. Without G_SPAWN_DO_NOT_REAP_CHILD GLib
  // starts the program through an intermediate child that it reaps, so
  // nothing is left for us to wait for; without
  // G_SPAWN_LEAVE_DESCRIPTORS_OPEN the program gets only 0, 1 and 2 (not our
  // listening sockets).
  std::string program = path;
  char* argv[] = {program.data(), nullptr};
  GError* raw_error = nullptr;
  const gboolean started =
      g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &raw_error);
  GErrorPtr error(raw_error);
  if (started) return {};
  return error->message;
}

std::string revit_executable_path(const std::string& install_root, std::int32_t version) {
  return install_root + "/Revit " + std::to_string(version) + "/Revit.exe";
}

}  // namespace

asio::awaitable<Result<void>> launch_revit(App& app, std::int32_t version) {
  auto start = [path = revit_executable_path(app.revit_install_root(), version)] { return start_program(path); };
  const std::string failure = co_await run_blocking(app.blocking(), std::move(start));
  if (failure.empty()) co_return Result<void>{};
  log::error({{"message", "Failed to launch revit: " + failure}, {"endpoint", "launch_revit"}});
  co_return err(kLaunchFailed);
}

asio::awaitable<Result<void>> load_revit_family(App& app, LoadFamilyRequest request) {
  const std::string id = request.request_id;
  auto loaded = co_await load_family(app, std::move(request));
  if (!loaded)
    log::error({{"message", "Failed to load revit family: " + loaded.error()},
                {"operationId", id},
                {"endpoint", "load_revit_family"}});
  co_return loaded;
}

asio::awaitable<Result<void>> open_revit_file(App& app, std::string url, std::string file_name, bool anonymous) {
  auto saved = co_await download(app, url, file_name, !anonymous, std::nullopt);
  if (!saved) {
    const std::string key(download_error_key(saved.error()));
    log::error({{"message", "Failed to open revit file: " + key}, {"endpoint", "open_revit_file"}});
    co_return err(key);
  }
  std::string path = std::move(saved).value();
  const std::string opener_error = co_await opened_with_system(app.shell(), std::move(path));
  if (!opener_error.empty()) co_return err(kOpenFileFailed);
  co_return Result<void>{};
}

}  // namespace vd::revit
