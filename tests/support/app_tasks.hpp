#pragma once
// Driving the program's asynchronous parts from a test thread: run a task on
// the application's runtime and wait for its result, wait for a condition,
// and look at the error events the program records.
//
//   auto token = vd::test::run_task(*app, vd::auth::get_token(app));
//   ASSERT_TRUE(vd::test::wait_until([&] { return instances().size() == 2; }));
//   auto errors = std::make_shared<vd::test::ErrorEvents>();
//   vd::log::set_sink_for_testing(errors);
#include "app/app.hpp"
#include "support/error_events.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vd::test {

namespace detail {
template <typename T>
boost::asio::awaitable<void> settle(boost::asio::awaitable<T> task, std::shared_ptr<std::promise<T>> promise) {
  promise->set_value(co_await std::move(task));
}
}  // namespace detail

// Starts `task` on the application's runtime. (The program's Result has no
// empty state, so co_spawn cannot hand it to a future itself.)
template <typename T>
std::future<T> start_task(App& app, boost::asio::awaitable<T> task) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  boost::asio::co_spawn(app.runtime(), detail::settle(std::move(task), promise), boost::asio::detached);
  return future;
}

// Waits for a started task; throws when it does not finish within `limit`.
template <typename T>
T wait_for_task(std::future<T>& future, std::chrono::seconds limit = std::chrono::seconds(30)) {
  if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("the task did not finish in time");
  return future.get();
}

template <typename T>
T run_task(App& app, boost::asio::awaitable<T> task) {
  auto future = start_task(app, std::move(task));
  return wait_for_task(future);
}

// Polls `done` every 10 ms; false once `limit` has passed.
inline bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace vd::test
