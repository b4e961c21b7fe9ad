// Library upload jobs end to end: the program's add-in server with simulated
// add-ins, the fake library service with its blob storage, real downloads
// into the job's folder on disk.
#include "jobs/upload_job.hpp"

#include "commands/invoke_handler.hpp"
#include "config/app_config.hpp"
#include "jobs/job_records.hpp"
#include "revit/registry.hpp"
#include "support/addin_server.hpp"
#include "support/app_tasks.hpp"
#include "support/fake_services.hpp"
#include "support/data_folder.hpp"
#include "support/recording_shell.hpp"
#include "support/simulated_addin.hpp"
#include "support/temp_dir.hpp"
#include "support/program_app.hpp"
#include "telemetry/log.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace vd::jobs {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::SimulatedAddins;
using test::run_task;
using test::wait_until;

namespace fs = std::filesystem;

// The expected JSON texts below spell this value out as "lib-7", so the two have to change
// together.
const std::string kLibrary = "lib-7";

// The jobs folder and the stored project paths live in the local data folder.
const auto* const kDataFolder = ::testing::AddGlobalTestEnvironment(new test::DataFolder);

// Local kinds handed to a test worker: it notes what it got and reports
// every file as read.
class RecordingWorkers {
 public:
  // The reporter threads use the application by reference. The fixture declares this object last,
  // so it is destroyed first and the threads have ended before the application goes.
  ~RecordingWorkers() {
    for (auto& reporter : reporters_) reporter.join();
  }
  KindWorkers workers() {
    // Notes go into one list in the order the workers are started, which the tests compare as a
    // whole. The lock is needed because started() may read from another thread.
    auto note = [this](const std::string& kind, const std::string& library, const std::string& job,
                       std::vector<std::string> ids) {
      std::lock_guard lock(mutex_);
      started_.push_back({{"kind", kind}, {"library", library}, {"job", job}, {"files", ids}});
    };
    // Reports from a thread of its own, so the worker returns at once and the results arrive
    // independently of process_job. The job id and file ids are copied into the thread; they would
    // be gone when the worker returns.
    auto report = [this](App& app, const std::string& job, const std::vector<std::string>& ids) {
      std::lock_guard lock(mutex_);
      reporters_.emplace_back([&app, job, ids] {
        // The answer of each report is dropped: a job that has ended in the meantime refuses it,
        // and that is no failure of this worker.
        for (const auto& id : ids) {
          ParsedFileResult result;
          result.file_id = id;
          result.category = "Local";
          result.success = true;
          (void)handle_file_parsed(app, job, std::move(result));
        }
      });
    };
    // Makes a worker for one kind. The returned function copies the kind and both helpers, since
    // it is used after this call; the helpers keep a pointer to this object, which therefore has
    // to outlive the workers.
    auto for_files = [note, report](std::string kind) {
      return [=](App& app, const std::string& library, const std::string& job, std::vector<JobFile> files) {
        std::vector<std::string> ids;
        // Noted as "f-plan@<path>", so a test sees which file was handed over and also where it
        // was stored.
        for (const auto& f : files) ids.push_back(f.file_id + "@" + f.file_path);
        note(kind, library, job, ids);
        // The reports need the bare ids, because the job's events are matched by file id.
        std::vector<std::string> plain;
        for (const auto& f : files) plain.push_back(f.file_id);
        report(app, job, plain);
      };
    };
    KindWorkers w;
    w.projects = for_files("projects");
    w.templates = for_files("templates");
    w.pdfs = for_files("pdfs");
    // Materials come as a type of their own with an extension, so they are noted as "id.extension"
    // instead of with a path.
    w.materials = [note, report](App& app, const std::string& library, const std::string& job,
                                 std::vector<MaterialFile> files) {
      std::vector<std::string> ids;
      for (const auto& f : files) ids.push_back(f.file_id + "." + f.extension);
      note("materials", library, job, ids);
      std::vector<std::string> plain;
      for (const auto& f : files) plain.push_back(f.file_id);
      report(app, job, plain);
    };
    return w;
  }
  json started() {
    // Returns a copy made under the lock, so the caller can compare it while workers still add to
    // the list.
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  std::mutex mutex_;
  json started_ = json::array();
  std::vector<std::thread> reporters_;  // joined before the application goes
};

// Runs upload jobs against a complete local setup: the fake library service, the program's add-in
// server and one simulated add-in "a". A test seeds a listing, calls process(), lets the add-in
// parse with "parse_next" and then looks at the events, the files on disk and the records posted.
// Results arrive on other threads, so the tests wait for them with wait_until and do not read them
// straight after a command.
class UploadJob : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set first, so that errors logged while the server starts are caught too.
    log::set_sink_for_testing(errors_);
    test::access_token(*app_) = "token-1";
    // Every download checks the downloads folder, job files too.
    fs::create_directories(downloads_.path() / "Downloads");
    app_->register_settings({downloads_.path() / "Downloads"});
    auto started = server_.start(app_);
    ASSERT_TRUE(started) << started.error();
    // With "parse_manual" the add-in holds its results back until a "parse_next" command. This
    // lets a test look at a job between its start and its first family result.
    ASSERT_EQ(addins_.connect("a", server_.port(), {{"behaviour", {{"parse_manual", true}}}})["event"], "connected");
    // The add-in's own "connected" may come before the program lists the instance, so the list is
    // polled until it holds one entry. The id read next is the one the requests are addressed to.
    ASSERT_TRUE(wait_until([&] { return run_task(*app_, revit::list_revit_instances(*app_)).size() == 1; }));
    instance_ = run_task(*app_, revit::list_revit_instances(*app_))[0]["instance_id"];
  }
  void TearDown() override {
    // The server goes before the application it serves. The sink is taken away last, so errors of
    // the shutdown still land in this test's list and not in that of a later test.
    server_.stop();
    app_->shutdown();
    log::set_sink_for_testing(nullptr);
  }

  AppConfig config_with_fakes() {
    AppConfig config = app_config();
    const std::string base = fakes_.base_url();
    // The six service addresses lead to the fake service, the first below "/identity", so a job
    // reaches no real service.
    config.api = {base + "/identity", base, base, base, base, base};
    return config;
  }
  // Seeds a job: [file_id, file_name, text] each. Answers the listing.
  json seed(const std::string& job, const std::vector<std::array<std::string, 3>>& files) {
    // The service makes the blobs and their addresses from the texts; its answer is used by a test
    // that needs those addresses.
    json list = json::array();
    for (const auto& [id, name, text] : files) list.push_back({{"file_id", id}, {"file_name", name}, {"text", text}});
    auto r = fakes_.post_json("/__control/library/jobs",
                              json{{"library_id", kLibrary}, {"job_id", job}, {"files", list}}.dump());
    EXPECT_EQ(r.status, 200) << r.body;
    // Exceptions are off: a body that is not JSON gives a discarded value, and the check above has
    // already reported the failure.
    return json::parse(r.body, nullptr, false);
  }
  // A failed ASSERT leaves this helper and not the test that called it, which goes on with the
  // failure recorded.
  void control(const std::string& path, const json& body) {
    auto r = fakes_.post_json(path, body.dump());
    ASSERT_EQ(r.status, 200) << path << " " << r.body;
  }
  json records() { return json::parse(fakes_.get("/__control/library/records").body); }
  json blob_requests() { return json::parse(fakes_.get("/__control/library/blob-requests").body); }
  std::vector<json> file_events(const std::string& job) {
    std::vector<json> out;
    // Events of other jobs are left out, since several tests run more than one job in the same
    // application.
    for (const auto& [name, payload] : shell_.events_so_far())
      if (name == "file-parsed" && payload["job_id"] == job) out.push_back(json::parse(payload.dump()));
    return out;
  }
  // Waits until process_job has returned, which is before the families are parsed. The request id
  // is built from the job, so "job-1" sends "req-job-1", and the add-in's copy of the request can
  // be checked against it.
  Result<void> process(const std::string& job, const KindWorkers& workers) {
    return run_task(*app_, process_job(*app_, {"req-" + job, Uuid(instance_), kLibrary, job}, workers));
  }
  Result<void> cancel(const std::string& job) {
    return run_task(*app_, cancel_process_job(*app_, {"cancel-" + job, Uuid(instance_), job}));
  }
  bool logged(const std::string& message) {
    // The whole text has to match; a message that merely contains the wanted one does not count.
    for (const auto& [text, endpoint] : errors_->messages())
      if (text == message) return true;
    return false;
  }
  static std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> out;
    // With an error code a missing folder gives the end iterator and no exception, so the answer
    // is empty for a missing folder as well as for one without files.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it)
      if (it->is_regular_file()) out.push_back(fs::relative(it->path(), folder).string());
    // The directory order is not fixed, so the names are sorted. Capitals come before small
    // letters: "Window.RFA" stands before "notes.docx".
    std::sort(out.begin(), out.end());
    return out;
  }

  // The order of the members matters. The fake service must exist before config_ asks for its
  // address, the shell and configuration before the application, and recording_ comes last so that
  // its threads are joined first.
  test::FakeServices fakes_;
  test::TempDir downloads_;
  test::RecordingShell shell_;
  AppConfig config_ = config_with_fakes();
  AppHandle app_ = test::program_app(shell_, config_);
  std::shared_ptr<test::ErrorEvents> errors_ = std::make_shared<test::ErrorEvents>();
  test::LoopbackServer server_;
  SimulatedAddins addins_;
  std::string instance_;
  RecordingWorkers recording_;
};

