#pragma once
// The logging sink that turns error events into Application Insights records:
// a request record when the event names an endpoint, otherwise a trace record.
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "telemetry/app_insights_client.hpp"
#include "telemetry/log.hpp"

namespace vd::telemetry {

// The envelope for one event, stamped with the current time.
nlohmann::ordered_json make_envelope(const log::Event& event, std::string_view instrumentation_key);

// True for a relative reference made of a non-empty path and an optional
// query: no scheme, no authority, no fragment.
bool is_path_and_query(std::string_view text);

class TelemetryLayer : public log::Sink {
 public:
  explicit TelemetryLayer(std::shared_ptr<AppInsightsClient> client);
  // Hands the record to the client and asks it to send at once, so a failure
  // is reported without waiting for a batching interval.
  void on_event(const log::Event& event) override;

 private:
  std::shared_ptr<AppInsightsClient> client_;
};

}  // namespace vd::telemetry
