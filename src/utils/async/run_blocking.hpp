#pragma once
// Runs blocking work (files, the keyring, image and document parsing) on a
// pool of its own and resumes the awaiting coroutine on its own executor, so
// the shared runtime's threads never wait on a disk, a daemon or a parser.
//
//   auto read = [path] { return read_file(path); };
//   auto bytes = co_await run_blocking(app.blocking(), std::move(read));
//
// Name the job before the co_await, as above: g++ 12 destroys a lambda
// temporary written inside a co_await expression twice. The job is moved
// into the pool, so it may own what it works on; an exception it throws
// reaches the awaiting coroutine.
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace vd {

namespace detail {

// A default-constructible slot, so that a failed job has something to
// complete with whatever `fn` returns.
template <typename R>
struct BlockingResult {
  std::optional<R> value;
};

template <typename Executor, typename Fn>
auto start_blocking(Executor pool, Fn fn) {
  using R = std::invoke_result_t<Fn&>;
  using Signature =
      std::conditional_t<std::is_void_v<R>, void(std::exception_ptr),
                         void(std::exception_ptr, BlockingResult<std::conditional_t<std::is_void_v<R>, int, R>>)>;
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, Signature>(
      [pool](auto handler, Fn job) {
        auto home = boost::asio::get_associated_executor(handler);
        // Keeps the awaiting side's runtime alive while the job runs.
        auto work = boost::asio::make_work_guard(home);
        boost::asio::post(pool, [handler = std::move(handler), job = std::move(job), work = std::move(work),
                                 home]() mutable {
          std::exception_ptr failure;
          if constexpr (std::is_void_v<R>) {
            try {
              job();
            } catch (...) {
              failure = std::current_exception();
            }
            boost::asio::post(home, [handler = std::move(handler), failure]() mutable { std::move(handler)(failure); });
          } else {
            BlockingResult<R> result;
            try {
              result.value.emplace(job());
            } catch (...) {
              failure = std::current_exception();
            }
            boost::asio::post(home, [handler = std::move(handler), failure, result = std::move(result)]() mutable {
              std::move(handler)(failure, std::move(result));
            });
          }
          work.reset();
        });
      },
      boost::asio::use_awaitable, std::move(fn));
}

template <typename R, typename Op>
boost::asio::awaitable<R> finish_blocking(Op op) {
  if constexpr (std::is_void_v<R>) {
    co_await std::move(op);
  } else {
    BlockingResult<R> result = co_await std::move(op);
    co_return std::move(*result.value);
  }
}

}  // namespace detail

template <typename Executor, typename Fn>
boost::asio::awaitable<std::invoke_result_t<Fn&>> run_blocking(Executor pool, Fn fn) {
  return detail::finish_blocking<std::invoke_result_t<Fn&>>(detail::start_blocking(pool, std::move(fn)));
}

}  // namespace vd