TEST_F(UploadJob, FamiliesGoToTheAddinOtherKindsToTheirWorkersAndEveryFileIsReportedInOrder) {
  const std::string job = "job-1";
  // Seven files, of which five are counted: two families, two projects and one PDF. "Door.txt"
  // belongs to "Door.rfa" as its catalog, and no kind takes "notes.docx".
  seed(job, {{"f-door", "Door.rfa", "door family"},
             {"f-plan", "Plan.rvt", "project"},
             {"f-cat", "Door.txt", "Type,Width\nA,900\n"},
             {"f-win", "Window.RFA", "window family"},
             {"f-site", "Site.rvt", "site"},
             {"f-sheet", "Sheet.pdf", "%PDF-1.7"},
             {"f-notes", "notes.docx", "skipped"}});
  ASSERT_TRUE(process(job, recording_.workers()));

  const fs::path folder = *job_folder(job);
  auto enqueue = addins_.wait_for(SimulatedAddins::request("a", "enqueue_rfa_files"));
  EXPECT_FALSE(enqueue.contains("problems")) << enqueue.dump();
  EXPECT_EQ(enqueue["id"], "req-" + job);
  // The catalog is not sent as a file of its own but as an id beside its family; a family without
  // one carries null. The order is that of the listing, and "Window.RFA" counts as a family
  // despite its capitals.
  EXPECT_EQ(enqueue["payload"],
            json::parse(R"({"space_id":"lib-7","job_id":"job-1","files":[)"
                        R"({"file_id":"f-door","file_path":")" + (folder / "Door.rfa").string() +
                        R"(","type_catalog_file_id":"f-cat"},)"
                        R"({"file_id":"f-win","file_path":")" + (folder / "Window.RFA").string() +
                        R"(","type_catalog_file_id":null}]})"));
  addins_.wait_for(SimulatedAddins::request("a", "process_rfas"));
  // The add-in reads what was downloaded.
  EXPECT_EQ(files_in(folder), (std::vector<std::string>{"Door.rfa", "Door.txt", "Plan.rvt", "Sheet.pdf", "Site.rvt",
                                                        "Window.RFA", "notes.docx"}));
  // One call per kind that has files, projects before PDFs. Templates and materials have none
  // here, so their workers are not started at all.
  EXPECT_EQ(recording_.started(),
            json::parse(R"([{"kind":"projects","library":"lib-7","job":"job-1","files":["f-plan@)" +
                        (folder / "Plan.rvt").string() + R"(","f-site@)" + (folder / "Site.rvt").string() +
                        R"("]},{"kind":"pdfs","library":"lib-7","job":"job-1","files":["f-sheet@)" +
                        (folder / "Sheet.pdf").string() + R"("]}])"));

  ASSERT_TRUE(wait_until([&] { return file_events(job).size() == 3; }));  // the local kinds first
  // The local kinds have taken the counts 1 to 3, so the two families get 4 and 5 and their places
  // in the list are known.
  addins_.command({{"cmd", "parse_next"}, {"name", "a"}, {"count", 2}});
  ASSERT_TRUE(wait_until([&] { return file_events(job).size() == 5; }));
  const auto events = file_events(job);
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["current_count"], i + 1);
    EXPECT_EQ(events[i]["total_count"], 5);
    EXPECT_EQ(events[i]["completed"], i == 4);
  }
  EXPECT_EQ(events[3]["file_id"], "f-door");
  EXPECT_EQ(events[3]["category"], "Furniture");
  EXPECT_EQ(events[3]["revit_version"], "2024");
  EXPECT_EQ(events[3]["success"], true);
  EXPECT_EQ(events[4]["file_id"], "f-win");
  EXPECT_TRUE(files_in(folder).empty());  // emptied by the last file

  // One record per family, posted with the user's token; downloads carried none.
  const json posted = records();
  ASSERT_EQ(posted.size(), 2u) << posted.dump();
  // Writes a record's parts as "name" or "name|filename", so that order, names and file parts can
  // be compared in one list.
  auto names = [](const json& record) {
    std::vector<std::string> out;
    for (const auto& part : record["parts"])
      out.push_back(part["name"].get<std::string>() + (part["filename"].is_null() ? "" : "|" + part["filename"].get<std::string>()));
    return out;
  };
  EXPECT_EQ(posted[0]["kind"], "revitfamily");
  EXPECT_EQ(posted[0]["library_id"], kLibrary);
  EXPECT_EQ(posted[0]["file_id"], "f-door");
  EXPECT_EQ(posted[0]["authorization"], "Bearer token-1");
  // The door has a catalog and so one part more than the window, "typeCatalogFileId".
  EXPECT_EQ(names(posted[0]),
            (std::vector<std::string>{"parameters", "category", "revitVersion", "typeCatalogFileId", "image|_", "preview|_"}));
  EXPECT_EQ(names(posted[1]), (std::vector<std::string>{"parameters", "category", "revitVersion", "image|_", "preview|_"}));
  for (const auto& request : blob_requests()) EXPECT_EQ(request["authorization_sent"], false) << request.dump();
  // One download for each of the seven files, the skipped one included.
  EXPECT_EQ(blob_requests().size(), 7u);
}

