#pragma once
// A small Application Insights client: envelopes are queued by any thread and
// posted as a JSON array to the ingestion endpoint by one background thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

namespace vd::telemetry {

// Cloud role of the native half; the web half reports as "marketplace-app-browser".
inline constexpr std::string_view kNativeCloudRole = "vandrel-design-app-native";

struct SendOptions {
  // Limit for the whole transfer.
  std::chrono::milliseconds timeout;
  // When set and it becomes true, the transfer should be abandoned at once.
  const std::atomic<bool>* abandon = nullptr;
};

// Posts `body` (a JSON array of envelopes) to `url`; true when the service
// accepted it. Called only from the client's sender thread.
using Transport = std::function<bool(const std::string& url, const std::string& body, const SendOptions& options)>;

// libcurl POST with Content-Type application/json; http and https only, TLS
// verified, proxies from the environment.
Transport curl_transport();

struct ClientLimits {
  // Beyond this many waiting envelopes the oldest are dropped, so a dead
  // network cannot grow memory without end.
  std::size_t max_queued = 1000;
  std::chrono::milliseconds send_timeout{std::chrono::seconds(30)};
  // For the one attempt made while the client is being destroyed.
  std::chrono::milliseconds final_send_timeout{std::chrono::seconds(5)};
};

class AppInsightsClient {
 public:
  AppInsightsClient(std::string instrumentation_key, std::string ingestion_url, Transport transport = curl_transport(),
                    ClientLimits limits = {});
  // Abandons a transfer in progress, tries once to send what is still queued,
  // then stops the sender thread.
  ~AppInsightsClient();

  AppInsightsClient(const AppInsightsClient&) = delete;
  AppInsightsClient& operator=(const AppInsightsClient&) = delete;

  const std::string& instrumentation_key() const { return ikey_; }

  // Queues one envelope; never waits for the network.
  void track(nlohmann::ordered_json envelope);
  // Asks the sender to post everything queued now.
  void flush();

 private:
  void run();
  std::string take_batch_locked();

  const std::string ikey_;
  const std::string url_;
  Transport transport_;
  const ClientLimits limits_;

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<nlohmann::ordered_json> queue_;
  bool flush_requested_ = false;
  bool stopping_ = false;
  std::atomic<bool> abandon_{false};
  std::thread sender_;
};

}  // namespace vd::telemetry
