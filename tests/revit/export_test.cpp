// Exporting a model into the second product end to end: the real add-in
// server, a simulated add-in that exports and reports, and the fake second
// product that takes the import.
#include "revit/export.hpp"
#include "support/addin_server.hpp"
#include "revit/open_requests.hpp"
#include "revit/registry.hpp"

#include "commands/invoke_handler.hpp"
#include "config/app_config.hpp"
#include "project_file_paths/project_file_paths.hpp"
#include "quevant/import_client.hpp"
#include "support/app_tasks.hpp"
#include "support/fake_services.hpp"
#include "support/data_folder.hpp"
#include "support/recording_shell.hpp"
#include "support/simulated_addin.hpp"
#include "support/temp_dir.hpp"
#include "support/program_app.hpp"
#include "telemetry/log.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

namespace vd::revit {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::SimulatedAddins;
using test::run_task;
using test::wait_until;

namespace fs = std::filesystem;

// Drives an export from three entry points: the page's command, the handler for an add-in's
// report, and the import client on its own. The fixture first connects an add-in and learns the
// instance id the app knows it by, which later calls must name. Results are then read from
// separate recorders: the events sent to the page, the requests and imports the fake service saw,
// and the log. A report is handled against a request opened beforehand under the same id, so tests
// that skip the command open one themselves.
const std::string kQuevantPath = "/service/gateway/orvel-manager";

// The stored project paths live in the local data folder.
const auto* const kDataFolder = ::testing::AddGlobalTestEnvironment(new test::DataFolder);

// Hashes the whole file, read in binary mode, and gives 64 lowercase hex digits, the form in which
// the fake service reports what was uploaded.
std::string sha256_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    // High half first: the byte 0xA7 gives hex[10] and hex[7], "a7".
    out += hex[b >> 4];
    out += hex[b & 0xF];
  }
  return out;
}

class ProjectExport : public ::testing::Test {
 protected:
  void SetUp() override {
    log::set_sink_for_testing(errors_);
    // Set before anything is sent; the imports recorded by the fake service are later checked for
    // this very value.
    test::access_token(*app_) = "token-1";
    auto started = server_.start(app_);
    ASSERT_TRUE(started) << started.error();
    ASSERT_EQ(addins_.connect("a", server_.port())["event"], "connected");
    // The add-in's own "connected" event does not prove that the app lists the instance yet, so
    // the setup polls until it does; the next line indexes the list and needs an entry.
    ASSERT_TRUE(wait_until([&] { return run_task(*app_, list_revit_instances(*app_)).size() == 1; }));
    instance_ = run_task(*app_, list_revit_instances(*app_))[0]["instance_id"];
  }
  // The server goes first because it was started on the app. The log sink is removed last, so
  // records written while both stop still reach the recorder.
  void TearDown() override {
    server_.stop();
    app_->shutdown();
    log::set_sink_for_testing(nullptr);
  }