// Put Blob to a write address, as the page's upload worker does; -> the status.
long put_blob(const std::string& address, const std::string& bytes) {
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "x-ms-blob-type: BlockBlob");
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  // Goes straight to the address even if the environment names a proxy.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // The body is set as post data; this replaces the method's name and leaves the body as it is.
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // With the size given, the data may contain a zero byte; otherwise libcurl would measure it as a
  // C string. It keeps a pointer to the data and no copy, so bytes must live until the transfer is
  // over.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, bytes.data());
  // Without this libcurl prints the answer's body to standard output. The plus turns the lambda
  // into a plain function pointer, which a variadic call needs.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
  // Stays 0 when the transfer itself fails, so a caller that expects 201 sees the failure.
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // The list is freed after the transfer, because the handle uses it until then.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return status;
}

// A job the page made: created on the library service, each file written to
// the blob store through its write address. The program lists the same job
// and reads the same bytes back through read addresses.
TEST_F(UploadJob, AJobThePageUploadedIsListedAndItsBlobsReadBack) {
  const std::string job = "3f2b8c1e-7d4a-4e5b-9c6d-0a1b2c3d4e5f";
  // The line ending and the bytes 0x01 and 0xff would not survive a text conversion on the way, so
  // the comparison below proves that the bytes are carried unchanged.
  const std::vector<std::pair<std::string, std::string>> files = {{"Door.rfa", "door family \r\n\x01\xff"},
                                                                  {"Sheet.pdf", "%PDF-1.7 sheet"}};
  // The page sends its values in the query and an empty body. Names go into the address unescaped,
  // which works for the two names used here.
  auto api = [&](const std::string& path) {
    return fakes_.post("/libraries/" + kLibrary + "/jobs/" + job + path, "", "application/json",
                       {"Authorization: Bearer token-1"});
  };
  // The size announced for the job is the sum over its files, here 16 + 14 = 30 bytes.
  ASSERT_EQ(api("?totalSize=" + std::to_string(files[0].second.size() + files[1].second.size())).status, 204);
  std::vector<std::string> ids;
  for (const auto& [name, bytes] : files) {
    auto entry = api("/files?fileName=" + name + "&fileSize=" + std::to_string(bytes.size()) + "&jobId=" + job);
    ASSERT_EQ(entry.status, 200) << entry.body;
    const json answer = json::parse(entry.body);
    // The service chooses the ids, so they are kept in the order of the files to be compared with
    // what the add-in receives.
    ids.push_back(answer["fileId"]);
    ASSERT_EQ(put_blob(answer["blobSasUri"], bytes), 201);
  }

  ASSERT_TRUE(process(job, recording_.workers()));
  auto enqueue = addins_.wait_for(SimulatedAddins::request("a", "enqueue_rfa_files"));
  EXPECT_EQ(enqueue["payload"]["files"][0]["file_id"], ids[0]);
  addins_.wait_for(SimulatedAddins::request("a", "process_rfas"));
  const fs::path folder = *job_folder(job);
  for (const auto& [name, bytes] : files) {
    // Opened as binary, so that no platform changes the line ending while reading.
    std::ifstream in(folder / name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << name;
  }
  // One family is left to parse; the PDF is reported by its recording worker. Which of the two
  // comes second is open, but the second one completes the job.
  addins_.command({{"cmd", "parse_next"}, {"name", "a"}, {"count", 1}});
  ASSERT_TRUE(wait_until([&] { return file_events(job).size() == 2; }));
  EXPECT_EQ(file_events(job)[1]["completed"], true);

  // Both read through their own read address, with no bearer beside it (the
  // store refuses one).
  std::vector<json> reads;
  // The store's log also holds the writes made above, so the reads are picked out by their route.
  for (const auto& r : json::parse(fakes_.get("/__control/blob-store/requests").body))
    if (r["route"] == "get-blob") reads.push_back(r);
  ASSERT_EQ(reads.size(), 2u);
  for (const auto& r : reads) EXPECT_EQ(r["status"], 200) << r.dump();
}

TEST_F(UploadJob, FilesOfOneNameKeepTheFirstInPlaceAndTheOthersInTheirOwnFolder) {
  const std::string job = "job-dup";
  // The blobs, stored under a job of their own: the listing below names them.
  const json seeded = seed(job + "-blobs", {{"f-1", "Door.rfa", "first"}, {"f-2", "Door.rfa", "second"}, {"f-3", "Plan.rvt", "plan"}});
  auto uri = [&](int i) { return seeded["files"][i]["blob_sas_uri"]; };
  auto entry = [](const std::string& id, const std::string& name, const json& blob) {
    return json{{"file_id", id}, {"file_name", name}, {"blob_sas_uri", blob}};
  };
  // The listing as a service could send it: names that leave the folder, ids
  // that cannot name a folder or name a file of the job, a repeated id.
  const json listing = json::array({entry("f-1", "Door.rfa", uri(0)), entry("f-2", "Door.rfa", uri(1)),
                                    entry("f-3", "../evil.rvt", uri(2)), entry("f/4", "Door.rfa", uri(1)),
                                    entry("Plan.rvt", "Door.rfa", uri(1)), entry("f-1", "Window.rfa", uri(0)),
                                    entry("f-3", "Plan.rvt", uri(2))});
  // Sent with "raw", so the service answers the listing exactly as written. The first "f-3" is
  // refused for its name, which leaves the id free for the last entry. "f/4" would need a folder
  // of its own, as "Door.rfa" is taken, but cannot name one. The id "Plan.rvt" would make a folder
  // where the last file belongs.
  control("/__control/library/jobs", {{"library_id", kLibrary}, {"job_id", job}, {"raw", listing.dump()}});
  ASSERT_TRUE(process(job, recording_.workers()));
  auto enqueue = addins_.wait_for(SimulatedAddins::request("a", "enqueue_rfa_files"));
  const fs::path folder = *job_folder(job);
  const json files = enqueue["payload"]["files"];
  ASSERT_EQ(files.size(), 2u) << enqueue.dump();
  // The first of a name lies directly in the job's folder; the second gets a folder named by its
  // id, so neither overwrites the other.
  EXPECT_EQ(files[0]["file_path"], (folder / "Door.rfa").string());
  EXPECT_EQ(files[1]["file_path"], (folder / "f-2" / "Door.rfa").string());
  EXPECT_EQ(recording_.started()[0]["files"], json::array({"f-3@" + (folder / "Plan.rvt").string()}));
  std::ifstream first(folder / "Door.rfa"), second(folder / "f-2" / "Door.rfa"), plan(folder / "Plan.rvt");
  std::string a, b, c;
  std::getline(first, a);
  std::getline(second, b);
  std::getline(plan, c);
  EXPECT_EQ(a, "first");
  EXPECT_EQ(b, "second");
  EXPECT_EQ(c, "plan");
  // The name "../evil.rvt" would have landed beside the job's folder.
  EXPECT_FALSE(fs::exists(folder.parent_path() / "evil.rvt"));

  // The files the job could not take are counted and reported as failed
  // before any other; the two families and the project are still to come.
  const auto events = file_events(job);
  // At least four, because the project's worker may already have reported by now.
  ASSERT_GE(events.size(), 4u);
  const std::pair<std::string, std::string> left_out[] = {
      {"f-3", kInvalidFileName}, {"f/4", kFileNameTaken}, {"Plan.rvt", kFileNameTaken}, {"f-1", kRepeatedFileId}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i]["file_id"], left_out[i].first) << i;
    EXPECT_EQ(events[i]["error"], left_out[i].second) << i;
    EXPECT_EQ(events[i]["success"], false) << i;
    EXPECT_EQ(events[i]["current_count"], i + 1) << i;
    // The total is known before the first event: 4 left out, 2 families and 1 project make 7.
    EXPECT_EQ(events[i]["total_count"], 7) << i;
    EXPECT_EQ(events[i]["completed"], false) << i;
  }
}

