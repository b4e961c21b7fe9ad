#pragma once
// Bounds a call that a fault would leave hanging for good (a thread stuck in
// open() on a FIFO, say), so that the hang fails the test instead of stopping
// the whole run. Not a measure of speed: the limit is far above any normal
// answer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <thread>

namespace vd::test {

// Runs `call` on a thread of its own and waits up to `limit` for it. A call
// still running then is freed by `release` (repeated until it returns) and
// its result is dropped: nothing comes back, which the test reports.
template <typename F>
auto within_deadline(F call, const std::function<void()>& release,
                     std::chrono::seconds limit = std::chrono::seconds(20)) -> std::optional<decltype(call())> {
  using R = decltype(call());
  std::packaged_task<R()> task(std::move(call));
  auto future = task.get_future();
  std::thread worker(std::move(task));
  const bool answered = future.wait_for(limit) == std::future_status::ready;
  if (!answered) do
      release();
    while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
  worker.join();
  if (!answered) return std::nullopt;
  return future.get();
}

// A FIFO at `path`, for files a user or another program can replace.
inline void make_fifo(const std::filesystem::path& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + path.string());
}

// Frees a reader stuck opening the FIFO at `path`: a writer comes and goes,
// so the reader's open returns and its read sees the end.
inline void release_fifo(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

}  // namespace vd::test
