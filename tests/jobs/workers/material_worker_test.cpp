// The material worker against the fake library service: one record per
// file in list order, the thumbnail as the image part when one could be
// made, and each file's result reported to its job.
#include "jobs/workers/material_worker.hpp"

#include "config/app_config.hpp"
#include "jobs/job_records.hpp"
#include "jobs/kind_workers.hpp"
#include "readers/material/fixtures.hpp"
#include "support/app_tasks.hpp"
#include "support/data_folder.hpp"
#include "support/fake_services.hpp"
#include "support/program_app.hpp"
#include "support/recording_shell.hpp"
#include "support/temp_dir.hpp"
#include "utils/text/base64.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>

namespace vd::jobs {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace test::material;

const fs::path kEngine = VD_THUMBNAIL_ENGINE_FILE;
const std::string kLibrary = "lib-9";

const auto* const kDataFolder = ::testing::AddGlobalTestEnvironment(new test::DataFolder);

// Each test gets its own fake service, files, shell and app. Files go in through a worker and are
// checked on two sides: the "file-parsed" events the shell recorded and the records the fake
// service kept.
class MaterialWorker : public ::testing::Test {
 protected:
  // The token must be in place before a worker starts; it comes back as "Bearer token-1" in the
  // records.
  void SetUp() override { test::access_token(*app_) = "token-1"; }
  // The app is stopped here, while the shell and the fake service it was built on are still alive.
  void TearDown() override { app_->shutdown(); }

  AppConfig config_with_fakes() {
    AppConfig config = app_config();
    const std::string base = fakes_.base_url();
    // The same local server stands in for every service address, with identity under a path of its
    // own, so no request made through this config leaves the machine.
    config.api = {base + "/identity", base, base, base, base, base};
    return config;
  }
  // Picks one job's reports out of everything the shell has recorded, in the order they arrived.
  // It can be called while a worker is still running, which is how the waits below poll it.
  std::vector<json> file_events(const std::string& job) {
    std::vector<json> out;
    for (const auto& [name, payload] : shell_.events_so_far())
      if (name == "file-parsed" && payload["job_id"] == job) out.push_back(json::parse(payload.dump()));
    return out;
  }
  json records() { return json::parse(fakes_.get("/__control/library/records").body); }
  // Registers the job, starts the worker and blocks until there are as many reports as files. A
  // timeout is noted as a failure but still returns what came, so callers assert the size before
  // they index.
  std::vector<json> run(const std::string& job, std::vector<jobs::MaterialFile> files) {
    // Taken before the list is moved into the worker below, after which its size can no longer be
    // relied on.
    const std::size_t count = files.size();
    // The job has to know its file count before the first report arrives, since "completed"
    // depends on it.
    jobs::add_to_job(*app_, job, count);
    // Started the way the upload job starts its kind workers.
    const jobs::StartWorker<jobs::MaterialFile> start = material_worker(kEngine);
    start(*app_, kLibrary, job, std::move(files));
    EXPECT_TRUE(test::wait_until([&] { return file_events(job).size() == count; }, std::chrono::seconds(60)));
    return file_events(job);
  }
  static std::vector<std::string> part_names(const json& record) {
    std::vector<std::string> names;
    for (const json& part : record["parts"]) names.push_back(part["name"]);
    return names;
  }