TEST_F(UploadJob, AFileOverItsCapOrNotOfItsListedSizeIsStoppedRemovedAndReportedFailed) {
  const std::string job = "job-caps";
  constexpr std::uint64_t kMiB = 1 << 20;
  // Small caps keep the test quick. The third one, 2 MiB, is the projects' cap: "Big.rvt" has
  // 3145728 bytes and fails by it, while "Site.rvt" has exactly 2097152 and passes. The PDFs are
  // held to 1 MiB, which "Huge.pdf" exceeds by one byte in its listed size.
  const JobFileCaps caps{3 * kMiB, kMiB, 2 * kMiB, kMiB, kMiB, kMiB};
  const json files = json::parse(R"([
    {"file_id": "f-endless", "file_name": "endless.pdf", "endless": true},
    {"file_id": "f-door", "file_name": "Door.rfa", "text": "door family", "listed_size": 11},
    {"file_id": "f-big", "file_name": "Big.rvt", "size": 3145728},
    {"file_id": "f-cat", "file_name": "Door.txt", "text": "Type,Width\nA,900\n", "listed_size": 4},
    {"file_id": "f-plan", "file_name": "Plan.rvt", "text": "plan", "listed_size": 10},
    {"file_id": "f-huge", "file_name": "Huge.pdf", "text": "%PDF", "listed_size": 1048577},
    {"file_id": "f-sheet", "file_name": "Sheet.pdf", "text": "%PDF-1.7"},
    {"file_id": "f-site", "file_name": "Site.rvt", "size": 2097152}
  ])");
  control("/__control/library/jobs", {{"library_id", kLibrary}, {"job_id", job}, {"files", files}});

  // Any write past the largest cap fails (EFBIG): a download cut only after
  // writing more would fail as a write error, not as too large.
  struct rlimit old {};
  // The old limit is kept to be put back afterwards; it holds for the whole process and so for the
  // tests that follow.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default this signal ends the process. Ignored, it leaves the write to fail with an error
  // the program can report.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Lowers the soft limit alone; the hard one stays, so the soft one can be raised again without
  // special rights. At 2 MiB a project of exactly its cap can still be written.
  small.rlim_cur = 2 * kMiB;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and looked at only after the limit and the handler are back. An ASSERT here
  // would leave the test with the small limit still set.
  auto result = run_task(*app_, process_job(*app_, {"req-" + job, Uuid(instance_), kLibrary, job},
                                            recording_.workers(), caps));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(result) << result.error();

  // The files within their caps and sizes go on as usual; the family has no
  // catalog, since its catalog failed.
  const fs::path folder = *job_folder(job);
  auto enqueue = addins_.wait_for(SimulatedAddins::request("a", "enqueue_rfa_files"));
  // The door's listed size of 11 is that of its text. The catalog has 17 bytes but is listed with
  // 4, so it fails and the family goes without it.
  EXPECT_EQ(enqueue["payload"]["files"],
            json::parse(R"([{"file_id":"f-door","file_path":")" + (folder / "Door.rfa").string() +
                        R"(","type_catalog_file_id":null}])"));
  // A size equal to the cap is allowed, and so is a PDF for which the seed names no listed size.
  EXPECT_EQ(recording_.started(),
            json::parse(R"([{"kind":"projects","library":"lib-7","job":"job-caps","files":["f-site@)" +
                        (folder / "Site.rvt").string() + R"("]},{"kind":"pdfs","library":"lib-7","job":"job-caps","files":["f-sheet@)" +
                        (folder / "Sheet.pdf").string() + R"("]}])"));
  addins_.wait_for(SimulatedAddins::request("a", "process_rfas"));
  // Nothing of the failed files is left: no file, no part file.
  EXPECT_EQ(files_in(folder), (std::vector<std::string>{"Door.rfa", "Sheet.pdf", "Site.rvt"}));

  // The failed files are reported first, in the listing's order.
  const std::pair<std::string, std::string> failed[] = {
      {"f-endless", std::string(kFileTooLarge) + "1 MiB"}, {"f-big", std::string(kFileTooLarge) + "2 MiB"},
      {"f-cat", kFileNotListedSize}, {"f-plan", kFileNotListedSize}, {"f-huge", std::string(kFileTooLarge) + "1 MiB"}};
  // Five failures, the project and the PDF make seven; the eighth, the family, waits for
  // "parse_next".
  ASSERT_TRUE(wait_until([&] { return file_events(job).size() == 7; }));
  addins_.command({{"cmd", "parse_next"}, {"name", "a"}});
  ASSERT_TRUE(wait_until([&] { return file_events(job).size() == 8; }));
  const auto events = file_events(job);
  for (std::size_t i = 0; i < std::size(failed); ++i) {
    EXPECT_EQ(events[i]["file_id"], failed[i].first) << i;
    EXPECT_EQ(events[i]["error"], failed[i].second) << i;
    EXPECT_EQ(events[i]["success"], false) << i;
    // The failed catalog counts here, although a catalog that arrives is not counted. A failure
    // has to be reported, and each report needs its place in the total.
    EXPECT_EQ(events[i]["total_count"], 8) << i;
  }
  EXPECT_EQ(events[7]["file_id"], "f-door");
  EXPECT_EQ(events[7]["success"], true);
  EXPECT_EQ(events[7]["completed"], true);
  // A file listed larger than its cap is not even fetched.
  for (const auto& request : blob_requests()) EXPECT_NE(request["file_id"], "f-huge") << request.dump();
  // Eight files less the one that was not fetched.
  EXPECT_EQ(blob_requests().size(), 7u);
}

