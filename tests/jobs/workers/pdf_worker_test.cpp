// The PDF worker against the fake library service: each document's record
// goes out with its preview or, when there is none, without it and with one
// critical log record; every file is reported to the job in list order.
#include "jobs/workers/pdf_worker.hpp"

#include "config/app_config.hpp"
#include "jobs/job_records.hpp"
#include "reader_helper/helper_process.hpp"
#include "reader_helper/requests.hpp"
#include "readers/pdf/pdf_engine_binding.hpp"
#include "readers/pdf/pdf_fixtures.hpp"
#include "support/app_tasks.hpp"
#include "support/data_folder.hpp"
#include "support/fake_services.hpp"
#include "support/program_app.hpp"
#include "support/recording_shell.hpp"
#include "support/temp_dir.hpp"
#include "telemetry/log.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <signal.h>
#include <sys/stat.h>
#include <cstdlib>
#include <fstream>
#include <map>

namespace vd::jobs {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::wait_until;

const fs::path kEngine = VD_PDF_ENGINE_FILE;
// 455 bytes on which the PDF engine recurses until it holds 9.4 GB.
const fs::path kOomPdf = VD_OOM_PDF;

// The most memory this process has held so far, in bytes.
std::uint64_t peak_memory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}
const std::string kLibrary = "lib-7";

const auto* const kDataFolder = ::testing::AddGlobalTestEnvironment(new test::DataFolder);

std::string base64_decode(const std::string& text) {
  gsize length = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &length);
  std::string out(reinterpret_cast<const char*>(bytes), length);
  g_free(bytes);
  return out;
}

class PdfWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    log::set_sink_for_testing(errors_);
    test::access_token(*app_) = "token-1";
    test::pdf::write_cairo_pdf(a4_, {{595, 842, test::pdf::black_box(0, 0, 100, 100)}});
    test::write_bytes(locked_, test::pdf::encrypted_pdf("user", "owner"));
    test::write_bytes(garbage_, "%PDF-1.7\nnothing else");
  }
  void TearDown() override {
    app_->shutdown();
    log::set_sink_for_testing(nullptr);
  }

  AppConfig config_with_fakes() {
    AppConfig config = app_config();
    const std::string base = fakes_.base_url();
    config.api = {base + "/identity", base, base, base, base, base};
    return config;
  }
  // Starts `start` on the files and waits until each has been reported.
  std::vector<json> run(const jobs::StartWorker<jobs::JobFile>& start, const std::string& job,
                        std::vector<jobs::JobFile> files) {
    return run(*app_, start, job, std::move(files));
  }
  std::vector<json> run(App& app, const jobs::StartWorker<jobs::JobFile>& start, const std::string& job,
                        std::vector<jobs::JobFile> files) {
    const std::size_t count = files.size();
    jobs::add_to_job(app, job, count);
    start(app, kLibrary, job, std::move(files));
    EXPECT_TRUE(wait_until([&] { return file_events(job).size() == count; }, std::chrono::seconds(60)));
    return file_events(job);
  }
  std::vector<json> file_events(const std::string& job) {
    std::vector<json> out;
    for (const auto& [name, payload] : shell_.events_so_far())
      if (name == "file-parsed" && payload["job_id"] == job) out.push_back(json::parse(payload.dump()));
    return out;
  }
  json records() { return json::parse(fakes_.get("/__control/library/records").body); }
  static std::vector<std::string> part_names(const json& record) {
    std::vector<std::string> names;
    for (const auto& part : record["parts"]) names.push_back(part["name"]);
    return names;
  }

  test::FakeServices fakes_;
  test::TempDir dir_;
  fs::path a4_ = dir_.path() / "Sheet.pdf";
  fs::path locked_ = dir_.path() / "Locked.pdf";
  fs::path garbage_ = dir_.path() / "Garbage.pdf";
  test::RecordingShell shell_;
  AppConfig config_ = config_with_fakes();
  AppHandle app_ = test::program_app(shell_, config_);
  std::shared_ptr<test::ErrorEvents> errors_ = std::make_shared<test::ErrorEvents>();
};