  // Declaration order matters from here on: config_ asks fakes_ for its address, and app_ is built
  // from shell_ and config_. Moving app_ or config_ up would use members that are not constructed
  // yet.
  test::FakeServices fakes_;
  test::TempDir files_;
  test::RecordingShell shell_;
  AppConfig config_ = config_with_fakes();
  AppHandle app_ = test::program_app(shell_, config_);
};

TEST_F(MaterialWorker, EveryFileIsPostedInListOrderWithAThumbnailWhereOneCanBeMade) {
  const fs::path dir = files_.path();
  // Oak is 4000 x 2000 and is expected back as 800 x 400, a fifth of each side. Wood, at 1200 x
  // 600, shrinks by 1.5 to the same size.
  write(ramp(4000, 2000, 3).get(), (dir / "Oak.jpg").string());
  write(ramp(1200, 600, 4).get(), (dir / "Wood.png").string());
  // Renamed after writing so that the path ends in upper case while the list entry below still
  // says "png"; the file must get its thumbnail all the same.
  fs::rename(dir / "Wood.png", dir / "Wood.PNG");
  // A picture with 16-bit samples: a readable PNG, yet one for which no thumbnail is expected.
  write(cast(ramp(300, 300, 3).get(), VIPS_FORMAT_USHORT, 257, VIPS_INTERPRETATION_RGB16).get(),
        (dir / "Deep.png").string());
  test::write_bytes(dir / "Paint.adsklib", "material library");
  const std::vector<jobs::MaterialFile> files = {
      {"m-oak", (dir / "Oak.jpg").string(), "jpg"},
      {"m-paint", (dir / "Paint.adsklib").string(), "adsklib"},
      {"m-deep", (dir / "Deep.png").string(), "png"},
      {"m-gone", (dir / "Gone.jpg").string(), "jpg"},  // its download failed
      {"m-wood", (dir / "Wood.PNG").string(), "png"},
  };

  const std::vector<json> events = run("job-m1", files);
  ASSERT_EQ(events.size(), files.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(files[i].file_id);
    EXPECT_EQ(events[i]["file_id"], files[i].file_id);
    EXPECT_EQ(events[i]["success"], true);
    EXPECT_EQ(events[i]["error"], nullptr);
    EXPECT_EQ(events[i]["category"], "Material & Textures");
    EXPECT_EQ(events[i]["revit_version"], nullptr);
    // True for the last report alone: with five files, i + 1 reaches 5 only at i = 4.
    EXPECT_EQ(events[i]["completed"], i + 1 == events.size());
  }

  const json posted = records();
  ASSERT_EQ(posted.size(), files.size());
  struct Expected {
    int width, height, bands;  // 0: no image part
  };
  // Rows follow the order of `files`: Oak, Paint, Deep, Gone, Wood. Wood keeps its fourth band, so
  // the thumbnail must not be flattened to three.
  const Expected expected[] = {{800, 400, 3}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {800, 400, 4}};
  for (std::size_t i = 0; i < posted.size(); ++i) {
    const json& record = posted[i];
    SCOPED_TRACE(files[i].file_id);
    EXPECT_EQ(record["kind"], "material");
    EXPECT_EQ(record["library_id"], kLibrary);
    EXPECT_EQ(record["file_id"], files[i].file_id);
    EXPECT_EQ(record["authorization"], "Bearer token-1");
    EXPECT_EQ(record["status"], 200);
    ASSERT_TRUE(record["parts"].is_array());
    EXPECT_EQ(record["parts"][0]["name"], "category");
    EXPECT_EQ(record["parts"][0]["text"], "Material & Textures");
    if (expected[i].width == 0) {
      // Compares the whole list of names, so an empty image part would fail here as well as a
      // filled one.
      EXPECT_EQ(part_names(record), std::vector<std::string>{"category"});
      continue;
    }
    // Stops the test unless the second part exists, because parts[1] is read next.
    ASSERT_EQ(part_names(record), (std::vector<std::string>{"category", "image"}));
    auto bytes = text::base64_decode(record["parts"][1]["base64"].get<std::string>());
    ASSERT_TRUE(bytes);
    const Decoded image = decode_webp(*bytes);
    EXPECT_TRUE(image.lossless);
    EXPECT_EQ(image.width, expected[i].width);
    EXPECT_EQ(image.height, expected[i].height);
    EXPECT_EQ(image.bands, expected[i].bands);
  }
}

TEST_F(MaterialWorker, ARefusedRecordFailsItsFileAloneAndTheJobStillCompletes) {
  // The refusal is set before the worker starts, otherwise m-2 could be posted and accepted first.
  auto refused = fakes_.post_json("/__control/library/refuse", json{{"file_id", "m-2"}, {"status", 500}}.dump());
  ASSERT_EQ(refused.status, 200) << refused.body;
  const fs::path dir = files_.path();
  write(ramp(100, 100, 3).get(), (dir / "a.png").string());
  // m-1 and m-2 share one picture, so only the refusal can explain a different outcome. The path
  // of m-3 is never written, and its record is still expected to succeed.
  const std::vector<jobs::MaterialFile> files = {
      {"m-1", (dir / "a.png").string(), "png"},
      {"m-2", (dir / "a.png").string(), "png"},
      {"m-3", (dir / "lib.adsklib").string(), "adsklib"},
  };

  const std::vector<json> events = run("job-m2", files);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["success"], true);
  EXPECT_EQ(events[1]["file_id"], "m-2");
  EXPECT_EQ(events[1]["success"], false);
  EXPECT_EQ(events[1]["error"], "Failed to create material file");
  EXPECT_EQ(events[1]["category"], "Material & Textures");
  EXPECT_EQ(events[2]["success"], true);
  // A failed file counts towards the total too: the job completes at the third report although
  // only two files succeeded.
  EXPECT_EQ(events[2]["completed"], true);
  // The refused record was sent whole: its thumbnail went with it.
  const json posted = records();
  // The fake service keeps refused records as well, with the status it answered, so three are
  // expected and not two.
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[1]["status"], 500);
  EXPECT_EQ(part_names(posted[1]), (std::vector<std::string>{"category", "image"}));
}

