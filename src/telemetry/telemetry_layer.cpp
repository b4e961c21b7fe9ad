/*
 * Turns one error event into one Application Insights envelope and hands it to the shared client.
 * The event's fields are first folded into a map by name, and the endpoint field then decides the
 * shape: a failed request or a plain message. Both shapes share the same outer envelope, with
 * time, key, role and operation id. The layer holds no state but the client, so each event is
 * built on the emitting thread from its own data.
 */
#include "telemetry/telemetry_layer.hpp"

#include <boost/url/parse.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include "utils/uuid.hpp"

namespace vd::telemetry {

namespace {

// Matching is exact and case-sensitive; a missing or unknown severity counts as an error, 3.
int severity_level(const std::string* severity) {
  if (!severity) return 3;
  if (*severity == "info") return 1;
  if (*severity == "warn") return 2;
  if (*severity == "error") return 3;
  if (*severity == "critical") return 4;
  return 3;
}

// ISO 8601 in UTC with milliseconds, e.g. 2024-05-01T09:30:00.123Z.
std::string utc_now_text() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  // Seconds and milliseconds come from one reading, so they cannot disagree: 1714555800123 ms
  // gives second 1714555800 and ".123".
  const std::time_t secs = static_cast<std::time_t>(ms.count() / 1000);
  std::tm tm{};
  // The reentrant form, because events may be emitted on several threads at once.
  gmtime_r(&secs, &tm);
  char buf[96];  // room for any int the compiler cannot rule out
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms.count() % 1000));
  return buf;
}

std::string without_dashes(std::string_view key) {
  std::string out;
  for (char c : key)
    if (c != '-') out.push_back(c);
  return out;
}

}  // namespace

// "/items?id=7" passes; "//host/items" has an authority and "?id=7" an empty path, so both fail.
bool is_path_and_query(std::string_view text) {
  auto ref = boost::urls::parse_relative_ref(text);
  if (!ref) return false;
  return !ref->has_scheme() && !ref->has_authority() && !ref->has_fragment() && !ref->encoded_path().empty();
}

nlohmann::ordered_json make_envelope(const log::Event& event, std::string_view instrumentation_key) {
  // Later fields of the same name win.
  std::map<std::string, std::string, std::less<>> fields;
  for (const auto& f : event.fields) fields[f.name] = f.value.text();
  auto find = [&](std::string_view name) -> const std::string* {
    auto it = fields.find(name);
    return it == fields.end() ? nullptr : &it->second;
  };

  const std::string* message_field = find("message");
  const std::string message = message_field ? *message_field : std::string();
  const std::string* operation_field = find("operationId");
  // An event without an operationId gets a fresh one, so it is not grouped with other records.
  const std::string operation_id = operation_field ? *operation_field : new_uuid_v4();
  const std::string* endpoint = find("endpoint");
  // An endpoint that fails this test yields a message record, which does not carry the endpoint.
  const bool request = endpoint && is_path_and_query(*endpoint);

  nlohmann::ordered_json base;
  base["ver"] = 2;
  if (request) {
    base["id"] = new_uuid_v4();
    base["name"] = "GET " + *endpoint;
    base["duration"] = "00:00:00.000";
    base["responseCode"] = "500";
    base["success"] = false;
    base["url"] = *endpoint;
    base["properties"] = {{"error", message}};
  } else {
    base["message"] = message;
    base["severityLevel"] = severity_level(find("severity"));
  }

  nlohmann::ordered_json envelope;
  // Only the name drops the dashes ("ab-cd" becomes "abcd"); iKey keeps the key as given.
  envelope["name"] =
      "Microsoft.ApplicationInsights." + without_dashes(instrumentation_key) + (request ? ".Request" : ".Message");
  envelope["time"] = utc_now_text();
  envelope["iKey"] = std::string(instrumentation_key);
  envelope["tags"] = {{"ai.cloud.role", std::string(kNativeCloudRole)}, {"ai.operation.id", operation_id}};
  envelope["data"] = {{"baseType", request ? "RequestData" : "MessageData"}, {"baseData", std::move(base)}};
  return envelope;
}

TelemetryLayer::TelemetryLayer(std::shared_ptr<AppInsightsClient> client) : client_(std::move(client)) {}

// The client must not be null. Anything thrown here is swallowed by the log's emit.
void TelemetryLayer::on_event(const log::Event& event) {
  client_->track(make_envelope(event, client_->instrumentation_key()));
  client_->flush();
}

}  // namespace vd::telemetry