  AppConfig config_with_fakes() {
    AppConfig config = app_config();
    const std::string base = fakes_.base_url();
    // The addresses are matched to the fields by position, so a field added or moved in the api
    // struct shifts them without a compile error as long as the types agree.
    config.api = {base + "/identity", base, base, base, base, base + kQuevantPath};
    return config;
  }
  // The page's events of one export: [status, import_id, error_message].
  std::vector<json> exports_of(const std::string& id) {
    std::vector<json> found;
    // The shell keeps the events of the whole test, so both the name and the export id are needed
    // to pick out one export. The order of emission is kept.
    for (const auto& [name, payload] : shell_.events_so_far())
      if (name == "export-revit-project" && payload["id"] == id)
        found.push_back({payload["status"], payload["import_id"], payload["error_message"]});
    return found;
  }
  json imports() { return json::parse(fakes_.get("/__control/quevant/imports").body); }
  // Counts by the start of the path, so "/" counts every request and a longer prefix picks out one
  // step of the import.
  int requests_to(std::string_view prefix) {
    int n = 0;
    for (const auto& r : fakes_.request_log())
      if (r["path"].get<std::string>().starts_with(prefix)) ++n;
    return n;
  }
  // ASSERT leaves only this helper, not the calling test, so after a failure here the test goes on
  // and may report more.
  void fail_next(const json& failure) {
    auto r = fakes_.post_json("/__control/quevant/fail", failure.dump());
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // A report from the add-in on the export `id` the page asked it for; the
  // file it names is written for this export (as far as its time tells).
  Result<void> handle(const std::string& id, const json& report) {
    // Takes the place of the page's command, which these tests skip: the report below refers to an
    // export already open for this instance.
    open_requests(*app_).open(id, RequestKind::export_project, instance_);
    if (report.contains("json_file_path")) {
      std::error_code absent;
      // Sets the file's time to now, since one file serves many cases and was written before their
      // exports were opened. The error code keeps a missing file from throwing here; that case has
      // to reach the handler.
      fs::last_write_time(report["json_file_path"].get<std::string>(), fs::file_time_type::clock::now(), absent);
    }
    return run_task(*app_, handle_export_project_message(*app_, instance_, id, report.dump()));
  }

  // Members are built in this order and the order matters: config_ asks fakes_ for its address,
  // and app_ is built from shell_ and config_. Destruction runs the other way, so this handle on
  // the app goes before the shell and the services it was built with.
  test::FakeServices fakes_;
  test::TempDir dir_;
  test::RecordingShell shell_;
  AppConfig config_ = config_with_fakes();
  AppHandle app_ = test::program_app(shell_, config_);
  std::shared_ptr<test::ErrorEvents> errors_ = std::make_shared<test::ErrorEvents>();
  test::LoopbackServer server_;
  SimulatedAddins addins_;
  std::string instance_;
};

TEST_F(ProjectExport, TheAddinsExportIsImportedUploadedAndStartedAndThePageSeesItThrough) {
  const std::string id = "export-7";
  const std::string project = "b5c1f0a2-77e4-4c1e-9d1a-3e2f4a5b6c7d";
  std::optional<std::string> stored_at_success;
  // Looks up the stored path at the moment of the event. A lookup after the test's wait could not
  // tell whether the path was stored before or after the page was told. "(nothing)" marks an event
  // that came too early, an empty optional one that never came.
  shell_.on_emit = [&](const std::string& event, const nlohmann::ordered_json& payload) {
    if (event == "export-revit-project" && payload["status"] == "Success")
      stored_at_success = get_project_file_path(project).value_or("(nothing)");
  };

  // The view id is the largest unsigned 32-bit value, so passing it through a signed 32-bit
  // integer would change it.
  const json args = {{"id", id},
                     {"projectId", project},
                     {"instanceId", instance_},
                     {"view", {{"id", 4294967295u}, {"name", "{3D}"}}}};
  std::promise<Reply> replied;
  ASSERT_TRUE(commands::invoke_handler(app_, "export_revit_project", args, "main",
                                       [&](Reply r) { replied.set_value(std::move(r)); }));
  auto reply = replied.get_future();
  // The reply arrives through a callback, so the wait is bounded: a lost reply fails the test
  // instead of blocking it.
  ASSERT_EQ(reply.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(reply.get().ok);

  const json request = addins_.wait_for(SimulatedAddins::request("a", "export_project"));
  // Compared as text, which fixes the key order and the escaping too. The payload is a JSON
  // document carried as a string inside the outer one, hence the escaped quotes.
  EXPECT_EQ(request["raw"].get<std::string>(),
            R"({"id":"export-7","message_type_id":"226f0ef8-fb47-4d70-95ab-7f4b8b49b05f","payload":"{\"project_id\":\")" +
                project + R"(\",\"view\":{\"id\":4294967295,\"name\":\"{3D}\"}}"})");
  EXPECT_FALSE(request.contains("problems")) << request.dump();

  ASSERT_TRUE(wait_until([&] { return exports_of(id).size() == 3; }, 30s)) << json(exports_of(id)).dump();
  const auto events = exports_of(id);
  // The handling of a success report emits the last two events: InProgress before the import and
  // the final status after it. The first InProgress belongs to the time before that report.
  EXPECT_EQ(events[0], json({"InProgress", nullptr, nullptr}));
  EXPECT_EQ(events[1], json({"InProgress", nullptr, nullptr}));
  const json all = imports();
  ASSERT_EQ(all.size(), 1u) << all.dump();
  const json& import = all[0];
  EXPECT_EQ(events[2], json({"Success", import["importId"], nullptr}));

  // What the second product got: the request's project, the model's name
  // and view, the exported file byte for byte without our credential, the
  // token on the two credentialed requests only.
  EXPECT_EQ(import["projectId"], project);
  EXPECT_EQ(import["fileName"], "Office Tower.rvt");
  EXPECT_EQ(import["view"], "{3D}");
  EXPECT_EQ(import["status"], "QUEUED");
  // Finds the success report as the simulated add-in sent it, to learn which file it exported.
  const json report = addins_.wait_for([](const json& e) {
    return e["event"] == "sent" && e["raw"].get<std::string>().find("Success") != std::string::npos;
  });
  // Two parses are needed, one for the message and one for the payload string inside it.
  const json payload = json::parse(json::parse(report["raw"].get<std::string>())["payload"].get<std::string>());
  const fs::path exported = payload["json_file_path"].get<std::string>();
  EXPECT_EQ(import["upload"]["sha256"], sha256_of(exported));
  EXPECT_EQ(import["upload"]["bytes"], fs::file_size(exported));
  EXPECT_FALSE(import["upload"]["headers"].contains("authorization")) << import.dump();
  EXPECT_FALSE(import["upload"]["headers"].contains("content-type")) << import.dump();
  EXPECT_EQ(import["tokens"], json::parse(R"([{"step":"create","token":"token-1"},{"step":"enqueue","token":"token-1"}])"));
  EXPECT_TRUE(fs::exists(exported)) << "the exported file is left as it was";

  // The Revit file is recorded before the page hears of the success.
  EXPECT_EQ(stored_at_success, payload["project_file_path"].get<std::string>());
}

TEST_F(ProjectExport, ReportsThatEndTheExportGiveThePageTheirEventsAndTheHandlerItsText) {
  const fs::path model = dir_.path() / "model.json";
  std::ofstream(model) << R"({"elements":[1,2,3]})";
  const fs::path fifo = dir_.path() / "fifo.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The complete report from which the cases derive theirs. The helpers below copy it and drop or
  // replace fields, so a case differs from a working export only in what its name says.
  const json success = {{"project_id", "p-1"},
                        {"status", "Success"},
                        {"json_file_path", model.string()},
                        {"project_file_name", "Tower.rvt"},
                        {"project_file_path", "/models/Tower.rvt"},
                        {"view", "{3D}"},
                        {"error_message", nullptr}};
  auto without = [&](std::initializer_list<const char*> keys) {
    json r = success;
    for (const char* k : keys) r.erase(k);
    return r;
  };
  auto with = [&](const char* key, json value) {
    json r = success;
    r[key] = std::move(value);
    return r;
  };
  const std::string import_failed = "Failed to import revit project: ";
  // The error is what the handler returns and the events are what the page sees. They are listed
  // apart because they differ: a failed import reaches the page with the "Failed to import revit
  // project: " prefix, which the handler's own text lacks.
  struct Case {
    const char* name;
    json report;
    json failure;  // for the fake second product, or null
    std::string error;
    std::vector<json> events;
    const char* last_request;  // the last step that reached the second product, or nullptr
  };
  // A failure the add-in reports is no error of the handler, which has done its work by passing
  // the message on. A missing path is one, yet the page gets an Error without text. With both
  // model path and view absent, the path is the one named. The exported file is opened only after
  // the import was created, so a missing file or a FIFO still shows one create request.
  const std::vector<Case> cases = {
      {"add-in still working", {{"project_id", "p-1"}, {"status", "InProgress"}}, nullptr, "",
       {{"InProgress", nullptr, nullptr}}, nullptr},
      {"add-in failed", {{"project_id", "p-1"}, {"status", "Error"}, {"error_message", "No active document"}}, nullptr,
       "", {{"Error", nullptr, "No active document"}}, nullptr},
      {"no file path", without({"json_file_path"}), nullptr, "JSON file path missing",
       {{"InProgress", nullptr, nullptr}, {"Error", nullptr, nullptr}}, nullptr},
      {"no model path nor view", without({"project_file_path", "view"}), nullptr, "Project file path missing",
       {{"InProgress", nullptr, nullptr}, {"Error", nullptr, nullptr}}, nullptr},
      {"refused token", success, {{"step", "create"}, {"status", 401}, {"body", "token expired"}},
       "Failed to create import: 401 Unauthorized",
       {{"InProgress", nullptr, nullptr}, {"Error", nullptr, import_failed + "Failed to create import: 401 Unauthorized"}},
       "create"},
      {"service error page", success,
       {{"step", "create"}, {"status", 500}, {"body", "<html>oops</html>"}, {"content_type", "text/html"}},
       "Failed to create import: 500 Internal Server Error",
       {{"InProgress", nullptr, nullptr},
        {"Error", nullptr, import_failed + "Failed to create import: 500 Internal Server Error"}},
       "create"},
      {"answer without an upload address", success, {{"step", "create"}, {"status", 200}, {"body", {{"importId", "i"}}}},
       "Failed to parse response: missing field `putFileUrl`",
       {{"InProgress", nullptr, nullptr},
        {"Error", nullptr, import_failed + "Failed to parse response: missing field `putFileUrl`"}},
       "create"},
      {"exported file missing", with("json_file_path", (dir_.path() / "gone.json").string()), nullptr,
       "Failed to read file: No such file or directory (os error 2)",
       {{"InProgress", nullptr, nullptr},
        {"Error", nullptr, import_failed + "Failed to read file: No such file or directory (os error 2)"}},
       "create"},
      {"exported path is a FIFO", with("json_file_path", fifo.string()), nullptr,
       "Failed to read file: Not a regular file",
       {{"InProgress", nullptr, nullptr}, {"Error", nullptr, import_failed + "Failed to read file: Not a regular file"}},
       "create"},
      {"upload refused", success, {{"step", "upload"}, {"status", 403}}, "Failed to upload file: 403 Forbidden",
       {{"InProgress", nullptr, nullptr}, {"Error", nullptr, import_failed + "Failed to upload file: 403 Forbidden"}},
       "upload"},
      {"start answered with an unknown code", success, {{"step", "enqueue"}, {"status", 599}},
       "Failed to start import: 599 <unknown status code>",
       {{"InProgress", nullptr, nullptr},
        {"Error", nullptr, import_failed + "Failed to start import: 599 <unknown status code>"}},
       "enqueue"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the request log, without which the exact counts below would include earlier cases.
    fakes_.reset();
    if (!c.failure.is_null()) fail_next(c.failure);
    // A new id per case, because the shell is not reset and would otherwise mix in events of
    // earlier cases.
    const std::string id = "export-" + std::to_string(++n);
    auto handled = handle(id, c.report);
    // An empty text stands for success, so one comparison covers both outcomes.
    EXPECT_EQ(handled ? std::string() : handled.error(), c.error);
    EXPECT_EQ(json(exports_of(id)), json(c.events));

    const int creates = requests_to(kQuevantPath + "/project/");
    const int uploads = requests_to("/quevant-blobs/");
    const int starts = requests_to(kQuevantPath + "/import/");
    const std::string last = c.last_request ? c.last_request : "";
    // The steps run create, upload, enqueue, so the last one reached fixes all three counts:
    // "upload" means 1, 1 and 0. A count of exactly one also rules out a repeated request after a
    // failure.
    EXPECT_EQ(creates, last.empty() ? 0 : 1);
    EXPECT_EQ(uploads, last == "upload" || last == "enqueue" ? 1 : 0);
    EXPECT_EQ(starts, last == "enqueue" ? 1 : 0);
    EXPECT_FALSE(get_project_file_path("p-1")) << "nothing is recorded for an export that did not end in an import";
  }

  // Answers outside 200-299 are logged with their body and their step.
  const auto logged = errors_->messages();
  auto has = [&](const std::string& message, const std::string& endpoint) {
    return std::find(logged.begin(), logged.end(), std::pair{message, endpoint}) != logged.end();
  };
  EXPECT_TRUE(has("token expired", "create_import"));
  EXPECT_TRUE(has("<html>oops</html>", "create_import"));
  // The refused upload had no body, and it is still logged, with an empty message and its step.
  EXPECT_TRUE(has("", "upload_file"));
}

TEST_F(ProjectExport, ATokenThatCannotBeAHeaderFailsBeforeAnyRequest) {
  test::access_token(*app_) = "token\r\nX-Injected: 1";
  // The file does not exist either, yet the error is about the header, so the token is checked
  // before the file is touched.
  auto imported = run_task(*app_, quevant::import_exported_project(*app_, "p-1", {"/nonexistent"}, "T.rvt", "{3D}"));
  ASSERT_FALSE(imported);
  EXPECT_TRUE(imported.error().starts_with("Failed to create the HTTP client: failed to create header: "))
      << imported.error();
  EXPECT_EQ(imported.error().find("Injected"), std::string::npos) << "the token is never repeated";
  EXPECT_EQ(requests_to("/"), 0);
}

TEST_F(ProjectExport, IdsFromTheAddinAndTheServiceStayInsideTheirPathSegment) {
  // Unescaped, the dots would climb out of the project path towards the identity service, and "?"
  // and "#" would end the path. Escaping turns "/" into %2F, "?" into %3F, "=" into %3D and "#"
  // into %23; the dots may stay, as without slashes they are plain characters of one segment.
  auto imported = run_task(*app_, quevant::create_import(*app_, "token-1", "../../identity/connect?x=#", "T.rvt", "v"));
  ASSERT_TRUE(imported) << imported.error();
  const json log = fakes_.request_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["path"], kQuevantPath + "/project/..%2F..%2Fidentity%2Fconnect%3Fx%3D%23/import");
  // The receiving side decodes the segment back to the very id that was given, so nothing is lost
  // by the escaping.
  EXPECT_EQ(imports()[0]["projectId"], "../../identity/connect?x=#");
}

// The add-in names its views with signed 64-bit ids (-1 among them) and gets
// back the id the page chose, digit for digit; an id no request can carry
// is refused with a key the page translates, and nothing goes out.
TEST_F(ProjectExport, TheViewIdReachesTheAddinAsTheAddinReportedIt) {
  const std::string refused = "command_progress.revit.failed.websocket_request_failed";
  struct Case {
    const char* id;
    bool carried;
  };
  // The bounds are those of a signed 64-bit integer, with the first value beyond each of them
  // refused. 4294967296 is 2^32 and would become 0 if cut to 32 bits. 9223372036854775808 still
  // parses as an unsigned integer, while 18446744073709551616 is too large even for that and
  // becomes a floating-point number. 7.0 is refused although it is whole, because it is written as
  // a fraction.
  for (const Case c :
       {Case{"-1", true}, Case{"9223372036854775807", true}, Case{"-9223372036854775808", true},
        Case{"4294967296", true}, Case{"9223372036854775808", false}, Case{"-9223372036854775809", false},
        Case{"18446744073709551616", false}, Case{"2.5", false}, Case{"7.0", false}}) {
    const std::string export_id = std::string("export-view-") + c.id;
    // The view is parsed from text so that the number takes the kind the JSON parser gives it, as
    // it would coming from a page; a C++ literal could not express all of these values.
    const json args = {{"id", export_id},
                       {"projectId", "p-1"},
                       {"instanceId", instance_},
                       {"view", json::parse(std::string(R"({"id":)") + c.id + R"(,"name":"{3D}"})")}};
    std::promise<Reply> replied;
    ASSERT_TRUE(commands::invoke_handler(app_, "export_revit_project", args, "main",
                                         [&](Reply r) { replied.set_value(std::move(r)); }));
    auto reply_future = replied.get_future();
    ASSERT_EQ(reply_future.wait_for(30s), std::future_status::ready) << c.id;
    const Reply reply = reply_future.get();
    // A refused id ends its case here, since waiting for a request that is not sent would only run
    // into the wait's limit.
    if (!c.carried) {
      EXPECT_FALSE(reply.ok) << c.id;
      EXPECT_EQ(reply.value, refused) << c.id;
      continue;
    }
    ASSERT_TRUE(reply.ok) << c.id << ": " << reply.value.dump();
    // Requests of earlier cases stay in the add-in's record, so the export id is needed to find
    // this one.
    const json request = addins_.wait_for(
        [&](const json& e) { return SimulatedAddins::request("a", "export_project")(e) && e["id"] == export_id; });
    EXPECT_EQ(
        request["raw"].get<std::string>(),
        R"({"id":")" + export_id +
            R"(","message_type_id":"226f0ef8-fb47-4d70-95ab-7f4b8b49b05f","payload":"{\"project_id\":\"p-1\",\"view\":{\"id\":)" +
            c.id + R"(,\"name\":\"{3D}\"}}"})")
        << c.id;
    EXPECT_FALSE(request.contains("problems")) << request.dump();
  }
  // The refused ids sent nothing.
  int requests = 0;
  for (const json& e : addins_.events()) requests += e["event"] == "request" ? 1 : 0;
  // One request for each id marked as carried: -1, the two bounds and 2^32.
  EXPECT_EQ(requests, 4);
}