TEST_F(MaterialWorker, AnUnreachableServiceFailsEachFile) {
  // A port nothing listens on: every record fails to be sent.
  AppConfig offline_config = config_;
  // Only the library address changes, in a copy; the fixture's own app keeps the fake service.
  offline_config.api.library = "http://127.0.0.1:9";
  AppHandle offline = test::program_app(shell_, offline_config);
  jobs::add_to_job(*offline, "job-m3", 2);
  // Neither path exists, which alone would not fail a material file; the error below has to come
  // from the post.
  start_material_worker(*offline, kLibrary, "job-m3",
                        {{"x-1", "/nonexistent/a.jpg", "jpg"}, {"x-2", "/nonexistent/b.adsklib", "adsklib"}});
  ASSERT_TRUE(test::wait_until([&] { return file_events("job-m3").size() == 2; }, std::chrono::seconds(60)));
  for (const json& event : file_events("job-m3")) {
    EXPECT_EQ(event["success"], false);
    EXPECT_EQ(event["error"], "Failed to create material file");
  }
  // TearDown only stops app_, so an app made inside a test is shut down by that test.
  offline->shutdown();
}

TEST_F(MaterialWorker, APictureOverTheTimeLimitIsPostedWithoutThumbnail) {
  // A helper that never answers, under a limit shortened for the test.
  const fs::path silent = files_.path() / "silent-helper";
  test::write_bytes(silent, "#!/bin/sh\nexec sleep 600\n");
  ::chmod(silent.c_str(), 0755);
  reader_helper::HelperOptions options = test::built_helper_options();
  options.executable = silent;
  // The helper sleeps for 600 s against a limit of 0.3 s, so the file can only finish in time if
  // the limit cuts the helper off.
  options.limits.wall = std::chrono::milliseconds(300);
  AppHandle app = test::program_app(shell_, config_, options);
  test::access_token(*app) = "token-1";
  write(ramp(100, 100, 3).get(), (files_.path() / "a.png").string());
  jobs::add_to_job(*app, "job-m4", 1);
  // Called directly because run() always uses app_, which has the usual helper and limits.
  material_worker(kEngine)(*app, kLibrary, "job-m4", {{"m-slow", (files_.path() / "a.png").string(), "png"}});
  ASSERT_TRUE(test::wait_until([&] { return file_events("job-m4").size() == 1; }));
  app->shutdown();
  EXPECT_EQ(file_events("job-m4")[0]["success"], true);
  const json posted = records();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(part_names(posted[0]), std::vector<std::string>{"category"});
}

}  // namespace
}  // namespace vd::jobs
