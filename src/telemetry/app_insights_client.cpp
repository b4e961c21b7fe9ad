/*
 * Batches queued envelopes and hands them to the transport on one background thread. Callers only
 * touch the queue and flags under mu_; the sender takes the whole queue under that lock and
 * releases it before the slow transfer. Destruction interrupts a running transfer, then makes one
 * last attempt before joining.
 */
#include "telemetry/app_insights_client.hpp"

#include <utility>

namespace vd::telemetry {

AppInsightsClient::AppInsightsClient(std::string instrumentation_key, std::string ingestion_url, Transport transport,
                                     ClientLimits limits)
    : ikey_(std::move(instrumentation_key)),
      url_(std::move(ingestion_url)),
      transport_(std::move(transport)),
      limits_(limits) {
  // Started last, since run() uses the other members at once.
  sender_ = std::thread([this] { run(); });
}

AppInsightsClient::~AppInsightsClient() {
  {
    // Set under the lock, so the sender cannot miss the wake between testing its condition and
    // going to sleep.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  abandon_.store(true);
  wake_.notify_all();
  sender_.join();
}

void AppInsightsClient::track(nlohmann::ordered_json envelope) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(envelope));
  while (queue_.size() > limits_.max_queued) queue_.pop_front();
}

void AppInsightsClient::flush() {
  {
    std::lock_guard lock(mu_);
    flush_requested_ = true;
  }
  wake_.notify_one();
}

// The caller must hold mu_. Leaves the queue empty.
std::string AppInsightsClient::take_batch_locked() {
  auto batch = nlohmann::ordered_json::array();
  for (auto& e : queue_) batch.push_back(std::move(e));
  queue_.clear();
  // Texts that are not valid UTF-8 are repaired rather than refused: a record
  // must never fail to serialise.
  return batch.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void AppInsightsClient::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || (flush_requested_ && !queue_.empty()); });
    if (stopping_) break;
    // Cleared before unlocking, so a flush() that arrives during the transfer still triggers
    // another batch.
    flush_requested_ = false;
    std::string body = take_batch_locked();
    lock.unlock();
    // A batch that cannot be delivered is dropped; telemetry is best effort.
    try {
      transport_(url_, body, SendOptions{limits_.send_timeout, &abandon_});
    } catch (...) {
    }
    lock.lock();
  }
  if (queue_.empty()) return;
  std::string body = take_batch_locked();
  lock.unlock();
  try {
    // No abandon flag here: it is already true by now and would end this attempt at once.
    transport_(url_, body, SendOptions{limits_.final_send_timeout, nullptr});
  } catch (...) {
  }
}

}  // namespace vd::telemetry
