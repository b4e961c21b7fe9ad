#include "revit/revit_commands.hpp"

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

}  // namespace vd::revit
