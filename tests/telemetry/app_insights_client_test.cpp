/*
 * Drives AppInsightsClient in two ways: through a transport the test can block, and over real HTTP
 * against a LoopbackServer. The tests track envelopes, flush, and check which of them are sent and
 * in what batches while an earlier send is stuck or the client is being destroyed. Most of the
 * HTTP tests go in through log::error with a TelemetryLayer as sink, so they cover the path from a
 * log call to the posted JSON. That sink is shared by the whole process, so the fixture removes it
 * after each test.
 */
#include "telemetry/app_insights_client.hpp"

#include <gtest/gtest.h>

#include <future>

#include "loopback_server.hpp"
#include "recording_transport.hpp"
#include "telemetry/init_telemetry.hpp"
#include "telemetry/log.hpp"
#include "telemetry/telemetry_layer.hpp"

namespace vd::telemetry {
namespace {

using testing::LoopbackServer;
using Json = nlohmann::ordered_json;

constexpr const char* kKey = "0f6c1a52-7d3e-4b8a-9c21-5e4d3b2a1f00";

Json envelope(const std::string& message) {
  return make_envelope(log::Event{log::Level::error, {{"message", message}}}, kKey);
}

// Fits trace records; for a request record the tests read the text from properties.error instead.
std::vector<std::string> messages(const Json& batch) {
  std::vector<std::string> out;
  for (const auto& e : batch) out.push_back(e["data"]["baseData"]["message"]);
  return out;
}

// A transport whose first send does not return until the client abandons it
// or the test opens the gate; every batch is kept.
struct GatedTransport {
  std::mutex mu;
  std::condition_variable cv;
  bool first_entered = false;
  bool gate_open = false;
  std::vector<Json> batches;
  std::vector<SendOptions> options;

  Transport transport() {
    // Runs on whichever thread the client sends from. The lock is held throughout except inside
    // the wait, which lets the test read batches and open the gate meanwhile.
    return [this](const std::string&, const std::string& body, const SendOptions& o) {
      std::unique_lock lock(mu);
      batches.push_back(Json::parse(body));
      options.push_back(o);
      cv.notify_all();
      // Counted after the push, so size 1 means the very first send; later sends skip the wait and
      // return at once.
      if (batches.size() == 1) {
        first_entered = true;
        cv.notify_all();
        // The abandon flag is an atomic without notification, so look at it
        // between short waits.
        while (!gate_open && !(o.abandon && o.abandon->load())) cv.wait_for(lock, std::chrono::milliseconds(5));
      }
      return true;
    };
  }
  void wait_first_entered() {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, testing::kHangGuard, [&] { return first_entered; }));
  }
  std::vector<Json> wait_batches(std::size_t n) {
    std::unique_lock lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, testing::kHangGuard, [&] { return batches.size() >= n; }));
    return batches;
  }
  void open_gate() {
    std::lock_guard lock(mu);
    gate_open = true;
    cv.notify_all();
  }
};

TEST(AppInsightsClient, QueueKeepsOnlyTheNewestWhileTheNetworkIsStuck) {
  GatedTransport gated;
  AppInsightsClient client(kKey, "http://unused.invalid/v2/track", gated.transport(), ClientLimits{.max_queued = 3});
  client.track(envelope("a"));
  client.flush();
  gated.wait_first_entered();
  // With "a" stuck in the transport and room for 3 queued envelopes, these four overfill the queue
  // by one: "e" pushes out "b", so the second batch is c, d, e.
  for (const char* m : {"b", "c", "d", "e"}) {
    client.track(envelope(m));
    client.flush();
  }
  gated.open_gate();
  auto batches = gated.wait_batches(2);
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(messages(batches[0]), std::vector<std::string>({"a"}));
  EXPECT_EQ(messages(batches[1]), std::vector<std::string>({"c", "d", "e"}));
}

TEST(AppInsightsClient, DestructionAbandonsAHangingSendThenTriesOnceMore) {
  GatedTransport gated;
  const ClientLimits limits{.final_send_timeout = std::chrono::milliseconds(1234)};
  {
    AppInsightsClient client(kKey, "http://unused.invalid/v2/track", gated.transport(), limits);
    client.track(envelope("in flight"));
    client.flush();
    // The gate stays shut for the whole test, so this send can end only through its abandon flag.
    gated.wait_first_entered();
    client.track(envelope("queued"));  // never flushed
  }
  // This needs the destructor to have finished its last send before it returns: batches and
  // options are read here without the lock.
  ASSERT_EQ(gated.batches.size(), 2u);
  EXPECT_EQ(messages(gated.batches[1]), std::vector<std::string>({"queued"}));
  EXPECT_EQ(gated.options[1].timeout, limits.final_send_timeout);
  // The last attempt carries no abandon flag, so its timeout is what bounds it.
  EXPECT_EQ(gated.options[1].abandon, nullptr);
}