TEST_F(PdfWorker, EachRecordGoesWithItsPreviewOrWithoutItAndEveryFileIsReportedInOrder) {
  const std::vector<jobs::JobFile> files = {
      {"f-sheet", a4_.string(), "Sheet.pdf"},
      {"f-locked", locked_.string(), "Locked.pdf"},
      {"f-missing", (dir_.path() / "never-downloaded.pdf").string(), "Missing.pdf"},
      {"f-garbage", garbage_.string(), "Garbage.pdf"},
  };
  const std::vector<json> events = run(pdf_worker(kEngine), "job-1", files);

  // One record per file, posted in list order, the preview only with the first.
  const json posted = records();
  ASSERT_EQ(posted.size(), 4u) << posted.dump();
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(posted[i]["kind"], "pdf");
    EXPECT_EQ(posted[i]["library_id"], kLibrary);
    EXPECT_EQ(posted[i]["file_id"], files[i].file_id);
    EXPECT_EQ(posted[i]["authorization"], "Bearer token-1");
    EXPECT_EQ(posted[i]["parts"][0]["name"], "category");
    EXPECT_EQ(posted[i]["parts"][0]["text"], "PDF");
    EXPECT_EQ(part_names(posted[i]),
              (i == 0 ? std::vector<std::string>{"category", "image"} : std::vector<std::string>{"category"}));
  }
  const auto png = test::pdf::decode_png(base64_decode(posted[0]["parts"][1]["base64"]));
  EXPECT_EQ(png.width, 283);
  EXPECT_EQ(png.height, 400);
  EXPECT_TRUE(png.dark(10, 10));
  EXPECT_TRUE(png.white(200, 300));

  // The job hears of every file, in order, each a success: the posts went through.
  ASSERT_EQ(events.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i]["file_id"], files[i].file_id);
    EXPECT_EQ(events[i]["category"], "PDF");
    EXPECT_EQ(events[i]["revit_version"], nullptr);
    EXPECT_EQ(events[i]["success"], true);
    EXPECT_EQ(events[i]["error"], nullptr);
    EXPECT_EQ(events[i]["current_count"], i + 1);
  }
  EXPECT_EQ(events[3]["completed"], true);

  // One critical record per missing preview, with the renderer's reason.
  using Fields = test::ErrorEvents::Fields;
  EXPECT_EQ(errors_->events(),
            (std::vector<Fields>{
                {{"message", "parse-pdf: The PDF document is protected by a password"}, {"severity", "critical"}},
                {{"message", "parse-pdf: Failed to open the PDF file: No such file or directory (os error 2)"},
                 {"severity", "critical"}},
                {{"message", "parse-pdf: The file is not a PDF document or is damaged"}, {"severity", "critical"}},
            }));
}

TEST_F(PdfWorker, ARefusedRecordFailsItsFileWithTheFixedErrorAndTheOthersGoOn) {
  auto refused = fakes_.post_json("/__control/library/refuse", json{{"file_id", "f-2"}, {"status", 500}}.dump());
  ASSERT_EQ(refused.status, 200) << refused.body;
  const std::vector<json> events =
      run(pdf_worker(kEngine), "job-2",
          {{"f-1", a4_.string(), "A.pdf"}, {"f-2", a4_.string(), "B.pdf"}, {"f-3", locked_.string(), "C.pdf"}});
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["success"], true);
  EXPECT_EQ(events[1]["file_id"], "f-2");
  EXPECT_EQ(events[1]["success"], false);
  EXPECT_EQ(events[1]["error"], "Failed to create pdf file");
  EXPECT_EQ(events[1]["category"], "PDF");
  EXPECT_EQ(events[2]["success"], true);  // no preview, but the record was taken
  const json posted = records();
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(part_names(posted[1]), (std::vector<std::string>{"category", "image"}));
}

