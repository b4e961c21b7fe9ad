#include "telemetry/init_telemetry.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "telemetry/app_insights_client.hpp"
#include "telemetry/log.hpp"
#include "telemetry/telemetry_layer.hpp"

namespace vd::telemetry {

void init_telemetry(const std::string& instrumentation_key, const std::string& ingestion_url) {
  static std::once_flag once;
  std::call_once(once, [&] {
    auto client = std::make_shared<AppInsightsClient>(instrumentation_key, ingestion_url);
    log::detail::set_sink(std::make_shared<TelemetryLayer>(std::move(client)));
    // Releasing the sink at exit lets the client make its one final attempt
    // while the rest of the process is still intact.
    std::atexit([] { log::detail::set_sink(nullptr); });
    install_glib_log_bridge();
  });
}

}  // namespace vd::telemetry