TEST_F(ProjectExport, AnExportForAnInstanceThatIsNotConnectedIsRefusedAndLogged) {
  // No add-in is connected under this instance id; the one from the setup has another.
  auto sent = run_task(*app_, export_revit_project(*app_, "export-9", "p-1", "00000000-0000-0000-0000-000000000001",
                                                   View{1, "{3D}"}));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "command_progress.revit.failed.no_revit_instance");
  bool logged = false;
  for (const auto& fields : errors_->events()) {
    // The record is compared as a whole, so its field order counts and an extra field would break
    // the match. Other records may stand beside it.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"message", "Failed to start export of Revit Project: command_progress.revit.failed.no_revit_instance"},
        {"operationId", "export-9"},
        {"endpoint", "export_revit_project"}};
    logged = logged || fields == want;
  }
  EXPECT_TRUE(logged);
}

TEST_F(ProjectExport, AReportThatCannotBeReadReachesThePageNotAtAll) {
  // The export is opened first, so the failure comes from the unreadable text and not from an
  // unknown id.
  open_requests(*app_).open("export-x", RequestKind::export_project, instance_);
  auto handled = run_task(*app_, handle_export_project_message(*app_, instance_, "export-x", "{not json"));
  ASSERT_FALSE(handled);
  EXPECT_TRUE(handled.error().starts_with("Failed to parse export revit project: ")) << handled.error();
  EXPECT_TRUE(exports_of("export-x").empty());
}

}  // namespace
}  // namespace vd::revit