TEST(JobFileCaps, EachFileIsHeldToTheCapOfTheKindItIsProcessedAs) {
  const AllowedUploadFileExtensions kinds = app_config().allowed_upload_file_extensions;
  // Capitals make no difference, and the last extension decides, so "Plan.rvt.pdf" is held to the
  // PDF cap. A name that no kind takes gets the catalogs' cap; that includes "rvt" and ".rvt",
  // which have no extension.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"Door.rfa", kMaxFamilyBytes},   {"Door.RFA", kMaxFamilyBytes},     {"Door.txt", kMaxCatalogBytes},
      {"Model.rvt", kMaxProjectBytes}, {"Base.rte", kMaxTemplateBytes},   {"Sheet.PDF", kMaxPdfBytes},
      {"Oak.jpg", kMaxMaterialBytes},  {"Lib.adsklib", kMaxMaterialBytes}, {"notes.docx", kMaxCatalogBytes},
      {"rvt", kMaxCatalogBytes},       {".rvt", kMaxCatalogBytes},         {"Plan.rvt.pdf", kMaxPdfBytes},
  };
  for (const auto& [name, cap] : cases) EXPECT_EQ(job_file_cap(name, kinds, kJobFileCaps), cap) << name;
}

TEST_F(UploadJob, AJobWithoutFilesToCountStillEnds) {
  // Nothing at all, or only files no kind takes: one event that names no file
  // completes the job, and no record stays behind.
  struct Case {
    std::string job;
    std::vector<std::array<std::string, 3>> files;
  };
  // The second job has a catalog without a family and a file of no kind, so its listing is not
  // empty but its count is 0.
  const Case cases[] = {{"job-empty", {}},
                        {"job-skipped", {{"f-notes", "notes.docx", "skipped"}, {"f-cat", "Door.txt", "Type\n"}}}};
  for (const Case& c : cases) {
    seed(c.job, c.files);
    ASSERT_TRUE(process(c.job, recording_.workers())) << c.job;
    // Read without waiting: no worker or add-in takes part, so the event is sent before
    // process_job returns.
    const auto events = file_events(c.job);
    ASSERT_EQ(events.size(), 1u) << c.job;
    // The keys are in alphabetical order because file_events() parses the payload into plain json.
    EXPECT_EQ(events[0].dump(),
              R"({"category":null,"completed":true,"current_count":0,"error":null,"file_id":"","job_id":")" + c.job +
                  R"(","revit_version":null,"success":true,"total_count":0})")
        << c.job;
    EXPECT_TRUE(files_in(*job_folder(c.job)).empty()) << c.job;
  }
  {
    // In a block of its own, so that the lock is released before the next job, which needs the
    // records itself.
    std::lock_guard lock(job_records(*app_).mutex);
    EXPECT_TRUE(job_records(*app_).jobs.empty());
  }

  // Only a file the job cannot take: its failure completes the job.
  const json listing = json::array({{{"file_id", "f-x"}, {"file_name", "../Door.rfa"}, {"blob_sas_uri", "http://127.0.0.1:1/x"}}});
  // The address need not lead anywhere, because the file is refused for its name.
  control("/__control/library/jobs", {{"library_id", kLibrary}, {"job_id", "job-unplaced"}, {"raw", listing.dump()}});
  ASSERT_TRUE(process("job-unplaced", recording_.workers()));
  const auto events = file_events("job-unplaced");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["error"], kInvalidFileName);
  // Unlike a skipped file, one that could not be placed is counted, so the job ends with 1 of 1
  // and names the file.
  EXPECT_EQ(events[0]["current_count"], 1);
  EXPECT_EQ(events[0]["total_count"], 1);
  EXPECT_EQ(events[0]["completed"], true);
  // Holds for the three jobs of this test together, since the list is not emptied between them.
  EXPECT_EQ(recording_.started(), json::array());
}

