// The project and template workers of upload jobs against the fake library
// service: what each file posts, what each reports to the job and in which
// order, and that no failure stops a worker.
#include "jobs/workers/revit_workers.hpp"

#include "config/app_config.hpp"
#include "jobs/job_records.hpp"
#include "jobs/kind_workers.hpp"
#include "readers/revit/compound_fixture.hpp"
#include "support/app_tasks.hpp"
#include "support/data_folder.hpp"
#include "support/fake_services.hpp"
#include "support/program_app.hpp"
#include "support/recording_shell.hpp"
#include "support/temp_dir.hpp"
#include "telemetry/log.hpp"
#include "utils/text/base64.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>

namespace vd::jobs {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::kPngSignature;
using test::utf16le;

const std::string kLibrary = "lib-7";

const auto* const kDataFolder = ::testing::AddGlobalTestEnvironment(new test::DataFolder);

// Tests write small compound files, hand them to the project or template worker, and compare three
// results: the reports to the job, the records the service kept and the messages that were logged.
class RevitWorkers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before any worker runs, so that every message a test causes lands in errors_.
    log::set_sink_for_testing(errors_);
    test::access_token(*app_) = "token-1";
  }
  void TearDown() override {
    // The app stops before the sink is removed, so a worker that is still finishing logs into
    // errors_ and not past it.
    app_->shutdown();
    log::set_sink_for_testing(nullptr);
  }

  AppConfig config_with_fakes() {
    AppConfig config = app_config();
    const std::string base = fakes_.base_url();
    config.api = {base + "/identity", base, base, base, base, base};
    return config;
  }
  // Writes a compound file with the given streams and returns the list entry for it. `name` is
  // both the file's name on disk and the name in the entry, so two files of one test need
  // different names.
  jobs::JobFile compound(const std::string& id, const std::string& name,
                         const std::vector<test::CompoundEntry>& entries) {
    const fs::path path = files_.path() / name;
    test::write_compound_file(path, entries);
    return {id, path.string(), name};
  }
  // For bytes that are not a compound file, whatever the name's extension says.
  jobs::JobFile plain(const std::string& id, const std::string& name, const std::string& bytes) {
    const fs::path path = files_.path() / name;
    test::write_bytes(path, bytes);
    return {id, path.string(), name};
  }
  // The job's "file-parsed" events once `count` have come, as
  // "file_id category success revit_version error" lines.
  std::vector<std::string> wait_for_events(const std::string& job, std::size_t count) {
    // Filled by the polling lambda and returned even after a timeout, so a failed comparison shows
    // the lines that did arrive.
    std::vector<std::string> out;
    EXPECT_TRUE(test::wait_until([&] {
      // Each poll rebuilds the list from all events so far; without the clear, earlier lines would
      // be added again and reach `count` too soon.
      out.clear();
      for (const auto& [name, payload] : shell_.events_so_far())
        if (name == "file-parsed" && payload["job_id"] == job) {
          // A null field becomes "-", so each line keeps its five places: a success with version
          // 2023 and no error reads "p-1 RVT ok 2023 -".
          const auto text = [&](const char* key) {
            return payload[key].is_null() ? std::string("-") : payload[key].get<std::string>();
          };
          out.push_back(text("file_id") + " " + text("category") + " " + (payload["success"] ? "ok" : "failed") + " " +
                        text("revit_version") + " " + text("error"));
        }
      // Accepts more than `count`, so a surplus report ends the wait and then shows up in the
      // caller's comparison.
      return out.size() >= count;
    })) << job;
    return out;
  }
  json records() { return json::parse(fakes_.get("/__control/library/records").body); }
  // A record's parts as name -> text (the image as its bytes).
  static std::map<std::string, std::string> parts(const json& record) {
    // A map sorts by part name, so comparisons through it check names and contents but not the
    // order in which the parts were sent.
    std::map<std::string, std::string> out;
    for (const auto& part : record["parts"]) {
      auto bytes = text::base64_decode(part["base64"].get<std::string>());
      out[part["name"]] = bytes ? *bytes : "<bad base64>";
    }
    return out;
  }
  // Keeps the message texts alone, in logged order; severity and other fields are not compared in
  // these tests.
  std::vector<std::string> logged() {
    std::vector<std::string> out;
    for (const auto& fields : errors_->events())
      for (const auto& [name, value] : fields)
        if (name == "message") out.push_back(value);
    return out;
  }

  // config_ needs the address of fakes_, and app_ needs shell_ and config_, so these must stay in
  // this order. errors_ can come last because SetUp connects it only after all members exist.
  test::FakeServices fakes_;
  test::TempDir files_;
  test::RecordingShell shell_;
  AppConfig config_ = config_with_fakes();
  AppHandle app_ = test::program_app(shell_, config_);
  std::shared_ptr<test::ErrorEvents> errors_ = std::make_shared<test::ErrorEvents>();
};

