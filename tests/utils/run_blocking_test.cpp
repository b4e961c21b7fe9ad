// Blocking work on its own pool, awaited from the shared runtime.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <stdexcept>
#include <string>
#include <thread>

#include "utils/async/run_blocking.hpp"
#include "utils/result.hpp"

namespace {

namespace asio = boost::asio;

struct Pools {
  asio::thread_pool runtime{2};
  asio::thread_pool blocking{2};
};

// Returns the value, the thread the job ran on and the thread the
// coroutine continued on.
struct Observed {
  std::string value;
  std::thread::id job_thread;
  std::thread::id after_thread;
  bool after_on_runtime = false;
};

TEST(RunBlocking, RunsOnTheBlockingPoolAndResumesOnTheRuntime) {
  Pools pools;
  std::string big(4096, 'x');  // owned by the job, beyond the small-string buffer
  auto task = [&]() -> asio::awaitable<Observed> {
    Observed seen;
    auto job = [big, &seen] {
      seen.job_thread = std::this_thread::get_id();
      return big + "!";
    };
    seen.value = co_await vd::run_blocking(pools.blocking.get_executor(), std::move(job));
    seen.after_thread = std::this_thread::get_id();
    seen.after_on_runtime = pools.runtime.get_executor().running_in_this_thread();
    co_return seen;
  };
  Observed seen = asio::co_spawn(pools.runtime, task(), asio::use_future).get();
  EXPECT_EQ(seen.value, big + "!");
  EXPECT_TRUE(seen.after_on_runtime);
  EXPECT_NE(seen.job_thread, seen.after_thread);
}

TEST(RunBlocking, ExceptionsAndResultsWithoutDefaultReachTheCaller) {
  Pools pools;
  auto task = [&]() -> asio::awaitable<std::string> {
    std::string out;
    auto fails = []() -> int { throw std::runtime_error("disk gone"); };
    try {
      co_await vd::run_blocking(pools.blocking.get_executor(), std::move(fails));
    } catch (const std::exception& e) {
      out += e.what();
    }
    // Result has no default value: the pool must still hand it over.
    auto refused = [] { return vd::Result<int>(vd::err("refused")); };
    vd::Result<int> r = co_await vd::run_blocking(pools.blocking.get_executor(), std::move(refused));
    out += "|" + r.error();
    bool ran = false;
    auto nothing = [&ran] { ran = true; };
    co_await vd::run_blocking(pools.blocking.get_executor(), std::move(nothing));
    out += ran ? "|ran" : "|skipped";
    co_return out;
  };
  EXPECT_EQ(asio::co_spawn(pools.runtime, task(), asio::use_future).get(), "disk gone|refused|ran");
}

}  // namespace