TEST_F(PdfWorker, TheEngineIsTakenFromBesideTheProgramNeverFromTheWorkingFolder) {
  // The working folder holds an engine; this test program's folder does not.
  const fs::path before = fs::current_path();
  fs::current_path(kEngine.parent_path());
  const std::vector<json> events = run(jobs::StartWorker<jobs::JobFile>(start_pdf_worker), "job-3",
                                       {{"f-1", a4_.string(), "A.pdf"}, {"f-2", a4_.string(), "B.pdf"}});
  fs::current_path(before);

  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["success"], true);
  EXPECT_EQ(events[1]["success"], true);
  const json posted = records();
  ASSERT_EQ(posted.size(), 2u);
  for (const json& record : posted) EXPECT_EQ(part_names(record), std::vector<std::string>{"category"});
  const std::string expected =
      "parse-pdf: Failed to load the PDF library: " + readers::pdf::default_pdf_engine_file().string() +
      ": cannot open shared object file: No such file or directory";
  ASSERT_EQ(errors_->messages().size(), 2u);
  for (const auto& [message, endpoint] : errors_->messages()) EXPECT_EQ(message, expected);
  EXPECT_NE(readers::pdf::default_pdf_engine_file().parent_path(), kEngine.parent_path());
}

TEST_F(PdfWorker, APdfThatRunsTheEngineOutOfMemoryIsPostedWithoutPreviewAndTheNextGetsOne) {
  // The real helper, with a smaller address space than the program's so
  // that the engine reaches it sooner.
  reader_helper::HelperOptions options = test::built_helper_options();
  options.limits.memory_bytes = std::uint64_t{384} << 20;
  AppHandle app = test::program_app(shell_, config_, options);
  test::access_token(*app) = "token-1";
  const std::vector<jobs::JobFile> files = {
      {"f-runaway", kOomPdf.string(), "Runaway.pdf"},
      {"f-sheet", a4_.string(), "Sheet.pdf"},
  };
  const std::vector<json> events = run(*app, pdf_worker(kEngine), "job-4", files);
  app->shutdown();

  // Both files are taken; the runaway one without preview, the next with it
  // (from a new helper).
  ASSERT_EQ(events.size(), 2u);
  for (const json& event : events) EXPECT_EQ(event["success"], true);
  const json posted = records();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(part_names(posted[0]), std::vector<std::string>{"category"});
  EXPECT_EQ(part_names(posted[1]), (std::vector<std::string>{"category", "image"}));
  ASSERT_EQ(errors_->messages().size(), 1u);
  // Under the memory limit the engine's allocations fail (the helper ends
  // after its reply); a stack or CPU that runs out kills it instead.
  const std::string logged = errors_->messages()[0].first;
  EXPECT_TRUE(logged == "parse-pdf: The file reader ran out of memory on the file" ||
              logged.starts_with("parse-pdf: The file reader stopped on the file (signal "))
      << logged;
  // The engine ran away in the helper, not here.
  EXPECT_LT(peak_memory(), std::uint64_t{512} << 20);
}

TEST_F(PdfWorker, AFileOverTheTimeLimitIsPostedWithoutPreview) {
  // A helper that never answers, under a limit shortened for the test.
  const fs::path silent = dir_.path() / "silent-helper";
  test::write_bytes(silent, "#!/bin/sh\nexec sleep 600\n");
  ::chmod(silent.c_str(), 0755);
  reader_helper::HelperOptions options = test::built_helper_options();
  options.executable = silent;
  options.limits.wall = std::chrono::milliseconds(300);
  AppHandle app = test::program_app(shell_, config_, options);
  test::access_token(*app) = "token-1";

  const std::vector<json> events =
      run(*app, pdf_worker(kEngine), "job-5", {{"f-1", a4_.string(), "A.pdf"}, {"f-2", a4_.string(), "B.pdf"}});
  app->shutdown();
  ASSERT_EQ(events.size(), 2u);
  for (const json& event : events) EXPECT_EQ(event["success"], true);
  const json posted = records();
  ASSERT_EQ(posted.size(), 2u);
  for (const json& record : posted) EXPECT_EQ(part_names(record), std::vector<std::string>{"category"});
  ASSERT_EQ(errors_->messages().size(), 2u);
  for (const auto& [message, endpoint] : errors_->messages())
    EXPECT_EQ(message, "parse-pdf: The file took longer than 0.3 s to read");
}

