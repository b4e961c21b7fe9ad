#include <glib.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "telemetry/init_telemetry.hpp"
#include "telemetry/log.hpp"

namespace vd::telemetry {

namespace {

GLogWriterOutput forward_errors(GLogLevelFlags level, const GLogField* fields, gsize n_fields, gpointer) {
  // The same redacted text goes to the telemetry sink and to GLib's own
  // output, so a signed address quoted by a library is never written whole.
  std::vector<GLogField> copy(fields, fields + n_fields);
  std::string text;
  for (GLogField& f : copy) {
    if (std::strcmp(f.key, "MESSAGE") != 0 || !f.value) continue;
    const char* value = static_cast<const char*>(f.value);
    text = redact_url_queries(f.length < 0 ? std::string(value) : std::string(value, static_cast<size_t>(f.length)));
    f.value = text.c_str();
    f.length = -1;
    if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) log::error({{"message", text}});
    break;
  }
  return g_log_writer_default(level, copy.data(), copy.size(), nullptr);
}

}  // namespace

void install_glib_log_bridge() {
  static std::once_flag once;
  std::call_once(once, [] { g_log_set_writer_func(&forward_errors, nullptr, nullptr); });
}

std::string redact_url_queries(std::string text) {
  static constexpr std::string_view kRedacted = "?<redacted>";
  auto is_url_end = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '<' || c == '>' ||
           c == ')' || c == ']';
  };
  size_t pos = 0;
  while ((pos = text.find("://", pos)) != std::string::npos) {
    size_t end = pos + 3;
    while (end < text.size() && !is_url_end(text[end])) ++end;
    const size_t q = text.find('?', pos);
    if (q != std::string::npos && q < end) {
      // A fragment, if any, goes too: it may carry tokens as well.
      text.replace(q, end - q, kRedacted);
      end = q + kRedacted.size();
    }
    pos = end;
  }
  return text;
}

}  // namespace vd::telemetry
