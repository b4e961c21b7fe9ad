/*
 * Checks that GLib log messages at critical level reach the telemetry sink as trace records, and
 * that URL queries are cut out of their text on the way. The records pass through a real
 * TelemetryLayer and client into a recording transport, so nothing goes over the network. The
 * redaction is also tested alone, on a table of texts.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include "recording_transport.hpp"
#include "telemetry/init_telemetry.hpp"
#include "telemetry/log.hpp"
#include "telemetry/telemetry_layer.hpp"

namespace vd::telemetry {
namespace {

TEST(GlibLogBridge, CriticalRecordsBecomeTraceRecordsWithoutUrlQueries) {
  auto rec = std::make_shared<testing::Recording>();
  log::set_sink_for_testing(std::make_shared<TelemetryLayer>(
      std::make_shared<AppInsightsClient>("k", "http://unused.invalid/v2/track", testing::recording_transport(rec))));
  install_glib_log_bridge();
  install_glib_log_bridge();  // a second call must not trip GLib's one-writer rule

  g_warning("a warning is not an error");
  g_message("neither is a message");
  g_critical("failed to load https://blob.example/c/f.rvt?sv=2024&sig=SECRET for %s", "family");
  auto all = rec->wait_for(1);
  // Taken out before the assertions, so that a failed ASSERT cannot leave this sink installed for
  // later tests.
  log::set_sink_for_testing(nullptr);

  ASSERT_EQ(all.size(), 1u);
  const auto& e = all[0];
  EXPECT_EQ(e["data"]["baseType"], "MessageData");
  EXPECT_EQ(e["data"]["baseData"]["message"], "failed to load https://blob.example/c/f.rvt?<redacted> for family");
  EXPECT_EQ(e["data"]["baseData"]["severityLevel"], 3);
}

// A query runs up to the next space, line break or closing parenthesis, so the full stop after
// "token=x" is swallowed with it, while "?b#c" goes as one piece.
TEST(RedactUrlQueries, RemovesQueriesAndFragmentsOfAbsoluteUrlsOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"no url here? fine", "no url here? fine"},
      {"http://h/p", "http://h/p"},
      {"see http://h/p?token=x.", "see http://h/p?<redacted>"},
      {"(https://h/p?a=1) and http://g/?b#c end", "(https://h/p?<redacted>) and http://g/?<redacted> end"},
      {"x https://h/p?a=1\nnext line?", "x https://h/p?<redacted>\nnext line?"},
      {"relative/path?q=1", "relative/path?q=1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(redact_url_queries(in), out) << in;
}

}  // namespace
}  // namespace vd::telemetry
