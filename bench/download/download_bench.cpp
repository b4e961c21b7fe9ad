// Load figures for the download routine against a loopback server.
//
//   vd_bench_download one <url> <folder>
//       one download into <folder>; prints bytes, seconds, MiB/s and this
//       process's peak resident set size (getrusage).
//   vd_bench_download parallel <base-url> <folder> <count> <bytes>
//       <count> downloads of <base-url>/bytes/<bytes> at once, under a soft
//       descriptor limit of 1024; prints how many completed, the failures by
//       kind, and the most descriptors seen open at one time.
#include <sys/resource.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "auth/token_states.hpp"
#include "config/app_config.hpp"
#include "download/download.hpp"
#include "shell/shell_api.hpp"
#include "support/recording_shell.hpp"

namespace {

namespace fs = std::filesystem;

// The optional gives co_spawn a result type that can be default-constructed, which it needs when
// the coroutine ends in an exception. The coroutine holds url and name by reference, so the caller
// must keep both strings alive and in place until the future is ready.
boost::asio::awaitable<std::optional<vd::DownloadResult>> fetch(vd::App& app, const std::string& url,
                                                                const std::string& name) {
  auto result = co_await vd::download(app, url, name, false);
  co_return std::optional<vd::DownloadResult>(std::move(result));
}

// On Linux ru_maxrss is in KiB and is the highest value since the process began, so start-up
// counts as well as the download.
long peak_rss_kib() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The count includes the descriptor that the iterator itself holds on the directory. An error ends
// the loop with what was counted so far, or 0 when the directory could not be opened.
std::size_t open_descriptors() {
  std::size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

int one(vd::App& app, const std::string& url, const fs::path& folder) {
  const std::string name = "bench-one.bin";
  const auto start = std::chrono::steady_clock::now();
  // get() blocks this thread until the download ends on the app's runtime, and rethrows an
  // exception that left the coroutine. That wait is what keeps the references passed to fetch
  // valid.
  auto result = boost::asio::co_spawn(app.runtime(), fetch(app, url, name), boost::asio::use_future).get();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!result->ok()) {
    std::fprintf(stderr, "download failed: %s\n", std::string(vd::download_error_key(result->error())).c_str());
    return 1;
  }
  const auto bytes = fs::file_size(folder / name);
  // For example, 104857600 bytes in 0.5 s print as 200.0 MiB/s.
  std::printf("bytes %ju\nseconds %.3f\nMiB/s %.1f\npeak_rss_kib %ld\n", static_cast<std::uintmax_t>(bytes), seconds,
              static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds, peak_rss_kib());
  return 0;
}

int parallel(vd::App& app, const std::string& base, int count, const std::string& size) {
  struct rlimit limit {};
  getrlimit(RLIMIT_NOFILE, &limit);
  // Only the soft limit is changed, and only downwards: a process started with 256 keeps 256, and
  // the last figure printed shows it.
  if (limit.rlim_cur > 1024) {
    limit.rlim_cur = 1024;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  std::atomic<bool> done{false};
  std::atomic<std::size_t> most{0};
  // The watcher is the only writer of most, so a plain compare and store is enough. It samples
  // about once a millisecond, so a shorter peak can be missed.
  std::thread watcher([&] {
    while (!done) {
      const auto n = open_descriptors();
      if (n > most) most = n;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const std::string url = base + "/bytes/" + size;
  std::vector<std::string> names;
  // All names are in place before the first download starts, because fetch refers to the elements
  // and a later push_back could move them.
  for (int i = 0; i < count; ++i) names.push_back("bench-" + std::to_string(i) + ".bin");
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::future<std::optional<vd::DownloadResult>>> running;
  for (int i = 0; i < count; ++i)
    running.push_back(boost::asio::co_spawn(app.runtime(), fetch(app, url, names[i]), boost::asio::use_future));
  int completed = 0;
  std::map<std::string, int> failures;
  // The downloads are already running, so waiting in starting order delays only the counting, not
  // the other transfers. Every future is waited for before names and url go out of scope.
  for (auto& f : running) {
    auto r = f.get();
    if (r->ok())
      ++completed;
    else
      ++failures[std::string(vd::download_error_key(r->error()))];
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The watcher must be told to stop and then joined: it uses locals of this function, and
  // destroying a joinable thread would end the program.
  done = true;
  watcher.join();
  std::printf("downloads %d\ncompleted %d\nseconds %.3f\nmost_open_descriptors %zu\ndescriptor_limit %ju\n", count,
              completed, seconds, most.load(), static_cast<std::uintmax_t>(limit.rlim_cur));
  for (const auto& [key, n] : failures) std::printf("failed %s %d\n", key.c_str(), n);
  return completed == count ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // argc counts the program name, so "one" needs 4 and "parallel" 6. In both modes argv[3] is the
  // folder.
  if (!((mode == "one" && argc == 4) || (mode == "parallel" && argc == 6))) {
    std::fprintf(stderr, "usage: %s one <url> <folder>\n       %s parallel <base-url> <folder> <count> <bytes>\n",
                 argv[0], argv[0]);
    return 2;
  }
  const fs::path folder = argv[3];
  // Declared before the app that takes it, so it is destroyed after the app.
  vd::test::RecordingShell shell;
  vd::App app(shell, vd::app_config());
  vd::auth::manage_token_states(app);
  // This is the same folder in which one() looks for bench-one.bin afterwards.
  app.register_settings({folder});
  // Standard output also carries each download's "Requested download from"
  // line; the figures are the lines of the form "<name> <value>".
  const int rc = mode == "one" ? one(app, argv[2], folder) : parallel(app, argv[2], std::stoi(argv[4]), argv[5]);
  return rc;
}
