// Whole-job figures for a library upload job: the fake library service and
// blob storage, the program's add-in server with one simulated add-in that
// parses families, and the program's job code with its own shared runtime.
//
//   vd_bench_job [--files N] [--threads T]
//       N files (500) in the proportions below, runtime of T threads (2);
//       projects, templates, PDFs and materials are real documents that
//       their readers read whole.
//       Prints the time to the completing "file-parsed" event, files per
//       second per kind, peak resident set and descriptors, and the latency
//       of list_revit_instances sampled every 100 ms meanwhile.
#include <fcntl.h>
#include <malloc.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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
#include "jobs/workers/material_worker.hpp"
#include "jobs/workers/pdf_worker.hpp"
#include "main/features.hpp"
#include "support/program_app.hpp"
#include "readers/revit/compound_fixture.hpp"
#include "utils/text/base64.hpp"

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

// Real documents of each kind, made once and seeded for every file of the
// kind, so that each reader does its whole work: a project and a template
// (compound files with a version record and, for the project, a preview),
// a one-page PDF, a PNG picture. Families and catalogs are filler: the
// simulated add-in does not read them.
std::string read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string png_picture(int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_pattern_t* ramp = cairo_pattern_create_linear(0, 0, width, height);
  cairo_pattern_add_color_stop_rgb(ramp, 0, 0.8, 0.6, 0.4);
  cairo_pattern_add_color_stop_rgb(ramp, 1, 0.2, 0.3, 0.5);
  cairo_set_source(cr, ramp);
  cairo_paint(cr);
  cairo_pattern_destroy(ramp);
  cairo_destroy(cr);
  std::string out;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(surface);
  return out;
}

std::string pdf_document(const fs::path& scratch) {
  const fs::path file = scratch / "sheet.pdf";
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 595, 842);  // A4 in points
  cairo_t* cr = cairo_create(surface);
  for (int i = 0; i < 40; ++i) {
    cairo_set_source_rgb(cr, (i % 5) / 5.0, (i % 3) / 3.0, 0.5);
    cairo_rectangle(cr, 20 + 13 * i, 40 + 17 * i, 120, 60);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return read_whole(file);
}

std::string compound_document(const fs::path& scratch, const std::string& name, const std::string& preview_png,
                              std::size_t filler) {
  std::vector<vd::test::CompoundEntry> entries{
      {"BasicFileInfo", vd::test::utf16le("Worksharing: Not enabled\nAutodesk Revit 2024 (Build: 20230308_1635(x64))")}};
  if (!preview_png.empty()) entries.push_back({"RevitPreview4.0", std::string(300, '\0') + preview_png});
  entries.push_back({"Global", std::string(filler, 'x')});  // the model's bulk
  const fs::path file = scratch / name;
  vd::test::write_compound_file(file, entries, 512);
  return read_whole(file);
}