TEST_F(PdfWorker, ASlowFileHoldsOneHelperWhileTheOtherJobsPdfsGoOn) {
  // A stand-in helper that answers every file with one preview except
  // Slow.pdf, which it never answers (the limit is the test's to end).
  const std::string preview = "\x89PNG from the stand-in";
  reader_helper::Fields reply = reader_helper::encode_reply({{"ok", preview}, {}});
  reply.insert(reply.begin(), reader_helper::kHelperGoesOn);
  const std::string body = reader_helper::encode_fields(reply);
  std::string frame;
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((body.size() >> (8 * i)) & 0xFF));
  test::write_bytes(dir_.path() / "reply", frame + body);
  const fs::path helper = dir_.path() / "stand-in";
  test::write_bytes(helper,
                    "#!/bin/sh\n"
                    "while :; do\n"
                    "  length=$(head -c 4 <&3 | od -An -tu4 | tr -d ' ')\n"
                    "  [ -n \"$length\" ] || exit 0\n"
                    "  request=$(head -c \"$length\" <&3 | tr -d '\\000')\n"
                    "  case \"$request\" in *Slow.pdf*) exec sleep 600 ;; esac\n"
                    "  cat '" +
                        (dir_.path() / "reply").string() +
                        "' >&3\n"
                        "done\n");
  ::chmod(helper.c_str(), 0755);
  reader_helper::HelperOptions options = test::built_helper_options();
  options.executable = helper;
  options.limits.wall = std::chrono::seconds(600);
  AppHandle app = test::program_app(shell_, config_, options);
  test::access_token(*app) = "token-1";
  auto& pool = app->state<reader_helper::ReaderHelpers>().pool(reader_helper::ReaderKind::pdf);

  const fs::path slow = dir_.path() / "Slow.pdf";
  test::write_bytes(slow, "%PDF-1.7");
  jobs::add_to_job(*app, "job-slow", 2);
  jobs::add_to_job(*app, "job-quick", 2);
  pdf_worker(kEngine)(*app, kLibrary, "job-slow", {{"s-1", slow.string(), "Slow.pdf"}, {"s-2", a4_.string(), "A.pdf"}});
  ASSERT_TRUE(wait_until([&] { return pool.running().size() == 1; }));
  const pid_t held = pool.running()[0];
  pdf_worker(kEngine)(*app, kLibrary, "job-quick", {{"q-1", a4_.string(), "A.pdf"}, {"q-2", a4_.string(), "B.pdf"}});

  // The other job's files go through the kind's other helper meanwhile.
  ASSERT_TRUE(wait_until([&] { return file_events("job-quick").size() == 2; }));
  EXPECT_TRUE(file_events("job-slow").empty());
  std::map<std::string, std::vector<std::string>> parts;
  for (const json& record : records()) parts[record["file_id"]] = part_names(record);
  EXPECT_EQ(parts["q-1"], (std::vector<std::string>{"category", "image"}));
  EXPECT_EQ(parts["q-2"], (std::vector<std::string>{"category", "image"}));

  // The slow file ends with its helper (here killed, as the wall clock
  // would): posted without preview, and its job goes on.
  ::kill(held, SIGKILL);
  ASSERT_TRUE(wait_until([&] { return file_events("job-slow").size() == 2; }));
  for (const json& record : records()) parts[record["file_id"]] = part_names(record);
  EXPECT_EQ(parts["s-1"], std::vector<std::string>{"category"});
  EXPECT_EQ(parts["s-2"], (std::vector<std::string>{"category", "image"}));
  app->shutdown();
}

}  // namespace
}  // namespace vd::jobs
