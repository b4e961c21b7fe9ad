#pragma once
// A transport that keeps every posted envelope, for tests that observe what
// the client would send without a network.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "telemetry/app_insights_client.hpp"

namespace vd::telemetry::testing {

// Upper bound on waiting for something that should happen promptly; reaching
// it means the code under test hung, and the test fails instead of hanging.
inline constexpr std::chrono::seconds kHangGuard{60};

struct Recording {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<nlohmann::ordered_json> envelopes;
  std::vector<std::size_t> batch_sizes;

  // The first `n` envelopes posted, in order.
  std::vector<nlohmann::ordered_json> wait_for(std::size_t n) {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, kHangGuard, [&] { return envelopes.size() >= n; }))
      ADD_FAILURE() << "only " << envelopes.size() << " of " << n << " envelopes arrived";
    return envelopes;
  }

  void add(const std::string& body) {
    auto batch = nlohmann::ordered_json::parse(body);
    std::lock_guard lock(mu);
    batch_sizes.push_back(batch.size());
    for (auto& e : batch) envelopes.push_back(std::move(e));
    cv.notify_all();
  }
};

inline Transport recording_transport(std::shared_ptr<Recording> rec) {
  return [rec](const std::string&, const std::string& body, const SendOptions&) {
    rec->add(body);
    return true;
  };
}

}  // namespace vd::telemetry::testing