TEST_F(RevitWorkers, ProjectsArePostedAndReportedInListOrderAndAFailureDoesNotStopTheWorker) {
  // Only the start and end of a PNG; the worker is expected to pass these bytes on unchanged. In
  // p-1 they follow "hdr", which must be gone from the posted image.
  const std::string png = kPngSignature + "IHDR...IEND";
  // Two files that open stand around two that do not, so p-4 is reached only if the worker carries
  // on after both kinds of failure.
  std::vector<jobs::JobFile> files{
      compound("p-1", "Plan.rvt",
               {{"RevitPreview4.0", "hdr" + png}, {"BasicFileInfo", utf16le("Autodesk Revit 2023")}}),
      plain("p-2", "Notes.rvt", "a text file named like a project\n"),
      {"p-3", (files_.path() / "never-downloaded.rvt").string(), "Lost.rvt"},
      compound("p-4", "Site.rvt", {{"BasicFileInfo", utf16le("Format: 2021")}}),
  };
  jobs::add_to_job(*app_, "job-p", files.size());
  const jobs::StartWorker<jobs::JobFile> start = start_project_worker;  // the shape the jobs expect
  // Passes a copy of the list, since the function object takes it by value.
  start(*app_, kLibrary, "job-p", files);

  const auto events = wait_for_events("job-p", 4);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], "p-1 RVT ok 2023 -");
  EXPECT_TRUE(events[1].starts_with("p-2 RVT failed - Failed to open RVT file: ")) << events[1];
  EXPECT_EQ(events[2], "p-3 RVT failed - Failed to open RVT file: No such file or directory (os error 2)");
  EXPECT_EQ(events[3], "p-4 RVT ok 2021 -");

  const json posted = records();
  // Two records for four files: a project that cannot be opened is reported as failed and never
  // posted. A missing preview, as in p-4, only leaves out the image part.
  ASSERT_EQ(posted.size(), 2u) << posted.dump();
  EXPECT_EQ(posted[0]["kind"], "revitproject");
  EXPECT_EQ(posted[0]["library_id"], kLibrary);
  EXPECT_EQ(posted[0]["file_id"], "p-1");
  EXPECT_EQ(posted[0]["authorization"], "Bearer token-1");
  EXPECT_EQ(parts(posted[0]),
            (std::map<std::string, std::string>{{"category", "RVT"}, {"image", png}, {"revitVersion", "2023"}}));
  EXPECT_EQ(posted[1]["file_id"], "p-4");
  EXPECT_EQ(parts(posted[1]), (std::map<std::string, std::string>{{"category", "RVT"}, {"revitVersion", "2021"}}));
  // Only the missing preview is logged; files that cannot be opened are not.
  EXPECT_EQ(logged(), std::vector<std::string>{"parse-rvt: Failed to read 'RevitPreview4.0': no such stream"});
}

TEST_F(RevitWorkers, TemplatesArePostedWithTheirVersionOrWithoutOne) {
  // t-1 names two years, and the one after "Autodesk Revit" wins: 2022, not 2021. t-2 has the
  // product name without a year, so it has no version.
  std::vector<jobs::JobFile> files{
      compound("t-1", "A.rte", {{"BasicFileInfo", utf16le("Format: 2021\r\nAutodesk Revit 2022")}}),
      compound("t-2", "B.rte", {{"BasicFileInfo", utf16le("Autodesk Revit")}}),
  };
  jobs::add_to_job(*app_, "job-t", files.size());
  start_template_worker(*app_, kLibrary, "job-t", files);

  // A missing version is no failure: t-2 is reported as ok, with "-" for the version.
  EXPECT_EQ(wait_for_events("job-t", 2), (std::vector<std::string>{"t-1 RTE ok 2022 -", "t-2 RTE ok - -"}));
  const json posted = records();
  ASSERT_EQ(posted.size(), 2u) << posted.dump();
  EXPECT_EQ(posted[0]["kind"], "revittemplate");
  EXPECT_EQ(parts(posted[0]), (std::map<std::string, std::string>{{"category", "RTE"}, {"revitVersion", "2022"}}));
  EXPECT_EQ(parts(posted[1]), (std::map<std::string, std::string>{{"category", "RTE"}}));
  // The one message belongs to t-2. Neither template has a preview stream, and for this kind
  // nothing is logged about that.
  EXPECT_EQ(logged(), std::vector<std::string>{"parse-rte: Revit version not found"});
}

