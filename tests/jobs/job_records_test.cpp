// Sorting a job's files into kinds, and counting finished files: the order
// of "file-parsed" events, the one event that completes a job, and what the
// completion leaves in the job's folder.
#include "jobs/job_files.hpp"
#include "jobs/job_records.hpp"

#include "config/app_config.hpp"
#include "support/data_folder.hpp"
#include "support/recording_shell.hpp"
#include "support/program_app.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vd::jobs {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The jobs folder and the stored project paths live in the local data folder.
const auto* const kDataFolder = ::testing::AddGlobalTestEnvironment(new test::DataFolder);

// "id:kind" for every classified file, kinds in branch order; a family shows
// its catalog's id as "id:family+catalog".
std::vector<std::string> sorted(const std::vector<std::string>& names) {
  // Ids follow the place in the list, so "f1" is the second name. The paths are made up: sorting
  // goes by name, and no such file is on disk.
  std::vector<JobFile> files;
  for (std::size_t i = 0; i < names.size(); ++i)
    files.push_back({"f" + std::to_string(i), "/jobs/j/" + names[i], names[i]});
  ClassifiedFiles kinds = classify_job_files(files, app_config().allowed_upload_file_extensions);
  std::vector<std::string> out;
  for (const auto& f : kinds.families)
    out.push_back(f.file_id + ":family" + (f.type_catalog_file_id ? "+" + *f.type_catalog_file_id : ""));
  for (const auto& f : kinds.projects) out.push_back(f.file_id + ":project");
  for (const auto& f : kinds.templates) out.push_back(f.file_id + ":template");
  for (const auto& f : kinds.pdfs) out.push_back(f.file_id + ":pdf");
  for (const auto& f : kinds.materials) out.push_back(f.file_id + ":material." + f.extension);
  return out;
}

TEST(ClassifyJobFiles, KindsCatalogsAndSkippedNames) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"Door.rfa", "Door.txt"}, {"f0:family+f1"}},
      {{"Door.txt", "Door.RFA"}, {"f1:family+f0"}},           // the catalog may come first; ".RFA" matches
      {{"Door.rfa", "Door.TXT"}, {"f0:family"}},              // catalog names compare exactly
      {{"A.rfa", "B.rfa", "B.txt", "A.txt", "A.txt"}, {"f0:family+f3", "f1:family+f2"}},  // the first of a name
      {{"x.rfa.rfa", "x.txt.txt"}, {"f0:family+f1"}},         // every ".rfa" is replaced
      {{"Plan.RVT", ".rvt", "README", "a."}, {"f0:project"}},  // no extension: skipped
      {{"T.rte", "Sheet.Pdf", "Oak.JPG", "lib.adsklib", "notes.docx"},
       {"f0:template", "f1:pdf", "f2:material.jpg", "f3:material.adsklib"}},
      {{"p2.rvt", "p1.rvt", "d.pdf"}, {"f0:project", "f1:project", "f2:pdf"}},  // list order kept
  };
  // The names are printed on a failure, since the cases share this one check.
  for (const Case& c : cases) EXPECT_EQ(sorted(c.names), c.expected) << json(c.names).dump();
}

// Gives each test an application of its own and a shell that keeps the events sent to it. The
// records start empty, so tests can use the same job id "j".
class FileCounting : public ::testing::Test {
 protected:
  void TearDown() override { app_->shutdown(); }

  std::vector<json> file_events() {
    std::vector<json> out;
    // Parsing the text again gives plain json, which sorts its keys. A test of the key order
    // therefore reads the shell's payload itself.
    for (const auto& [name, payload] : shell_.events_so_far())
      if (name == "file-parsed") out.push_back(json::parse(payload.dump()));
    return out;
  }

  test::RecordingShell shell_;
  AppConfig config_ = app_config();
  // Built from the shell and the configuration, so it is declared after both and destroyed before
  // them.
  AppHandle app_ = test::program_app(shell_, config_);
};

