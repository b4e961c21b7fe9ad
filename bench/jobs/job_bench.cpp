// Whole-job figures for a library upload job: the fake library service and
// blob storage, the program's add-in server with one simulated add-in that
// parses families, and the program's job code with its own shared runtime.
//
//   vd_bench_job [--files N] [--threads T]
//       N files (500) in the proportions below, runtime of T threads (2).
//       Prints the time to the completing "file-parsed" event, files per
//       second per kind, peak resident set and descriptors, and the latency
//       of list_revit_instances sampled every 100 ms meanwhile.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "config/app_config.hpp"
#include "jobs/job_records.hpp"
#include "jobs/upload_job.hpp"
#include "revit/registry.hpp"
#include "support/addin_server.hpp"
#include "support/app_tasks.hpp"
#include "support/fake_services.hpp"
#include "support/recording_shell.hpp"
#include "support/simulated_addin.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Kind {
  const char* name;
  const char* extension;
  double share;          // of the job's files
  std::uint64_t bytes;   // each
};

// Families with a catalog for every second one; projects and templates are
// the large files.
const Kind kKinds[] = {
    {"family", "rfa", 0.30, 256 * 1024},   {"catalog", "txt", 0.15, 2 * 1024},
    {"project", "rvt", 0.15, 1024 * 1024}, {"template", "rte", 0.05, 512 * 1024},
    {"pdf", "pdf", 0.20, 256 * 1024},      {"material", "png", 0.15, 128 * 1024},
};

int count_fds() {
  int n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/self/fd", ec); it != fs::directory_iterator(); it.increment(ec)) ++n;
  return n;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  int files = 500;
  unsigned threads = 2;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--files") files = std::atoi(argv[i + 1]);
    else if (flag == "--threads") threads = static_cast<unsigned>(std::atoi(argv[i + 1]));
  }
  // The program's own lines (one per download and per add-in message) go
  // to /dev/null; the report keeps the original standard output.
  std::fflush(stdout);
  const int report_fd = ::dup(1);
  const int null_fd = ::open("/dev/null", O_WRONLY);
  ::dup2(null_fd, 1);
  ::close(null_fd);
  std::FILE* report = ::fdopen(report_fd, "w");

  char pattern[] = "/tmp/vd-bench-job-XXXXXX";
  const fs::path home = mkdtemp(pattern);
  setenv("XDG_DATA_HOME", home.c_str(), 1);

  vd::test::FakeServices fakes;
  vd::test::RecordingShell shell;
  vd::AppConfig config = vd::app_config();
  const std::string base = fakes.base_url();
  config.api.library = base;
  auto app = std::make_shared<vd::App>(shell, config, threads);
  app->access_token.token = "bench-token";
  fs::create_directories(home / "Downloads");
  app->register_settings({home / "Downloads"});
  vd::test::LoopbackServer server;
  if (auto started = server.start(app); !started) {
    std::fprintf(stderr, "server: %s\n", started.error().c_str());
    return 1;
  }
  vd::test::SimulatedAddins addins;
  addins.connect("bench", server.port());
  std::string instance;
  vd::test::wait_until([&] { return vd::test::run_task(*app, vd::revit::list_revit_instances(*app)).size() == 1; });
  instance = vd::test::run_task(*app, vd::revit::list_revit_instances(*app))[0]["instance_id"];

  // The job: names numbered per kind; every second family has its catalog.
  json list = json::array();
  std::uint64_t total_bytes = 0;
  std::map<std::string, std::string> kind_of;  // file id -> kind
  for (const Kind& kind : kKinds) {
    const int n = static_cast<int>(kind.share * files + 0.5);
    for (int i = 0; i < n; ++i) {
      const std::string stem = std::string(kind.name == std::string("catalog") ? "family" : kind.name) + "-" + std::to_string(kind.name == std::string("catalog") ? 2 * i : i);
      const std::string id = std::string(kind.name) + "-" + std::to_string(i);
      list.push_back({{"file_id", id}, {"file_name", stem + "." + kind.extension}, {"size", kind.bytes}});
      kind_of[id] = kind.name;
      total_bytes += kind.bytes;
    }
  }
  const std::string job = "bench-job";
  auto seeded = fakes.post_json("/__control/library/jobs",
                                json{{"library_id", "bench-library"}, {"job_id", job}, {"files", list}}.dump());
  if (seeded.status != 200) {
    std::fprintf(stderr, "seeding failed: %s\n", seeded.body.c_str());
    return 1;
  }

  std::mutex mutex;
  std::map<std::string, Clock::time_point> last_of_kind;
  std::map<std::string, int> reported;
  std::atomic<bool> completed{false};
  Clock::time_point done_at;
  shell.on_emit = [&](const std::string& event, const nlohmann::ordered_json& payload) {
    if (event != "file-parsed") return;
    std::lock_guard lock(mutex);
    const std::string kind = kind_of[payload["file_id"].get<std::string>()];
    last_of_kind[kind] = Clock::now();
    ++reported[kind];
    if (payload["completed"] == true) {
      done_at = Clock::now();
      completed = true;
    }
  };

  // The unrelated command, sampled every 100 ms, and the descriptors.
  std::vector<double> latencies_ms;
  int peak_fds = 0;
  std::atomic<bool> sampling{true};
  std::thread sampler([&] {
    while (sampling) {
      const auto t = Clock::now();
      (void)vd::test::run_task(*app, vd::revit::list_revit_instances(*app));
      latencies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
      peak_fds = std::max(peak_fds, count_fds());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  const auto start = Clock::now();
  vd::jobs::ProcessJobRequest request{"bench-request", instance, "bench-library", job};
  auto result = vd::test::run_task(*app, vd::jobs::process_job(*app, request, vd::jobs::kind_workers()));
  const auto returned = Clock::now();
  if (!result) {
    std::fprintf(stderr, "process_job failed: %s\n", result.error().c_str());
    sampling = false;
    sampler.join();
    return 1;
  }
  vd::test::wait_until([&] { return completed.load(); }, std::chrono::seconds(600));
  sampling = false;
  sampler.join();
  if (!completed) {
    std::fprintf(stderr, "the job did not complete\n");
    return 1;
  }

  auto seconds = [&](Clock::time_point t) { return std::chrono::duration<double>(t - start).count(); };
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::fprintf(report, "files %d, %.1f MiB (runtime threads %u)\n", files,
               static_cast<double>(total_bytes) / (1024.0 * 1024.0), threads);
  std::fprintf(report, "process_job returned after %.2f s (downloads done, families sent, workers started)\n", seconds(returned));
  std::fprintf(report, "completed after %.2f s\n", seconds(done_at));
  for (const auto& [kind, n] : reported)
    std::fprintf(report, "  %-9s %4d files, last at %.2f s, %.1f files/s\n", kind.c_str(), n, seconds(last_of_kind[kind]),
                n / seconds(last_of_kind[kind]));
  std::fprintf(report, "peak_rss_kib %ld\npeak_fds %d\n", usage.ru_maxrss, peak_fds);
  std::fprintf(report, "list_revit_instances: %zu samples, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", latencies_ms.size(),
              percentile(latencies_ms, 0.5), percentile(latencies_ms, 0.99), percentile(latencies_ms, 1.0));
  std::fclose(report);
  server.stop();
  app->shutdown();
  fs::remove_all(home);
  return 0;
}