TEST_F(RevitWorkers, ARefusedRecordFailsTheFileWithTheKindsTextAndNoVersion) {
  // Refused with 500 here and 409 below: the status makes no difference to the report, which
  // carries the fixed text of the file's kind.
  auto refused = fakes_.post_json("/__control/library/refuse", R"({"file_id": "x-1", "status": 500})");
  ASSERT_EQ(refused.status, 200) << refused.body;
  refused = fakes_.post_json("/__control/library/refuse", R"({"file_id": "y-1", "status": 409})");
  ASSERT_EQ(refused.status, 200) << refused.body;
  // The streams hold a readable version, 2024, so the "-" in the failed lines below shows that a
  // refused file's version is held back, not that it was missing.
  const std::vector<test::CompoundEntry> entries{{"RevitPreview4.0", kPngSignature},
                                                 {"BasicFileInfo", utf16le("Autodesk Revit 2024")}};
  std::vector<jobs::JobFile> projects{compound("x-1", "X.rvt", entries), compound("x-2", "X2.rvt", entries)};
  std::vector<jobs::JobFile> templates{compound("y-1", "Y.rte", entries)};
  // One job of three files shared by both workers: two projects and one template.
  jobs::add_to_job(*app_, "job-r", 3);
  start_project_worker(*app_, kLibrary, "job-r", projects);
  start_template_worker(*app_, kLibrary, "job-r", templates);

  auto events = wait_for_events("job-r", 3);
  // Sorting by line puts the file ids in a fixed order, x-1, x-2, y-1, whichever worker reports
  // first.
  std::sort(events.begin(), events.end());  // the two workers run side by side
  EXPECT_EQ(events, (std::vector<std::string>{"x-1 RVT failed - Failed to create project", "x-2 RVT ok 2024 -",
                                              "y-1 RTE failed - Failed to create template"}));
  // Refused records are kept by the fake service too, so all three count.
  EXPECT_EQ(records().size(), 3u);
}

TEST_F(RevitWorkers, AWorkerWhoseJobIsGoneStillPostsEveryFile) {
  // A cancelled job has no record: the reports are dropped, the work is not.
  const std::vector<test::CompoundEntry> entries{{"BasicFileInfo", utf16le("Autodesk Revit 2024")}};
  // There is no add_to_job before this call, which is what makes the job unknown to the app.
  start_template_worker(*app_, kLibrary, "job-gone",
                        {compound("g-1", "G1.rte", entries), compound("g-2", "G2.rte", entries)});
  // With no reports to wait for, the records themselves are polled.
  ASSERT_TRUE(test::wait_until([&] { return records().size() == 2; }));
  EXPECT_EQ(records()[1]["file_id"], "g-2");
  // The last report comes after the last post: wait until the worker has
  // ended (the runtime runs out of work) before looking for events.
  app_->runtime().join();
  EXPECT_TRUE(shell_.events_so_far().empty());
}

TEST_F(RevitWorkers, ADocumentWhoseHelperIsKilledMidFileFailsAsUnopenedAndTheNextIsRead) {
  // A stand-in helper killed on its first file, as the kernel kills one
  // over its limits; the next file goes to a new helper, the real one.
  const fs::path marker = files_.path() / "killed-once";
  const fs::path helper = files_.path() / "stand-in";
  // The marker is created before the kill, so the second start finds it and becomes the real
  // helper through exec, with the same arguments and open descriptors. Reading four bytes from
  // descriptor 3 first holds the kill back until a request has begun to arrive; killed earlier,
  // the helper would not die in the middle of a file.
  test::write_bytes(helper,
                    "#!/bin/sh\n"
                    "if [ ! -e '" +
                        marker.string() + "' ]; then : > '" + marker.string() +
                        "'; "
                        "head -c 4 <&3 >/dev/null; kill -KILL $$; fi\n"
                        "exec '" +
                        test::built_helper_options().executable.string() + "' \"$@\"\n");
  ::chmod(helper.c_str(), 0755);
  reader_helper::HelperOptions options = test::built_helper_options();
  options.executable = helper;
  AppHandle app = test::program_app(shell_, config_, options);
  test::access_token(*app) = "token-1";
  const std::vector<test::CompoundEntry> entries{{"BasicFileInfo", utf16le("Autodesk Revit 2024")}};
  jobs::add_to_job(*app, "job-k", 2);
  // Both files are sound and hold the same streams, so the killed helper is the only reason for
  // k-1 to fail.
  start_project_worker(*app, kLibrary, "job-k",
                       {compound("k-1", "K1.rvt", entries), compound("k-2", "K2.rvt", entries)});

  // SIGKILL is signal 9, the number in the text. The failure is worded like any other file that
  // could not be opened.
  EXPECT_EQ(wait_for_events("job-k", 2),
            (std::vector<std::string>{
                "k-1 RVT failed - Failed to open RVT file: The file reader stopped on the file (signal 9)",
                "k-2 RVT ok 2024 -"}));
  app->shutdown();
  // k-1 was never read, so it has no record; the only one is from the helper started after it.
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0]["file_id"], "k-2");
}

}  // namespace
}  // namespace vd::jobs
