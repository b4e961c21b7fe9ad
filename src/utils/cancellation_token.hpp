#pragma once
// A level-triggered cancellation token. Copies share one state; cancel() is
// one-way and idempotent. Waiting on, or registering with, a token that is
// already cancelled completes at once.
//
//   auto reg = token.on_cancel([&] { transfer.abort(); });   // deregisters on destruction
//   co_await (token.async_wait() || do_work());               // awaitable_operators race
#include "utils/async/pending_handler.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace vd {

namespace detail {
struct CancellationState {
  std::mutex mutex;
  std::condition_variable callback_done;
  std::atomic<bool> cancelled{false};
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks;  // by id: registration order
  std::map<std::uint64_t, std::unique_ptr<PendingHandler<boost::system::error_code>>> waiters;
  // The callback cancel() is running right now (0: none) and on which thread.
  std::uint64_t running = 0;
  std::thread::id running_thread;
};
}  // namespace detail

// Keeps an on_cancel callback registered. Destroying or resetting it removes
// the callback; if the callback is running on another thread at that moment,
// this waits for it to return, so the callback never outlives what it uses.
class [[nodiscard]] CancellationRegistration {
 public:
  CancellationRegistration() = default;
  CancellationRegistration(CancellationRegistration&& other) noexcept
      : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}
  CancellationRegistration& operator=(CancellationRegistration&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  CancellationRegistration(const CancellationRegistration&) = delete;
  CancellationRegistration& operator=(const CancellationRegistration&) = delete;
  ~CancellationRegistration() { reset(); }

  void reset() noexcept {
    if (!state_) return;
    std::function<void()> removed;  // destroyed unlocked: it may own tokens or registrations
    {
      std::unique_lock lock(state_->mutex);
      auto it = state_->callbacks.find(id_);
      if (it != state_->callbacks.end()) {
        removed = std::move(it->second);
        state_->callbacks.erase(it);
      } else if (state_->running == id_ && state_->running_thread != std::this_thread::get_id()) {
        state_->callback_done.wait(lock, [&] { return state_->running != id_; });
      }
    }
    state_.reset();
    id_ = 0;
  }

 private:
  friend class CancellationToken;
  CancellationRegistration(std::shared_ptr<detail::CancellationState> state, std::uint64_t id)
      : state_(std::move(state)), id_(id) {}
  std::shared_ptr<detail::CancellationState> state_;
  std::uint64_t id_ = 0;
};

class CancellationToken {
 public:
  CancellationToken() : state_(std::make_shared<detail::CancellationState>()) {}

  bool is_cancelled() const noexcept { return state_->cancelled.load(std::memory_order_acquire); }

  // Wakes every waiter, then runs the callbacks in registration order on
  // this thread. Later calls do nothing. Callbacks must not throw.
  void cancel() const noexcept {
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    if (s.cancelled.load(std::memory_order_relaxed)) return;
    s.cancelled.store(true, std::memory_order_release);
    auto waiters = std::move(s.waiters);
    s.waiters.clear();
    s.running_thread = std::this_thread::get_id();
    lock.unlock();
    for (auto& [id, waiter] : waiters) waiter->complete({});

    lock.lock();
    while (!s.callbacks.empty()) {
      auto it = s.callbacks.begin();
      s.running = it->first;
      auto callback = std::move(it->second);
      s.callbacks.erase(it);
      lock.unlock();
      callback();
      callback = nullptr;  // destroyed unlocked: it may own tokens or registrations
      lock.lock();
      s.running = 0;
      s.callback_done.notify_all();
    }
  }

  // Runs `callback` when the token is cancelled, or right now on this thread
  // if it already is (then the registration is empty). It must not throw.
  CancellationRegistration on_cancel(std::function<void()> callback) const {
    std::unique_lock lock(state_->mutex);
    if (state_->cancelled.load(std::memory_order_relaxed)) {
      lock.unlock();
      callback();
      return {};
    }
    const auto id = state_->next_id++;
    state_->callbacks.emplace(id, std::move(callback));
    return CancellationRegistration(state_, id);
  }

  // Completion signature void(error_code). Completes with success once the
  // token is cancelled, immediately (through the handler's executor) if it
  // already is. Per-operation cancellation, such as losing an
  // awaitable_operators race, removes the wait and completes it with
  // operation_aborted.
  template <typename CompletionToken = boost::asio::use_awaitable_t<>>
  auto async_wait(CompletionToken&& token = CompletionToken{}) const {
    return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code)>(
        [state = state_](auto handler) { initiate_wait(state, std::move(handler)); }, token);
  }

 private:
  struct Canceller {
    std::shared_ptr<detail::CancellationState> state;
    std::uint64_t id;
    void operator()(boost::asio::cancellation_type_t) const {
      std::unique_ptr<detail::PendingHandler<boost::system::error_code>> waiter;
      {
        std::lock_guard lock(state->mutex);
        auto it = state->waiters.find(id);
        if (it == state->waiters.end()) return;  // the token won
        waiter = std::move(it->second);
        state->waiters.erase(it);
      }
      waiter->complete(boost::asio::error::operation_aborted);
    }
  };

  template <typename Handler>
  static void initiate_wait(const std::shared_ptr<detail::CancellationState>& state, Handler handler) {
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    auto waiter = detail::make_pending_handler<boost::system::error_code>(std::move(handler));
    std::unique_lock lock(state->mutex);
    if (state->cancelled.load(std::memory_order_relaxed)) {
      lock.unlock();
      waiter->complete({});
      return;
    }
    const auto id = state->next_id++;
    if (slot.is_connected()) slot.template emplace<Canceller>(state, id);
    state->waiters.emplace(id, std::move(waiter));
  }

  std::shared_ptr<detail::CancellationState> state_;
};

}  // namespace vd
