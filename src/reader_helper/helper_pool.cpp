/*
 * Hands each request to an idle helper process and brings back its reply. A channel holds the idle
 * helpers: a call takes one out, runs the blocking exchange on the executor it was given and puts
 * the helper back, so that a helper has one request at a time. Calls beyond the cap on waiting are
 * refused at once.
 */
#include "reader_helper/helper_pool.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "utils/async/run_blocking.hpp"
#include "utils/program_path.hpp"

namespace vd::reader_helper {

namespace asio = boost::asio;

HelperOptions default_helper_options() {
  HelperOptions options;
  options.executable = program_path().parent_path() / kHelperFileName;
  return options;
}

HelperPool::HelperPool(const asio::any_io_executor& executor, const HelperOptions& options)
    : free_(executor, std::max<std::size_t>(options.helpers_per_kind, 1)), max_waiting_(options.max_waiting) {
  // The channel has room for as many helpers as are made here, so putting one back never finds it
  // full.
  for (std::size_t i = 0; i < std::max<std::size_t>(options.helpers_per_kind, 1); ++i) {
    helpers_.push_back(std::make_shared<HelperProcess>(HelperProcessOptions{options.executable, options.limits}));
    free_.try_send(boost::system::error_code{}, helpers_.back());
  }
}

std::vector<pid_t> HelperPool::running() const {
  std::vector<pid_t> pids;
  for (const auto& helper : helpers_)
    if (const pid_t pid = helper->pid(); pid > 0) pids.push_back(pid);
  return pids;
}

void HelperPool::close() {
  for (const auto& helper : helpers_) helper->close();
}

asio::awaitable<Result<Fields>> HelperPool::call(asio::thread_pool::executor_type blocking, Fields request) {
  // The line: those waiting and the one about to be served.
  if (waiting_.fetch_add(1) >= max_waiting_) {
    // fetch_add gives the count before this call: with a cap of 64, the 65th in line sees 64,
    // takes its own count back and is refused.
    waiting_.fetch_sub(1);
    co_return err(kHelpersBusy);
  }
  auto taking = free_.async_receive(asio::as_tuple(asio::use_awaitable));
  auto [error, helper] = co_await std::move(taking);
  waiting_.fetch_sub(1);
  if (error || !helper) co_return err(kHelpersBusy);
  // The helper goes back however the call ends.
  struct Back {
    Free& free;
    std::shared_ptr<HelperProcess> helper;
    ~Back() { free.try_send(boost::system::error_code{}, std::move(helper)); }
  } back{free_, helper};
  auto read = [helper, request = std::move(request)] { return helper->call(request); };
  co_return co_await run_blocking(blocking, std::move(read));
}

// One thread for each helper of the three kinds, 3 x 2 = 6 by default, so a call that has its
// helper need not wait for a thread.
ReaderHelpers::ReaderHelpers(const asio::any_io_executor& executor, const HelperOptions& options)
    : waits_(3 * std::max<std::size_t>(options.helpers_per_kind, 1)) {
  for (int kind = 0; kind < 3; ++kind) pools_.push_back(std::make_unique<HelperPool>(executor, options));
}

}  // namespace vd::reader_helper
