// Load figure for the import of an exported model: create, upload, start
// against the second product at <base-url>.
//
//   vd_bench_export <base-url> <file>
//       one import of <file>; prints bytes, seconds, MiB/s and this process's
//       peak resident set size (getrusage).
#include <sys/resource.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "auth/token_states.hpp"
#include "config/app_config.hpp"
#include "quevant/import_client.hpp"
#include "support/recording_shell.hpp"

namespace {

// The path is taken by value so that the coroutine owns it across its suspensions, then moved into
// the exported file. The optional gives co_spawn a default-constructible result type.
boost::asio::awaitable<std::optional<vd::Result<std::string>>> run(vd::App& app, std::string file) {
  vd::quevant::ExportedFile exported{std::move(file)};
  auto result =
      co_await vd::quevant::import_exported_project(app, "bench-project", std::move(exported), "Bench.rvt", "{3D}");
  co_return std::optional<vd::Result<std::string>>(std::move(result));
}

// The peak covers the whole life of the process, in KiB on Linux, so building the app is part of
// it.
long peak_rss_kib() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <base-url> <file>\n", argv[0]);
    return 2;
  }
  vd::test::RecordingShell shell;
  vd::AppConfig config = vd::app_config();
  // The address has to be set before the app is built from this config.
  config.api.quevant = argv[1];
  vd::App app(shell, config);
  vd::auth::manage_token_states(app);
  app.state<vd::auth::AccessTokenState>().token = "bench-token";

  const auto start = std::chrono::steady_clock::now();
  // The main thread waits here while the import runs on the app's runtime, so the time covers the
  // whole call, including the hand-over to the runtime.
  auto result = boost::asio::co_spawn(app.runtime(), run(app, argv[2]), boost::asio::use_future).get();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!result->ok()) {
    std::fprintf(stderr, "import failed: %s\n", result->error().c_str());
    return 1;
  }
  // Read after the clock has stopped, so the lookup is not timed; it throws if the file cannot be
  // found. As an example, 52428800 bytes in 4 s give 12.5 MiB/s.
  const auto bytes = std::filesystem::file_size(argv[2]);
  std::printf("bytes %ju\nseconds %.3f\nMiB/s %.1f\npeak_rss_kib %ld\n", static_cast<std::uintmax_t>(bytes), seconds,
              static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds, peak_rss_kib());
  app.shutdown();
  return 0;
}