// The resident set now, from /proc/self/statm.
long rss_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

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
  vd::manage_feature_states(*app);
  vd::test::access_token(*app) = "bench-token";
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

  // The documents, Base64 for the fake's seeding.
  const fs::path scratch = home / "documents";
  fs::create_directories(scratch);
  const std::string preview = png_picture(256, 256);
  std::map<std::string, std::string> documents{
      {"project", vd::text::base64_encode(compound_document(scratch, "project.rvt", preview, 1024 * 1024))},
      {"template", vd::text::base64_encode(compound_document(scratch, "template.rte", "", 512 * 1024))},
      {"pdf", vd::text::base64_encode(pdf_document(scratch))},
      {"material", vd::text::base64_encode(png_picture(1600, 1200))},
  };

  // The job: names numbered per kind; every second family has its catalog.
  json list = json::array();
  std::uint64_t total_bytes = 0;
  std::map<std::string, std::string> kind_of;  // file id -> kind
  for (const Kind& kind : kKinds) {
    const int n = static_cast<int>(kind.share * files + 0.5);
    for (int i = 0; i < n; ++i) {
      const std::string stem = std::string(kind.name == std::string("catalog") ? "family" : kind.name) + "-" + std::to_string(kind.name == std::string("catalog") ? 2 * i : i);
      const std::string id = std::string(kind.name) + "-" + std::to_string(i);
      json file{{"file_id", id}, {"file_name", stem + "." + kind.extension}};
      if (const auto real = documents.find(kind.name); real != documents.end())
        file["base64"] = real->second;
      else
        file["size"] = kind.bytes;
      list.push_back(std::move(file));
      kind_of[id] = kind.name;
      total_bytes += documents.contains(kind.name) ? documents[kind.name].size() * 3 / 4 : kind.bytes;
    }
  }
  const std::string job = "bench-job";
  auto seeded = fakes.post_json("/__control/library/jobs",
                                json{{"library_id", "bench-library"}, {"job_id", job}, {"files", list}}.dump());
  if (seeded.status != 200) {
    std::fprintf(stderr, "seeding failed: %s\n", seeded.body.c_str());
    return 1;
  }
  list = json();  // the documents' copies are the bench's, not the program's
  documents.clear();
  ::malloc_trim(0);  // and their freed pages go back to the system

  std::mutex mutex;
  std::map<std::string, Clock::time_point> last_of_kind;
  std::map<std::string, int> reported;
  std::map<std::string, int> succeeded;
  std::map<std::string, std::string> first_error;  // of each kind, for the report
  std::atomic<bool> completed{false};
  Clock::time_point done_at;
  shell.on_emit = [&](const std::string& event, const nlohmann::ordered_json& payload) {
    if (event != "file-parsed") return;
    std::lock_guard lock(mutex);
    const std::string kind = kind_of[payload["file_id"].get<std::string>()];
    last_of_kind[kind] = Clock::now();
    ++reported[kind];
    if (payload["success"] == true) ++succeeded[kind];
    else if (first_error.find(kind) == first_error.end()) first_error[kind] = payload["error"].dump();
    if (payload["completed"] == true) {
      done_at = Clock::now();
      completed = true;
    }
  };

  // The unrelated command, sampled every 100 ms, and the descriptors.
  std::vector<double> latencies_ms;
  int peak_fds = 0;
  // The seeding's own copies of the documents are gone by now; what grows
  // from here is the job's.
  const long rss_before = rss_kib();
  long peak_rss = rss_before;
  std::atomic<bool> sampling{true};
  std::thread sampler([&] {
    while (sampling) {
      const auto t = Clock::now();
      (void)vd::test::run_task(*app, vd::revit::list_revit_instances(*app));
      latencies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
      peak_fds = std::max(peak_fds, count_fds());
      peak_rss = std::max(peak_rss, rss_kib());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  const auto start = Clock::now();
  vd::jobs::ProcessJobRequest request{"bench-request", vd::Uuid(instance), "bench-library", job};
  vd::jobs::KindWorkers workers = vd::jobs::kind_workers();
  workers.pdfs = vd::jobs::pdf_worker(VD_PDF_ENGINE_FILE);
  workers.materials = vd::jobs::material_worker(VD_THUMBNAIL_ENGINE_FILE);
  auto result = vd::test::run_task(*app, vd::jobs::process_job(*app, request, std::move(workers)));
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
  std::fprintf(report, "files %d, %.1f MiB (runtime threads %u)\n", files,
               static_cast<double>(total_bytes) / (1024.0 * 1024.0), threads);
  std::fprintf(report, "process_job returned after %.2f s (downloads done, families sent, workers started)\n", seconds(returned));
  std::fprintf(report, "completed after %.2f s\n", seconds(done_at));
  for (const auto& [kind, n] : reported)
    std::fprintf(report, "  %-9s %4d files (%d read and posted), last at %.2f s, %.1f files/s\n", kind.c_str(), n,
                 succeeded[kind], seconds(last_of_kind[kind]), n / seconds(last_of_kind[kind]));
  for (const auto& [kind, error] : first_error)
    std::fprintf(report, "  first failure of a %s: %s\n", kind.c_str(), error.c_str());
  std::fprintf(report, "resident set: %ld KiB before the job, at most %ld KiB during it (sampled); peak_fds %d\n",
               rss_before, peak_rss, peak_fds);
  std::fprintf(report, "list_revit_instances: %zu samples, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", latencies_ms.size(),
              percentile(latencies_ms, 0.5), percentile(latencies_ms, 0.99), percentile(latencies_ms, 1.0));
  std::fclose(report);
  server.stop();
  app->shutdown();
  fs::remove_all(home);
  return 0;
}
