#pragma once
// A FIFO mutex for Asio coroutines and handlers. Waiters queue in the order
// they called async_lock and each one is resumed through its own executor.
// Safe to use from any number of threads; holding it across co_await is the
// whole point (a std::mutex must never be held that way).
//
//   auto guard = co_await mutex.async_lock();   // unlocks when guard dies
//
// In a coroutine a free mutex is taken on the spot: the coroutine goes on
// without a trip through its executor's queue. A held one queues the caller
// behind the waiters already there. Completion handlers (any other token)
// are always run through their executor, never inside async_lock.
// Per-operation cancellation (e.g. losing an awaitable_operators race)
// removes the waiter from the queue and completes it with operation_aborted.
// The mutex must outlive its guards and waiters.
#include "utils/async/pending_handler.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace vd {

class AsyncMutex;

// Ownership of an AsyncMutex; empty when default-made or moved from.
class [[nodiscard]] AsyncLockGuard {
 public:
  AsyncLockGuard() = default;
  AsyncLockGuard(AsyncLockGuard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
  AsyncLockGuard& operator=(AsyncLockGuard&& other) noexcept {
    if (this != &other) {
      unlock();
      mutex_ = std::exchange(other.mutex_, nullptr);
    }
    return *this;
  }
  AsyncLockGuard(const AsyncLockGuard&) = delete;
  AsyncLockGuard& operator=(const AsyncLockGuard&) = delete;
  ~AsyncLockGuard() { unlock(); }

  bool owns_lock() const noexcept { return mutex_ != nullptr; }
  explicit operator bool() const noexcept { return owns_lock(); }
  // Releases early; the next waiter, if any, gets the lock.
  inline void unlock() noexcept;

 private:
  friend class AsyncMutex;
  explicit AsyncLockGuard(AsyncMutex* mutex) noexcept : mutex_(mutex) {}
  AsyncMutex* mutex_ = nullptr;
};

class AsyncMutex {
 public:
  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;
  // Waiters still queued complete with operation_aborted and an empty guard.
  ~AsyncMutex() {
    std::map<std::uint64_t, std::unique_ptr<Waiter>> left;
    {
      std::lock_guard lock(state_);
      left.swap(waiters_);
    }
    for (auto& [ticket, waiter] : left) waiter->complete(boost::asio::error::operation_aborted, AsyncLockGuard{});
  }

  // Takes the lock only if it is free and nobody is queued for it.
  AsyncLockGuard try_lock() {
    std::lock_guard lock(state_);
    if (locked_) return {};
    locked_ = true;
    return AsyncLockGuard(this);
  }

  // Completion signature void(error_code, AsyncLockGuard); the handler runs
  // on its own executor even when the lock was free. The place in the queue
  // is taken inside this call.
  template <typename CompletionToken>
  auto async_lock(CompletionToken&& token) {
    return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code, AsyncLockGuard)>(
        [this](auto handler) { initiate(std::move(handler)); }, token);
  }

  // `co_await async_lock()` yields the guard (and throws when the wait is
  // cancelled). Free: taken at once, no post. Held: the place in the queue
  // is taken when the coroutine awaits it.
  boost::asio::awaitable<AsyncLockGuard> async_lock() {
    if (auto guard = try_lock()) co_return std::move(guard);
    auto queued = async_lock(boost::asio::use_awaitable);
    co_return co_await std::move(queued);
  }

 private:
  friend class AsyncLockGuard;
  using Waiter = detail::PendingHandler<boost::system::error_code, AsyncLockGuard>;

  struct Canceller {
    AsyncMutex* mutex;
    std::uint64_t ticket;
    void operator()(boost::asio::cancellation_type_t) const { mutex->abandon(ticket); }
  };

  template <typename Handler>
  void initiate(Handler handler) {
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    auto waiter = detail::make_pending_handler<boost::system::error_code, AsyncLockGuard>(std::move(handler));
    std::unique_lock lock(state_);
    if (!locked_) {
      locked_ = true;
      lock.unlock();
      waiter->complete({}, AsyncLockGuard(this));
      return;
    }
    const auto ticket = next_ticket_++;
    // Installed before the waiter becomes visible to unlock(), so the slot is
    // never touched here after a completion may have been posted.
    if (slot.is_connected()) slot.template emplace<Canceller>(this, ticket);
    waiters_.emplace(ticket, std::move(waiter));
  }

  // Hands the lock straight to the first waiter, so nobody can overtake it.
  void unlock() noexcept {
    std::unique_ptr<Waiter> next;
    {
      std::lock_guard lock(state_);
      if (waiters_.empty()) {
        locked_ = false;
        return;
      }
      next = std::move(waiters_.begin()->second);
      waiters_.erase(waiters_.begin());
    }
    next->complete({}, AsyncLockGuard(this));
  }

  void abandon(std::uint64_t ticket) {
    std::unique_ptr<Waiter> waiter;
    {
      std::lock_guard lock(state_);
      auto it = waiters_.find(ticket);
      if (it == waiters_.end()) return;  // already handed the lock
      waiter = std::move(it->second);
      waiters_.erase(it);
    }
    waiter->complete(boost::asio::error::operation_aborted, AsyncLockGuard{});
  }

  std::mutex state_;
  bool locked_ = false;
  std::uint64_t next_ticket_ = 0;
  std::map<std::uint64_t, std::unique_ptr<Waiter>> waiters_;  // by ticket: arrival order
};

inline void AsyncLockGuard::unlock() noexcept {
  if (auto* mutex = std::exchange(mutex_, nullptr)) mutex->unlock();
}

}  // namespace vd