class RealClientTest : public ::testing::Test {
 protected:
  void TearDown() override { log::set_sink_for_testing(nullptr); }
};

TEST_F(RealClientTest, PostsTheEnvelopeAsJsonToTheIngestionUrl) {
  LoopbackServer server;
  log::set_sink_for_testing(std::make_shared<TelemetryLayer>(std::make_shared<AppInsightsClient>(kKey, server.url())));

  log::error({{"message", "download_error.file_in_use"}, {"endpoint", "download_file"}, {"operationId", "op-9"}});

  auto got = server.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].target, "/v2/track");
  EXPECT_EQ(got[0].content_type, "application/json");
  const Json body = Json::parse(got[0].body);
  ASSERT_TRUE(body.is_array());
  ASSERT_EQ(body.size(), 1u);
  const Json& e = body[0];
  EXPECT_EQ(e["iKey"], kKey);
  EXPECT_EQ(e["tags"]["ai.operation.id"], "op-9");
  EXPECT_EQ(e["tags"]["ai.cloud.role"], "vandrel-design-app-native");
  EXPECT_EQ(e["data"]["baseType"], "RequestData");
  EXPECT_EQ(e["data"]["baseData"]["url"], "download_file");
  EXPECT_EQ(e["data"]["baseData"]["properties"]["error"], "download_error.file_in_use");
}

TEST_F(RealClientTest, EmittingReturnsWhileTheServerHoldsARequest) {
  LoopbackServer server(/*hold_first_request=*/true);
  log::set_sink_for_testing(std::make_shared<TelemetryLayer>(std::make_shared<AppInsightsClient>(kKey, server.url())));

  log::error({{"message", "first"}, {"endpoint", "download_file"}});
  ASSERT_EQ(server.wait_for(1).size(), 1u);  // now held unanswered

  // Emitted from another thread so that a caller blocked on the network shows
  // up as a failure rather than a test that never ends.
  auto second = std::async(std::launch::async, [] { log::error({{"message", "second"}}); });
  ASSERT_EQ(second.wait_for(testing::kHangGuard), std::future_status::ready);

  server.release_held();
  auto got = server.wait_for(2);
  ASSERT_EQ(got.size(), 2u);
  // The first event had an endpoint and so is a request record; the second had none and is a trace
  // record, which is why their texts are read from different places.
  EXPECT_EQ(Json::parse(got[0].body)[0]["data"]["baseData"]["properties"]["error"], "first");
  EXPECT_EQ(messages(Json::parse(got[1].body)), std::vector<std::string>({"second"}));
}

TEST_F(RealClientTest, DestroyingTheClientDoesNotWaitForAHeldRequest) {
  LoopbackServer server(/*hold_first_request=*/true);
  auto client = std::make_shared<AppInsightsClient>(kKey, server.url());
  client->track(envelope("held"));
  client->flush();
  ASSERT_EQ(server.wait_for(1).size(), 1u);
  // The lambda takes over the only reference, so reset() runs the client's destructor on this
  // other thread; mutable is needed because reset() changes the capture.
  auto destroyed = std::async(std::launch::async, [c = std::move(client)]() mutable { c.reset(); });
  ASSERT_EQ(destroyed.wait_for(testing::kHangGuard), std::future_status::ready);
}

TEST_F(RealClientTest, InitTelemetryInstallsOnceAndSendsErrors) {
  LoopbackServer server;
  init_telemetry(kKey, server.url());
  // Had this second call replaced the first, the event would go to port 1 with the other key, and
  // the wait below would find nothing.
  init_telemetry("11111111-2222-3333-4444-555555555555", "http://127.0.0.1:1/ignored");

  log::error({{"message", "project_read_failed"}, {"severity", "warn"}});

  auto got = server.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  const Json e = Json::parse(got[0].body)[0];
  EXPECT_EQ(e["iKey"], kKey);
  EXPECT_EQ(e["data"]["baseData"]["message"], "project_read_failed");
  EXPECT_EQ(e["data"]["baseData"]["severityLevel"], 2);
}

}  // namespace
}  // namespace vd::telemetry
