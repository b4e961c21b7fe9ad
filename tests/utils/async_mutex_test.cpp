/*
 * Checks what callers of vd::AsyncMutex rely on: waiters are served in arrival order on their own
 * executors, holders never overlap, a free lock is taken without a detour, and a cancelled waiter
 * leaves the queue. Handlers and coroutines run on a thread pool where real parallelism matters,
 * and on a single io_context where the exact order of steps is checked. Unlocking hands ownership
 * to the next waiter before that waiter's completion runs, and the try_lock expectations rest on
 * that.
 */
#include "utils/async_mutex.hpp"
#include "utils/cancellation_token.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

TEST(AsyncMutex, WaitersGetTheLockInArrivalOrderOnTheirOwnExecutors) {
  asio::thread_pool pool(4);
  vd::AsyncMutex mutex;
  // Held from here until all 16 waiters are queued, so arrival order is simply the loop order.
  auto held = mutex.try_lock();
  ASSERT_TRUE(held);

  constexpr int kWaiters = 16;
  std::mutex record_mutex;
  std::vector<int> order;
  std::atomic<int> wrong_executor{0};
  std::promise<void> all_done;
  std::atomic<int> remaining{kWaiters};

  for (int i = 0; i < kWaiters; ++i) {
    auto strand = asio::make_strand(pool);
    mutex.async_lock(asio::bind_executor(strand, [&, i, strand](error_code ec, vd::AsyncLockGuard guard) {
      if (ec || !guard || !strand.running_in_this_thread()) ++wrong_executor;
      {
        // A lock of its own, so that the record stays sound even if the mutex under test let two
        // holders in.
        std::lock_guard lock(record_mutex);
        order.push_back(i);
      }
      // Keep the lock across a hop through the pool before handing it on.
      asio::post(strand, [&, guard = std::move(guard)]() mutable {
        guard.unlock();
        if (--remaining == 0) all_done.set_value();
      });
    }));
  }
  held.unlock();
  all_done.get_future().wait();
  pool.join();

  std::vector<int> expected(kWaiters);
  for (int i = 0; i < kWaiters; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_EQ(wrong_executor.load(), 0);
}

TEST(AsyncMutex, CoroutinesOnAThreadPoolNeverOverlapInside) {
  asio::thread_pool pool(4);
  vd::AsyncMutex mutex;
  int counter = 0;  // deliberately not atomic: only the mutex protects it
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  constexpr int kCoroutines = 8, kRounds = 200;

  for (int c = 0; c < kCoroutines; ++c) {
    asio::co_spawn(
        pool,
        [&]() -> asio::awaitable<void> {
          for (int r = 0; r < kRounds; ++r) {
            auto guard = co_await mutex.async_lock();
            if (inside.fetch_add(1) != 0) overlapped = true;
            // Reading, suspending and writing back makes an overlap show: two coroutines that both
            // saw 5 would both store 6. With no loss the end value is 8 * 200 = 1600.
            const int seen = counter;
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            counter = seen + 1;
            // Counted down before guard is destroyed at the end of the round, or the next holder
            // could see 1 and report a false overlap.
            inside.fetch_sub(1);
          }
        },
        asio::detached);
  }
  pool.join();
  EXPECT_FALSE(overlapped.load());
  EXPECT_EQ(counter, kCoroutines * kRounds);
}

TEST(AsyncMutex, AFreeLockIsTakenOnTheSpotAndAHeldOneQueuesCoroutinesInOrder) {
  asio::io_context io;
  vd::AsyncMutex mutex;
  std::vector<std::string> trace;
  // The coroutine reaches mutex and trace through this lambda object, so locker has to outlive
  // io.run(); name is a copy held by the coroutine.
  auto locker = [&](std::string name) -> asio::awaitable<void> {
    auto guard = co_await mutex.async_lock();
    trace.push_back(name);
  };
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        // Queued ahead of the lock request: had async_lock suspended and come back through io,
        // this entry would precede "holder" in the trace.
        asio::post(io, [&] { trace.push_back("posted before the lock"); });
        auto guard = co_await mutex.async_lock();
        trace.push_back("holder");
        auto second = locker("second");
        auto third = locker("third");
        asio::co_spawn(io, std::move(second), asio::detached);
        asio::co_spawn(io, std::move(third), asio::detached);
        // Let both start and queue behind the holder before it lets go.
        for (int i = 0; i < 4; ++i) co_await asio::post(io, asio::use_awaitable);
        trace.push_back("holder done");
      },
      asio::detached);
  io.run();
  const std::vector<std::string> expected{"holder", "posted before the lock", "holder done", "second", "third"};
  EXPECT_EQ(trace, expected);
  EXPECT_TRUE(mutex.try_lock());
}

TEST(AsyncMutex, TryLockNeverOvertakesAQueuedWaiter) {
  asio::io_context io;
  vd::AsyncMutex mutex;
  auto first = mutex.try_lock();
  ASSERT_TRUE(first);
  EXPECT_FALSE(mutex.try_lock());

  vd::AsyncLockGuard second;
  mutex.async_lock(asio::bind_executor(io, [&](error_code ec, vd::AsyncLockGuard g) {
    EXPECT_FALSE(ec);
    second = std::move(g);
  }));
  first.unlock();
  // Handed to the waiter, whose completion has not run yet.
  EXPECT_FALSE(mutex.try_lock());
  io.run();
  ASSERT_TRUE(second);
  second.unlock();
  EXPECT_TRUE(mutex.try_lock());
}

TEST(AsyncMutex, WaiterThatLosesARaceLeavesTheQueue) {
  using namespace asio::experimental::awaitable_operators;
  asio::io_context io;
  vd::AsyncMutex mutex;
  vd::CancellationToken token;
  auto held = mutex.try_lock();
  token.cancel();

  bool done = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        // The || operator cancels the losing side and then waits for it to finish, so a lock wait
        // that ignored cancellation would keep this line from completing. Index 1 is the token.
        auto winner = co_await (mutex.async_lock() || token.async_wait());
        EXPECT_EQ(winner.index(), 1u);
        done = true;
      },
      asio::detached);
  // poll() stops when nothing is ready, whereas run() would block on a lock wait that never ends.
  while (io.poll() > 0) {
  }
  ASSERT_TRUE(done) << "the lock wait did not give way to the cancelled token";

  // Nobody is queued any more, so releasing frees the mutex outright.
  held.unlock();
  EXPECT_TRUE(mutex.try_lock());
}

}  // namespace