TEST_F(UploadJob, CancelledWhileDownloadingNothingIsSentOrPosted) {
  const std::string job = "job-gated";
  seed(job, {{"f-door", "Door.rfa", "door"}, {"f-plan", "Plan.rvt", "plan"}});
  // The gate holds the job's downloads in the service until they are released, which keeps the job
  // in its download step for as long as the test needs.
  control("/__control/library/gate", {{"job_id", job}});
  // Started without waiting, since the task cannot finish while the gate is closed.
  auto running =
      test::start_task(*app_, process_job(*app_, {"req-g", Uuid(instance_), kLibrary, job}, recording_.workers()));
  // Both downloads are held at the same time, so the cancel is sure to meet them under way.
  ASSERT_TRUE(wait_until([&] {
    return json::parse(fakes_.get("/__control/library/gate?job_id=" + job).body)["waiting"] == 2;
  }));
  ASSERT_TRUE(cancel(job));
  // The add-in is told although it never got the job's families.
  auto cancel_request = addins_.wait_for(SimulatedAddins::request("a", "cancel_process_rfas"));
  EXPECT_EQ(cancel_request["payload"], json({{"job_id", job}}));
  // Opened only after the cancel was answered, so the downloads end in a job that is already
  // cancelled.
  control("/__control/library/release", {{"job_id", job}});

  auto result = running.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Job failed: cancelled");
  // The project was listed too, but its worker was not started: the cancel stops the job before
  // the files are handed out.
  EXPECT_EQ(recording_.started(), json::array());
  // Events without a "kind" give null here, which differs from the name and passes.
  for (const auto& event : addins_.events())
    EXPECT_NE(event.value("kind", json()), "enqueue_rfa_files") << event.dump();
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(file_events(job).empty());
}

TEST_F(UploadJob, CancelledWhileTheFamiliesWaitForTheAddinsTheirRequestIsGivenUp) {
  const std::string job = "job-queued";
  seed(job, {{"f-door", "Door.rfa", "door"}});
  // Another request holds the add-ins' registry.
  AsyncLockGuard busy = run_task(*app_, revit::connected_instances(*app_).mutex.async_lock());
  auto running =
      test::start_task(*app_, process_job(*app_, {"req-q", Uuid(instance_), kLibrary, job}, recording_.workers()));
  // The record appears once the downloads are over, so from here on the job has nothing left to do
  // but hand its files out.
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(job_records(*app_).mutex);
    return !job_records(*app_).jobs.empty();
  }));
  std::this_thread::sleep_for(200ms);  // the families' request is queued for the registry by now
  // Started as a task, because the cancel has to send its own request and cannot finish while the
  // registry is held.
  auto cancelling = test::start_task(*app_, cancel_process_job(*app_, {"cancel-q", Uuid(instance_), job}));
  // The token's leaving the list shows that the cancel has taken effect, without waiting for its
  // answer.
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(job_cancellations(*app_).mutex);
    return !job_cancellations(*app_).tokens.contains(job);
  }));
  // Given up while the registry is still held: a stuck request elsewhere
  // does not keep the job waiting.
  auto result = test::wait_for_task(running);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Job failed: cancelled");
  // Assigning an empty guard releases the lock, and the waiting cancel can go on.
  busy = AsyncLockGuard();
  // The cancel was only held up by the lock and succeeds now.
  ASSERT_TRUE(test::wait_for_task(cancelling));
  addins_.wait_for(SimulatedAddins::request("a", "cancel_process_rfas"));
  // The registry is free again: a later request reaches the add-in.
  ASSERT_TRUE(cancel(job));
  addins_.wait_for(SimulatedAddins::request("a", "cancel_process_rfas"));
  // Looks at everything the add-in received, including after the lock was free: the request that
  // was given up must not be sent late.
  for (const auto& event : addins_.events())
    EXPECT_NE(event.value("kind", json()), "enqueue_rfa_files") << event.dump();
}

TEST_F(UploadJob, CancelledAfterStartingLateResultsAreRefusedAndNothingIsPosted) {
  const std::string job = "job-late";
  seed(job, {{"f-door", "Door.rfa", "door"}, {"f-win", "Window.rfa", "window"}});
  ASSERT_TRUE(process(job, recording_.workers()));
  addins_.wait_for(SimulatedAddins::request("a", "process_rfas"));
  // One of two families is parsed, so the job is still open when the cancel comes and has one
  // record posted.
  addins_.command({{"cmd", "parse_next"}, {"name", "a"}, {"count", 1}});
  ASSERT_TRUE(wait_until([&] { return file_events(job).size() == 1; }));

  ASSERT_TRUE(cancel(job));
  addins_.wait_for(SimulatedAddins::request("a", "cancel_process_rfas"));
  // The cancel empties the folder at once and does not wait for the second family.
  EXPECT_TRUE(files_in(*job_folder(job)).empty());
  // The add-in had already parsed the second family and says so late.
  addins_.command({{"cmd", "send_message"},
                   {"name", "a"},
                   {"kind", "parse_result"},
                   {"payload",
                    {{"space_id", kLibrary}, {"job_id", job}, {"file_id", "f-win"}, {"type_catalog_file_id", nullptr},
                     {"current_count", 2}, {"total_count", 2}, {"completed", true}, {"success", true},
                     {"family_info",
                      {{"category", "Windows"}, {"revit_version", "2024"}, {"preview_filepath", nullptr},
                       {"images", json::array()}, {"types", json::array()}, {"parameter_groups", json::array()}}},
                     {"error", nullptr}}}});
  // The cancel removed the record, so the late result finds no job. The logged refusal is also the
  // sign that the message has been handled, which makes the two counts below final.
  ASSERT_TRUE(wait_until([&] { return logged("Failed to process message: Job not found"); }));
  EXPECT_EQ(records().size(), 1u);
  EXPECT_EQ(file_events(job).size(), 1u);
}

