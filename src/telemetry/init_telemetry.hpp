#pragma once
#include <string>

namespace vd::telemetry {

// Creates the Application Insights client and the telemetry sink and installs
// them process-wide; also routes GLib's error-level records into the sink.
// Events emitted before this call are dropped. Only the first call has any
// effect. At exit the client tries once, briefly, to send what is queued.
void init_telemetry(const std::string& instrumentation_key, const std::string& ingestion_url);

// Forwards GLib's critical and error records to vd::log::error as events with
// a message and no endpoint, then writes them as GLib normally would. Safe to
// call more than once; GLib allows only one writer per process, so no other
// code may install one.
void install_glib_log_bridge();

// Replaces the query of every absolute URL in `text` with "?<redacted>":
// library messages may quote signed addresses, whose query is a secret.
std::string redact_url_queries(std::string text);

}  // namespace vd::telemetry