// Three threads report 200 files each for one job. Counting and sending have to be one step: if
// the thread that counted 5 could be overtaken by the one that counted 6, the events would arrive
// out of order.
TEST_F(FileCounting, ConcurrentReportsAreCountedInOrderAndExactlyOneCompletesTheJob) {
  constexpr int kThreads = 3;
  constexpr int kPerThread = 200;
  const std::string job = "job-concurrent";
  auto folder = job_folder(job);
  ASSERT_TRUE(folder);
  // Three levels are laid out, a file in the job's folder, one in a subfolder and one below that,
  // to see how deep the clean-up goes.
  fs::create_directories(*folder / "dup-id");
  std::ofstream(*folder / "Door.rfa") << "family";
  std::ofstream(*folder / "dup-id" / "Door.rfa") << "same name";
  fs::create_directories(*folder / "dup-id" / "deeper");
  std::ofstream(*folder / "dup-id" / "deeper" / "kept") << "two levels down";

  // 599 and 1 make the total of 600. Both are added before a report comes in, as the job completes
  // once the count reaches the total.
  add_to_job(*app_, job, kThreads * kPerThread - 1);
  add_to_job(*app_, job, 1);  // a later kind adds to the same record
  std::vector<std::thread> threads;
  // The thread gets its own copy of t, because the loop changes it while the threads run.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        ParsedFileResult result;
        result.file_id = std::to_string(t) + "-" + std::to_string(i);
        // Odd numbers fail: a failed file counts just like one that was read.
        result.success = i % 2 == 0;
        if (!result.success) result.error = "broken";
        EXPECT_TRUE(handle_file_parsed(*app_, job, std::move(result)));
      }
    });
  // After the joins no report is under way, so the events read next are complete.
  for (auto& thread : threads) thread.join();

  const std::vector<json> events = file_events();
  ASSERT_EQ(events.size(), kThreads * kPerThread);
  // Event 0 has the count 1 and event 599 the count 600, and that last one alone is marked
  // completed.
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["current_count"], i + 1);
    EXPECT_EQ(events[i]["total_count"], kThreads * kPerThread);
    EXPECT_EQ(events[i]["completed"], i + 1 == events.size());
    EXPECT_EQ(events[i]["job_id"], job);
  }
  // The files of the folder and of its direct subfolders went; folders and
  // anything deeper stay.
  EXPECT_FALSE(fs::exists(*folder / "Door.rfa"));
  EXPECT_FALSE(fs::exists(*folder / "dup-id" / "Door.rfa"));
  EXPECT_TRUE(fs::exists(*folder / "dup-id" / "deeper" / "kept"));

  // The record went with the last file: a late result is refused unseen.
  ParsedFileResult late;
  late.file_id = "late";
  auto refused = handle_file_parsed(*app_, job, std::move(late));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Job not found");
  EXPECT_EQ(file_events().size(), events.size());
}

TEST_F(FileCounting, TheEventCarriesTheResultWithNullsForWhatIsNotKnown) {
  add_to_job(*app_, "j", 2);
  ParsedFileResult first;
  first.file_id = "a";
  first.category = "Doors";
  first.revit_version = "2024";
  first.success = true;
  ASSERT_TRUE(handle_file_parsed(*app_, "j", std::move(first)));
  // Category, version and success are left unset: the first two become null, and success is false
  // by default.
  ParsedFileResult second;
  second.file_id = "b";
  second.error = "Failed to create family";
  ASSERT_TRUE(handle_file_parsed(*app_, "j", std::move(second)));
  // The payloads are compared as text, which also pins the order of the keys.
  const auto events = shell_.events_so_far();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].second.dump(),
            R"({"job_id":"j","file_id":"a","category":"Doors","revit_version":"2024","current_count":1,)"
            R"("total_count":2,"completed":false,"success":true,"error":null})");
  EXPECT_EQ(events[1].second.dump(),
            R"({"job_id":"j","file_id":"b","category":null,"revit_version":null,"current_count":2,)"
            R"("total_count":2,"completed":true,"success":false,"error":"Failed to create family"})");
}

TEST_F(FileCounting, AFamilyResultIsTakenOnlyFromTheJobsInstanceAndLibraryOncePerFile) {
  add_to_job(*app_, "j", 2);
  // Both files are expected from one instance and for one library; a result has to match the two.
  expect_family_results(*app_, "j", "instance-1", "lib-1", {"f1", "f2"});
  struct Case {
    std::string job, instance, library, file;
    std::optional<std::string> refused;
  };
  // The cases run in order on the same record. The refusals before it leave "f1" waiting, so the
  // fifth case is still admitted; that uses the file up, and the same call is refused in the
  // sixth.
  const Case cases[] = {
      {"other-job", "instance-1", "lib-1", "f1", "Job not found"},
      {"j", "instance-2", "lib-1", "f1", "Parse result from another Revit instance than the job's"},
      {"j", "instance-1", "lib-2", "f1", "Parse result for another library than the job's"},
      {"j", "instance-1", "lib-1", "f3", "Parse result for a file the job does not wait for"},
      {"j", "instance-1", "lib-1", "f1", std::nullopt},
      {"j", "instance-1", "lib-1", "f1", "Parse result for a file the job does not wait for"},  // a repeat
      {"j", "instance-1", "lib-1", "f2", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(admit_family_result(*app_, c.job, c.instance, c.library, c.file), c.refused)
        << c.job << " " << c.instance << " " << c.library << " " << c.file;
}

TEST(JobFolder, OnlyAPlainJobIdNamesAFolderInsideTheJobsFolder) {
  // Separators of both styles, a colon and the dot names could lead out of the jobs folder or to
  // that folder itself, as could an empty id.
  for (const char* id : {"", ".", "..", "a/b", "../settings", "a\\b", "c:d"}) {
    auto folder = job_folder(id);
    ASSERT_FALSE(folder) << id;
    EXPECT_EQ(folder.error(), "Invalid job id");
  }
  auto folder = job_folder("2f0c7d9e-job");
  ASSERT_TRUE(folder);
  // The accepted id is used unchanged as the folder's name, directly below "jobs".
  EXPECT_EQ(folder->parent_path().filename(), "jobs");
  EXPECT_EQ(folder->filename(), "2f0c7d9e-job");
}

}  // namespace
}  // namespace vd::jobs
