/*
 * Pins down how a cancellation token treats its callbacks and its awaitable wait. Callbacks are
 * checked for order, late registration and removal, both from inside the callback and from another
 * thread while it runs. The wait is driven by hand on an io_context: polling until nothing is
 * ready shows that a coroutine is still suspended, and a later run shows that cancelling resumed
 * it.
 */
#include "utils/cancellation_token.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

TEST(CancellationToken, CallbacksRunOnceInOrderAndLateOnesRunAtOnce) {
  vd::CancellationToken token;
  const vd::CancellationToken copy = token;
  std::vector<int> calls;
  auto a = token.on_cancel([&] { calls.push_back(1); });
  auto removed = token.on_cancel([&] { calls.push_back(99); });
  auto b = copy.on_cancel([&] { calls.push_back(2); });
  // Dropped before the cancel, so 99 must not reach calls; 1 and 2 keep registration order
  // although they went in through different copies.
  removed.reset();

  EXPECT_FALSE(copy.is_cancelled());
  // Expecting {1, 2} after two cancels means that the copies share one state and that the second
  // cancel runs nothing again.
  copy.cancel();
  token.cancel();
  EXPECT_TRUE(token.is_cancelled());
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));

  auto late = token.on_cancel([&] { calls.push_back(3); });
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
}

TEST(CancellationToken, CallbackMayDropItsOwnRegistration) {
  vd::CancellationToken token;
  std::optional<vd::CancellationRegistration> registration;
  int calls = 0;
  registration.emplace(token.on_cancel([&] {
    ++calls;
    registration.reset();  // same thread: must not wait for itself
  }));
  token.cancel();
  EXPECT_EQ(calls, 1);
}

TEST(CancellationToken, DeregisteringWaitsForACallbackRunningElsewhere) {
  vd::CancellationToken token;
  std::promise<void> entered, release, about_to_reset;
  std::atomic<bool> callback_finished{false};
  auto registration = token.on_cancel([&] {
    entered.set_value();
    release.get_future().wait();
    callback_finished = true;
  });
  std::thread canceller([&] { token.cancel(); });
  // From here the callback is running on the canceller thread and blocks until release is set.
  entered.get_future().wait();

  bool finished_when_reset_returned = false;
  std::thread dropper([&] {
    about_to_reset.set_value();
    registration.reset();
    finished_when_reset_returned = callback_finished.load();
  });
  // The reset may begin before or after release is set; if deregistering waits as it must, the
  // flag reads true either way, so timing cannot fail the test.
  about_to_reset.get_future().wait();
  release.set_value();
  dropper.join();
  canceller.join();
  EXPECT_TRUE(finished_when_reset_returned);
}

TEST(CancellationToken, WaitIsLevelTriggered) {
  asio::io_context io;
  vd::CancellationToken token;
  int woken = 0;
  auto waiter = [&]() -> asio::awaitable<void> {
    co_await token.async_wait();
    ++woken;
  };
  asio::co_spawn(io, waiter(), asio::detached);
  while (io.poll() > 0) {
  }
  EXPECT_EQ(woken, 0);

  std::thread([&] { token.cancel(); }).join();
  io.restart();
  io.run();
  EXPECT_EQ(woken, 1);

  // Already cancelled: a new wait completes without anyone cancelling again.
  asio::co_spawn(io, waiter(), asio::detached);
  // The run above ran out of work and left the context stopped; without a restart the next run
  // would return at once and woken would stay at 1.
  io.restart();
  io.run();
  EXPECT_EQ(woken, 2);
}

TEST(CancellationToken, WaitTakesPartInAwaitableOperatorRaces) {
  asio::io_context io;
  vd::CancellationToken token;
  asio::steady_timer never(io, asio::steady_timer::time_point::max());
  std::optional<std::size_t> token_race, other_race;

  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        // The token loses: its wait must leave the token and let go of the
        // io_context's work, or the context could never run dry.
        auto quick = [&]() -> asio::awaitable<void> { co_await asio::post(io, asio::use_awaitable); };
        // The index names the winner: 0 for the left operand, 1 for the right.
        other_race = (co_await (token.async_wait() || quick())).index();
      },
      asio::detached);
  while (io.poll() > 0) {
  }
  EXPECT_EQ(other_race, 1u);
  EXPECT_TRUE(io.stopped());

  io.restart();
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        token_race = (co_await (token.async_wait() || never.async_wait(asio::use_awaitable))).index();
      },
      asio::detached);
  while (io.poll() > 0) {
  }
  EXPECT_FALSE(token_race);
  token.cancel();
  io.run();
  EXPECT_EQ(token_race, 0u);
}

}  // namespace
