/*
 * Feeds log events through TelemetryLayer and AppInsightsClient into a recording transport and
 * checks the JSON envelopes that come out. An event whose endpoint is a plain relative path, with
 * or without a query, becomes a request record; the others become trace records whose level comes
 * from the severity field. The fixture installs the layer as the process-wide log sink before each
 * test and removes it afterwards. record() ties one emitted event to one envelope by position, so
 * envelopes from earlier events must have arrived before it is called.
 */
#include "telemetry/telemetry_layer.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include "recording_transport.hpp"
#include "telemetry/log.hpp"
#include "utils/uuid.hpp"

namespace vd::telemetry {
namespace {

using testing::Recording;
using Json = nlohmann::ordered_json;

// The envelope carries the key as written in iKey but without dashes in its name, hence both
// forms.
constexpr const char* kKey = "0f6c1a52-7d3e-4b8a-9c21-5e4d3b2a1f00";
constexpr const char* kKeyNoDashes = "0f6c1a527d3e4b8a9c215e4d3b2a1f00";

// True when `text` has the shape of `pattern`, where '9' stands for any digit
// and 'x' for any lower-case hex digit.
bool has_shape(const std::string& text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // isdigit is undefined for negative char values, which bytes above 0x7f can be, hence the
    // cast. A pattern such as "99Z" accepts "07Z" but not "7Z" or "07z".
    const bool ok = pattern[i] == '9'   ? std::isdigit(static_cast<unsigned char>(c)) != 0
                    : pattern[i] == 'x' ? std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f')
                                        : c == pattern[i];
    if (!ok) return false;
  }
  return true;
}

// Installs a telemetry sink whose client posts into a recording.
class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override { log::set_sink_for_testing(make_layer()); }
  void TearDown() override { log::set_sink_for_testing(nullptr); }

  std::shared_ptr<TelemetryLayer> make_layer() {
    return std::make_shared<TelemetryLayer>(
        std::make_shared<AppInsightsClient>(kKey, "http://unused.invalid/v2/track", testing::recording_transport(rec)));
  }

  // Emits one error event and returns the envelope it produced.
  Json record(log::Fields fields) {
    // wait_for(0) returns at once with what is there. With 3 envelopes recorded, the call below
    // waits for a fourth, and all[3] is the new one.
    const std::size_t before = rec->wait_for(0).size();
    log::error(std::move(fields));
    auto all = rec->wait_for(before + 1);
    // After a timeout the result is a null Json instead of an index past the end.
    return all.size() > before ? all[before] : Json();
  }

  std::shared_ptr<Recording> rec = std::make_shared<Recording>();
};

struct Case {
  const char* what;
  log::Fields fields;
  // Request records: the expected url; trace records: nullptr.
  const char* request_url;
  const char* message;
  int level;  // trace records only
};

