#include "revit/revit_commands.hpp"

#include "app/opened_with_system.hpp"
#include "download/download.hpp"
#include "telemetry/log.hpp"

#include <boost/asio/use_awaitable.hpp>

namespace vd::revit {

namespace asio = boost::asio;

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