TEST_F(UploadJob, TheLastResultRacingACancelEndsTheJobOnceEitherWay) {
  // Whichever comes first, the job ends exactly once: completed by the
  // result, or removed by the cancel with the result refused.
  auto refusals = [&] {
    int n = 0;
    for (const auto& [text, endpoint] : errors_->messages()) n += text == "Failed to process message: Job not found";
    return n;
  };
  for (int round = 0; round < 5; ++round) {
    const std::string job = "job-race-" + std::to_string(round);
    seed(job, {{"f-door", "Door.rfa", "door"}});
    ASSERT_TRUE(process(job, recording_.workers()));
    addins_.wait_for(SimulatedAddins::request("a", "process_rfas"));
    // Taken before "parse_next", since the refusal may be logged at any time after it.
    const int refused_before = refusals();
    addins_.command({{"cmd", "parse_next"}, {"name", "a"}});  // sent; the program may not have read it yet
    ASSERT_TRUE(cancel(job));
    // Either outcome ends the wait: the event of a completed job, or one more refusal.
    ASSERT_TRUE(wait_until([&] { return !file_events(job).empty() || refusals() > refused_before; })) << round;
    const auto events = file_events(job);
    ASSERT_LE(events.size(), 1u) << round;
    // The sum rules out both together: 1 event and 0 refusals, or 0 events and 1 refusal.
    EXPECT_EQ(events.size() + refusals() - refused_before, 1u) << round;
    if (!events.empty()) {
      EXPECT_EQ(events[0]["completed"], true);
    }
    // Both ways of ending clear the folder and the record, so nothing tells afterwards which one
    // won.
    EXPECT_TRUE(files_in(*job_folder(job)).empty()) << round;
    std::lock_guard lock(job_records(*app_).mutex);
    EXPECT_TRUE(job_records(*app_).jobs.empty()) << round;
  }
}

TEST_F(UploadJob, ParseResultsTheJobDidNotAskForPostNothing) {
  const std::string job = "job-spoof";
  seed(job, {{"f-door", "Door.rfa", "door"}, {"f-win", "Window.rfa", "window"}});
  ASSERT_TRUE(process(job, recording_.workers()));
  addins_.wait_for(SimulatedAddins::request("a", "process_rfas"));
  // A second add-in that connects as usual. It is known to the program but was not given this job.
  ASSERT_EQ(addins_.connect("b", server_.port())["event"], "connected");
  // A plain local process: no Revit, no request ever went to it.
  ASSERT_EQ(addins_.connect("x", server_.port(), {{"headers", json::object()}})["event"], "connected");

  const json info = {{"category", "Doors"}, {"revit_version", "2024"}, {"preview_filepath", nullptr},
                     {"images", json::array()}, {"types", json::array()}, {"parameter_groups", json::array()}};
  // Builds a complete, well-formed result, so that a refusal can come only from the sender,
  // library, job or file and not from a missing field.
  auto result = [&](const std::string& space, const std::string& job_id, const std::string& file) {
    return json{{"space_id", space},  {"job_id", job_id},     {"file_id", file},       {"type_catalog_file_id", nullptr},
                {"current_count", 1}, {"total_count", 1},     {"completed", true},     {"success", true},
                {"family_info", info}, {"error", nullptr}};
  };
  struct Case {
    std::string from;
    json payload;
    std::string refusal;
  };
  // Each case differs from the genuine result in one point. The first two have the right content
  // and the wrong sender.
  const Case cases[] = {
      {"x", result(kLibrary, job, "f-door"), "Parse result from another Revit instance than the job's"},
      {"b", result(kLibrary, job, "f-door"), "Parse result from another Revit instance than the job's"},
      {"a", result("other-library", job, "f-door"), "Parse result for another library than the job's"},
      {"a", result(kLibrary, "other-job", "f-door"), "Job not found"},
      {"a", result(kLibrary, job, "f-other"), "Parse result for a file the job does not wait for"},
  };
  // The capture covers the refused messages alone; the genuine result is sent after it has ended.
  testing::internal::CaptureStdout();
  for (const Case& c : cases) {
    addins_.command({{"cmd", "send_message"}, {"name", c.from}, {"kind", "parse_result"}, {"payload", c.payload}});
    EXPECT_TRUE(wait_until([&] { return logged("Failed to process message: " + c.refusal); })) << c.refusal;
  }
  // Each leaves its refusal and nothing of what it carried.
  const std::string out = testing::internal::GetCapturedStdout();
  // (The add-ins' own document states, which may arrive meanwhile, are
  // printed as received; no parse result may be.)
  EXPECT_EQ(out.find("space_id"), std::string::npos) << out;
  EXPECT_EQ(out.find("Doors"), std::string::npos) << out;
  // The genuine result, then the same again.
  addins_.command({{"cmd", "send_message"}, {"name", "a"}, {"kind", "parse_result"}, {"payload", result(kLibrary, job, "f-door")}});
  // The refused results named "f-door" as well and did not use it up, so the genuine one is still
  // taken.
  ASSERT_TRUE(wait_until([&] { return file_events(job).size() == 1; }));
  addins_.command({{"cmd", "send_message"}, {"name", "a"}, {"kind", "parse_result"}, {"payload", result(kLibrary, job, "f-door")}});
  EXPECT_TRUE(wait_until([&] {
    int n = 0;
    for (const auto& [text, endpoint] : errors_->messages())
      n += text == "Failed to process message: Parse result for a file the job does not wait for";
    // Two such refusals are expected: "f-other" from the cases above and this repeat. Waiting for
    // one would be satisfied by the earlier message.
    return n == 2;
  }));
  // Of the results sent, one was posted and counted. "f-win" is still open, so the job has not
  // completed.
  EXPECT_EQ(records().size(), 1u);
  EXPECT_EQ(file_events(job).size(), 1u);
}