TEST_F(LayerTest, EventsBecomeRequestOrTraceRecords) {
  // Rows without a request_url expect a trace record. That covers endpoints with a scheme, a
  // space, a fragment, an authority, a broken escape or no path, which get level 3 because they
  // give no severity. Severity names count only in lower case (info 1, warn 2, error 3, critical
  // 4); other spellings, unknown names and numbers give 3 too.
  const Case cases[] = {
      {"command failure",
       {{"message", "download_error.file_in_use"}, {"endpoint", "download_file"}, {"operationId", "op-1"}},
       "download_file",
       "download_error.file_in_use",
       0},
      {"path and query",
       {{"message", "m"}, {"endpoint", "library/jobs?step=upload"}},
       "library/jobs?step=upload",
       "m",
       0},
      {"absolute URL", {{"message", "m"}, {"endpoint", "http://x/y"}}, nullptr, "m", 3},
      {"space", {{"message", "m"}, {"endpoint", "a b"}}, nullptr, "m", 3},
      {"fragment only", {{"message", "m"}, {"endpoint", "#frag"}}, nullptr, "m", 3},
      {"path with fragment", {{"message", "m"}, {"endpoint", "download_file#x"}}, nullptr, "m", 3},
      {"authority", {{"message", "m"}, {"endpoint", "//host/path"}}, nullptr, "m", 3},
      {"bad escape", {{"message", "m"}, {"endpoint", "a%zz"}}, nullptr, "m", 3},
      {"empty endpoint", {{"message", "m"}, {"endpoint", ""}}, nullptr, "m", 3},
      {"query without path", {{"message", "m"}, {"endpoint", "?a=1"}}, nullptr, "m", 3},
      {"severity info", {{"message", "m"}, {"severity", "info"}}, nullptr, "m", 1},
      {"severity warn", {{"message", "m"}, {"severity", "warn"}}, nullptr, "m", 2},
      {"severity error", {{"message", "m"}, {"severity", "error"}}, nullptr, "m", 3},
      {"severity critical", {{"message", "m"}, {"severity", "critical"}}, nullptr, "m", 4},
      {"severity other case", {{"message", "m"}, {"severity", "WARN"}}, nullptr, "m", 3},
      {"severity unknown", {{"message", "m"}, {"severity", "fatal"}}, nullptr, "m", 3},
      {"severity not text", {{"message", "m"}, {"severity", 2}}, nullptr, "m", 3},
      {"no severity", {{"message", "m"}}, nullptr, "m", 3},
      {"no message", {{"severity", "warn"}}, nullptr, "", 2},
      {"no message on request", {{"endpoint", "websocket_request"}}, "websocket_request", "", 0},
      {"last duplicate wins", {{"message", "first"}, {"message", "second"}}, nullptr, "second", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Json e = record(c.fields);
    // record() returns null when nothing arrived, and looking up a key in a const null Json
    // throws.
    ASSERT_TRUE(e.is_object());
    EXPECT_EQ(e["iKey"], kKey);
    EXPECT_TRUE(has_shape(e["time"], "9999-99-99T99:99:99.999Z")) << e["time"];
    EXPECT_EQ(e["tags"]["ai.cloud.role"], "vandrel-design-app-native");
    const Json& base = e["data"]["baseData"];
    EXPECT_EQ(base["ver"], 2);
    if (c.request_url) {
      EXPECT_EQ(e["name"], std::string("Microsoft.ApplicationInsights.") + kKeyNoDashes + ".Request");
      EXPECT_EQ(e["data"]["baseType"], "RequestData");
      EXPECT_EQ(base["name"], std::string("GET ") + c.request_url);
      EXPECT_EQ(base["url"], c.request_url);
      EXPECT_EQ(base["duration"], "00:00:00.000");
      EXPECT_EQ(base["responseCode"], "500");
      EXPECT_EQ(base["success"], false);
      // The whole object is compared, so fields such as operationId must not leak into the
      // properties, and a missing message still gives an error entry, an empty one.
      EXPECT_EQ(base["properties"], Json({{"error", c.message}}));
      EXPECT_TRUE(is_uuid(base["id"].get<std::string>()));
      EXPECT_FALSE(base.contains("severityLevel"));
    } else {
      EXPECT_EQ(e["name"], std::string("Microsoft.ApplicationInsights.") + kKeyNoDashes + ".Message");
      EXPECT_EQ(e["data"]["baseType"], "MessageData");
      EXPECT_EQ(base["message"], c.message);
      EXPECT_EQ(base["severityLevel"], c.level);
      EXPECT_FALSE(base.contains("url"));
    }
  }
}

TEST_F(LayerTest, OperationIdIsKeptOrFreshForEveryEvent) {
  EXPECT_EQ(
      record({{"message", "m"}, {"endpoint", "launch_revit"}, {"operationId", "cmd-7"}})["tags"]["ai.operation.id"],
      "cmd-7");
  EXPECT_EQ(record({{"message", "m"}, {"operationId", 42}})["tags"]["ai.operation.id"], "42");

  // The literal 4 pins the UUID version digit; the other digits may be any lower-case hex.
  const std::string_view v4 = "xxxxxxxx-xxxx-4xxx-xxxx-xxxxxxxxxxxx";
  const std::string a = record({{"message", "m"}, {"endpoint", "e"}})["tags"]["ai.operation.id"];
  const std::string b = record({{"message", "m"}})["tags"]["ai.operation.id"];
  EXPECT_TRUE(has_shape(a, v4) && is_uuid(a)) << a;
  EXPECT_TRUE(has_shape(b, v4) && is_uuid(b)) << b;
  EXPECT_NE(a, b);
}

// Events are sent in the order emitted, so once a later error has arrived
// anything that was going to be sent before it has arrived too.
TEST_F(LayerTest, OnlyErrorLevelEventsAreRecorded) {
  log::warn({{"message", "a warning"}, {"endpoint", "download_file"}});
  log::info({{"message", "some information"}});
  record({{"message", "marker"}});
  auto all = rec->wait_for(1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["data"]["baseData"]["message"], "marker");
}

TEST_F(LayerTest, EventsBeforeInstallAreDroppedNotBuffered) {
  // SetUp has already installed a sink, so it must go first to recreate the time before
  // installation. A buffered event would show up ahead of the one below and break the count or the
  // text.
  log::set_sink_for_testing(nullptr);
  log::error({{"message", "before install"}, {"endpoint", "check_update"}});
  log::set_sink_for_testing(make_layer());
  record({{"message", "after install"}});
  auto all = rec->wait_for(1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["data"]["baseData"]["message"], "after install");
}

TEST_F(LayerTest, TextThatIsNotUtf8StillProducesARecord) {
  // 0xff and 0xfe never occur in UTF-8, and nlohmann's dump() throws on such text by default. What
  // the bad bytes turn into is left open; only the readable start of the message is checked.
  const Json e = record({{"message", std::string("file \xff\xfe.rvt")}});
  EXPECT_EQ(e["data"]["baseType"], "MessageData");
  EXPECT_NE(e["data"]["baseData"]["message"].get<std::string>().find("file "), std::string::npos);
}

}  // namespace
}  // namespace vd::telemetry
