#pragma once
// The reader helpers of the program: a few per kind of file (PDF previews,
// material thumbnails, Revit documents), each pool with a bounded line of
// waiting files, so that a slow file of one job holds one helper for at
// most the wall-clock limit while the other jobs of its kind go on with the
// others, in the order they asked.
//
//   auto& helpers = app.state<ReaderHelpers>();           // registered with the jobs' states
//   auto reply = co_await helpers.pool(ReaderKind::pdf).call(helpers.waits(), request);
//
// A file that finds the line full is refused at once ("The file readers are
// busy") rather than queued without end. The helpers are started on first
// use and killed when the state goes (with the application object), or
// earlier by close() at the program's exit.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

#include "reader_helper/helper_process.hpp"
#include "utils/result.hpp"

namespace vd::reader_helper {

// The helper program, installed beside the program.
inline constexpr const char* kHelperFileName = "design-app-reader";

inline constexpr const char* kHelpersBusy = "The file readers are busy";

struct HelperOptions {
  std::filesystem::path executable;
  HelperLimits limits = kHelperLimits;
  // Helpers per kind: two, so that one slow file leaves its kind a helper.
  std::size_t helpers_per_kind = 2;
  // Files that may wait for a helper of one kind. Each running job has at
  // most one file of a kind in hand; far more jobs than this is a flood.
  std::size_t max_waiting = 64;
};

// The helper beside the program, with the program's limits.
HelperOptions default_helper_options();

class HelperPool {
 public:
  HelperPool(const boost::asio::any_io_executor& executor, const HelperOptions& options);

  // The request's reply from the next free helper, waited for on `blocking`.
  boost::asio::awaitable<Result<Fields>> call(boost::asio::thread_pool::executor_type blocking, Fields request);

  // The process ids of the running helpers, and the files waiting for one:
  // for tests.
  std::vector<pid_t> running() const;
  std::size_t waiting() const { return waiting_.load(); }

  // Kills the running helpers and starts no more (HelperProcess::close).
  void close();

 private:
  using Free =
      boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::shared_ptr<HelperProcess>)>;
  std::vector<std::shared_ptr<HelperProcess>> helpers_;
  Free free_;
  std::atomic<std::size_t> waiting_{0};
  std::size_t max_waiting_;
};

enum class ReaderKind { pdf, material, revit };

// The pools, one per kind, and the threads that wait for their replies: a
// thread per helper of their own, so that files in hand (each up to its
// wall-clock limit) never take the program's blocking pool from the files,
// the keyring and the rest. A managed state.
class ReaderHelpers {
 public:
  ReaderHelpers(const boost::asio::any_io_executor& executor, const HelperOptions& options);
  // Kills the running helpers, then waits for the threads.
  ~ReaderHelpers() { close(); }
  HelperPool& pool(ReaderKind kind) { return *pools_[static_cast<std::size_t>(kind)]; }
  // Where a call waits for its helper's reply.
  boost::asio::thread_pool::executor_type waits() { return waits_.get_executor(); }

  // At the program's exit, before the blocking pool is joined: the files in
  // hand end at once instead of at their wall-clock limit.
  void close() {
    for (auto& pool : pools_) pool->close();
  }

 private:
  std::vector<std::unique_ptr<HelperPool>> pools_;
  boost::asio::thread_pool waits_;
};

}  // namespace vd::reader_helper