TEST_F(UploadJob, ServiceAndDownloadFailures) {
  // A listing that is not a list of files fails the job before anything starts.
  for (const auto& [raw, status] : {std::pair{std::string(R"([{"file_id":"a","file_id":"b","file_name":"x.rfa","blob_sas_uri":"u"}])"), 200},
                                    std::pair{std::string("<html>Internal error</html>"), 500}}) {
    control("/__control/library/jobs", {{"library_id", kLibrary}, {"job_id", "job-bad"}, {"files", json::array()},
                                        {"raw", raw}, {"status", status}});
    auto result = process("job-bad", recording_.workers());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Failed to get files: Failed to parse response: ")) << result.error();
    // The failed job leaves no cancellation token behind.
    std::lock_guard lock(job_cancellations(*app_).mutex);
    EXPECT_FALSE(job_cancellations(*app_).tokens.contains("job-bad"));
  }

  // A family whose download failed is still counted: the add-in cannot read
  // it and says so, and the job completes.
  const std::string job = "job-missing";
  // "missing" makes the download fail while the listing still names the file.
  control("/__control/library/jobs",
          {{"library_id", kLibrary}, {"job_id", job}, {"files", {{{"file_id", "f-gone"}, {"file_name", "Gone.rfa"}, {"missing", true}}}}});
  ASSERT_TRUE(process(job, recording_.workers()));
  addins_.wait_for(SimulatedAddins::request("a", "process_rfas"));
  addins_.command({{"cmd", "parse_next"}, {"name", "a"}});
  ASSERT_TRUE(wait_until([&] { return file_events(job).size() == 1; }));
  const json event = file_events(job)[0];
  EXPECT_EQ(event["success"], false);
  EXPECT_EQ(event["completed"], true);
  // A failed family posts nothing; its event alone tells of it.
  EXPECT_TRUE(records().empty());

  // The library refuses a family's record: the file counts as failed with
  // the fixed text, whatever the add-in said, and the job completes.
  control("/__control/library/refuse", {{"kind", "revitfamily"}, {"status", 500}});
  // Seeded and run as usual, the refusal above takes effect only when the family's record is
  // posted.
  seed("job-refused", {{"f-door", "Door.rfa", "door"}});
  ASSERT_TRUE(process("job-refused", recording_.workers()));
  addins_.wait_for(SimulatedAddins::request("a", "process_rfas"));
  addins_.command({{"cmd", "parse_next"}, {"name", "a"}});
  ASSERT_TRUE(wait_until([&] { return file_events("job-refused").size() == 1; }));
  const json refused = file_events("job-refused")[0];
  EXPECT_EQ(refused["success"], false);
  EXPECT_EQ(refused["error"], "Failed to create family");
  // The add-in had read the family, so its category is kept in the event although the file counts
  // as failed.
  EXPECT_EQ(refused["category"], "Furniture");
  EXPECT_EQ(refused["completed"], true);

  // The program's own workers: a project that is not a Revit file is
  // reported as failed, and the job completes.
  seed("job-local", {{"f-plan", "Plan.rvt", "plan"}});
  // The text "plan" is no project file, so opening it fails. This goes through the real workers
  // and not the recording ones, which report success for whatever they get.
  ASSERT_TRUE(process("job-local", kind_workers()));
  ASSERT_TRUE(wait_until([&] { return file_events("job-local").size() == 1; }));
  const json local = file_events("job-local")[0];
  EXPECT_EQ(local["success"], false);
  EXPECT_TRUE(local["error"].get<std::string>().starts_with("Failed to open RVT file: ")) << local.dump();
  EXPECT_EQ(local["completed"], true);

  // No add-in with that id: the families' request fails, the workers still start.
  seed("job-no-addin", {{"f-door", "Door.rfa", "door"}, {"f-plan", "Plan.rvt", "plan"}});
  // The id is well formed but belongs to no connected add-in, so the failure comes from looking up
  // the instance.
  auto result = run_task(
      *app_, process_job(*app_, {"req-x", Uuid("00000000-0000-4000-8000-000000000000"), kLibrary, "job-no-addin"},
                         recording_.workers()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "command_progress.revit.failed.no_revit_instance");
  // The earlier jobs of this test had families alone or used the program's own workers, so the one
  // entry is this job's project.
  EXPECT_EQ(recording_.started().size(), 1u);

  // Cancelling towards that id: the failure is answered and logged, and the
  // job is dropped all the same.
  auto stopped = run_task(
      *app_, cancel_process_job(*app_, {"cancel-x", Uuid("00000000-0000-4000-8000-000000000000"), "job-no-addin"}));
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "command_progress.revit.failed.no_revit_instance");
  // The fields are compared whole: the message, the id of the cancel request and the name of the
  // command have to be in one logged event.
  bool found = false;
  for (const auto& fields : errors_->events())
    found |= fields == test::ErrorEvents::Fields{{"message", "Failed to cancel processing rfa files: command_progress.revit.failed.no_revit_instance"},
                                                  {"operationId", "cancel-x"},
                                                  {"endpoint", "cancel_process_job"}};
  EXPECT_TRUE(found);
  // The downloaded files are removed even though the add-in could not be told.
  EXPECT_TRUE(files_in(*job_folder("job-no-addin")).empty());
  std::lock_guard lock(job_records(*app_).mutex);
  // Looks for this job alone, by its id.
  EXPECT_TRUE(std::none_of(job_records(*app_).jobs.begin(), job_records(*app_).jobs.end(),
                           [](const JobRecord& r) { return r.id == "job-no-addin"; }));
}

}  // namespace
}  // namespace vd::jobs
