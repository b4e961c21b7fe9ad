// Reports that no request of ours asked for, against the real add-in server:
// any local process can connect to the add-in link and claim to be reporting
// on an export or a family load. Only the connection a request went to, while
// that request is open, is listened to; the rest is logged in one line and
// dropped before it reaches the page, the second product or the stored
// project paths.
#include "revit/export.hpp"
#include "revit/open_requests.hpp"
#include "revit/registry.hpp"
#include "revit/requests.hpp"
#include "support/addin_server.hpp"

#include "config/app_config.hpp"
#include "project_file_paths/project_file_paths.hpp"
#include "support/app_tasks.hpp"
#include "support/data_folder.hpp"
#include "support/error_events.hpp"
#include "support/fake_services.hpp"
#include "support/program_app.hpp"
#include "support/recording_shell.hpp"
#include "support/simulated_addin.hpp"
#include "support/temp_dir.hpp"
#include "telemetry/log.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vd::revit {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::run_task;
using test::SimulatedAddins;
using test::wait_until;

namespace fs = std::filesystem;

const std::string kQuevantPath = "/service/gateway/orvel-manager";
const std::string kProject = "b5c1f0a2-77e4-4c1e-9d1a-3e2f4a5b6c7d";
const std::string kDropped = "Failed to process message: ";

// The stored project paths live in the local data folder.
const auto* const kDataFolder = ::testing::AddGlobalTestEnvironment(new test::DataFolder);

class UnrequestedReports : public ::testing::Test {
 protected:
  void SetUp() override {
    log::set_sink_for_testing(errors_);
    test::access_token(*app_) = "token-1";
    fs::create_directory(home_.path() / "Downloads");
    app_->register_settings({home_.path() / "Downloads"});
    auto started = server_.start(app_);
    ASSERT_TRUE(started) << started.error();
    // a: the Revit the page talks to; it answers only what a test sends
    // for it. b: another Revit. x: a plain local process, no Revit at all.
    const json quiet = {{"behaviour", {{"report_document_on_connect", false}, {"ignore", true}}}};
    ASSERT_EQ(addins_.connect("a", server_.port(), quiet)["event"], "connected");
    ASSERT_TRUE(wait_until([&] { return instances().size() == 1; }));
    ASSERT_EQ(addins_.connect("b", server_.port(), quiet)["event"], "connected");
    json intruder = quiet;
    intruder["headers"] = json::object();
    ASSERT_EQ(addins_.connect("x", server_.port(), intruder)["event"], "connected");
    ASSERT_TRUE(wait_until([&] { return instances().size() == 3; }));
    a_ = instances()[0]["instance_id"];
    b_ = instances()[1]["instance_id"];

    // A file the user can read that no export wrote.
    secret_ = home_.path() / "notes.json";
    std::ofstream(secret_) << R"({"private":true})";
    fs::last_write_time(secret_, fs::file_time_type::clock::now() - 1h);
  }
  void TearDown() override {
    server_.stop();
    app_->shutdown();
    log::set_sink_for_testing(nullptr);
  }

  AppConfig config_with_fakes() {
    AppConfig config = app_config();
    const std::string base = fakes_.base_url();
    config.api = {base + "/identity", base, base, base, base, base + kQuevantPath};
    return config;
  }
  nlohmann::ordered_json instances() { return run_task(*app_, list_revit_instances(*app_)); }
  std::vector<json> events_of(const std::string& name, const std::string& id) {
    std::vector<json> found;
    for (const auto& [event, payload] : shell_.events_so_far())
      if (event == name && payload["id"] == id) found.push_back(json::parse(payload.dump()));
    return found;
  }
  int requests_to(std::string_view prefix) {
    int n = 0;
    for (const auto& r : fakes_.request_log())
      if (r["path"].get<std::string>().starts_with(prefix)) ++n;
    return n;
  }
  int dropped(const std::string& why) {
    int n = 0;
    for (const auto& [message, endpoint] : errors_->messages()) n += message == kDropped + why;
    return n;
  }
  void send(const std::string& from, const std::string& kind, const std::string& id, const json& payload) {
    addins_.command({{"cmd", "send_message"}, {"name", from}, {"kind", kind}, {"id", id}, {"payload", payload}});
  }
  // Sends the report and waits until the program has logged it as dropped.
  bool send_dropped(const std::string& from, const std::string& kind, const std::string& id, const json& payload,
                    const std::string& why) {
    const int before = dropped(why);
    send(from, kind, id, payload);
    return wait_until([&] { return dropped(why) == before + 1; }, 5s);
  }
  json success(const fs::path& file, const std::string& project = kProject) {
    return {{"project_id", project},
            {"status", "Success"},
            {"json_file_path", file.string()},
            {"project_file_name", "Office Tower.rvt"},
            {"project_file_path", "/models/Office Tower.rvt"},
            {"view", "{3D}"},
            {"error_message", nullptr}};
  }
  json wait_request(const std::string& name, const std::string& kind, const std::string& id) {
    return addins_.wait_for([&](const json& e) { return SimulatedAddins::request(name, kind)(e) && e["id"] == id; });
  }

  test::FakeServices fakes_;
  test::TempDir home_;
  test::RecordingShell shell_;
  AppConfig config_ = config_with_fakes();
  AppHandle app_ = test::program_app(shell_, config_);
  std::shared_ptr<test::ErrorEvents> errors_ = std::make_shared<test::ErrorEvents>();
  test::LoopbackServer server_;
  SimulatedAddins addins_;
  std::string a_, b_;
  fs::path secret_;
};

const std::string kNoExport = "Export report for no open export of this connection";
const std::string kNoRequest = "Progress report for no open request of this connection";

TEST_F(UnrequestedReports, ExportReportsCountOnlyFromTheConnectionTheExportWentToWhileItIsOpen) {
  const std::string id = "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
  ASSERT_TRUE(run_task(*app_, export_revit_project(*app_, id, kProject, a_, View{254193, "{3D}"})));
  wait_request("a", "export_project", id);
  const std::string load = "c0ffee00-1111-4222-8333-444455556666";
  ASSERT_TRUE(run_task(
      *app_, load_family(*app_, {fakes_.base_url() + "/bytes/16", "Chair.rfa", std::nullopt, load, Uuid(a_), true})));
  wait_request("a", "load_family", load);

  json error_report = {{"project_id", kProject}, {"status", "Error"}, {"error_message", "Injected"}};
  json in_progress = {{"project_id", kProject}, {"status", "InProgress"}};
  struct Case {
    const char* name;
    const char* from;
    std::string id;
    json report;
  };
  const Case cases[] = {
      {"an export nobody requested", "x", "export-nobody-requested", success(secret_)},
      {"the open export, from a process that is no Revit", "x", id, success(secret_)},
      {"the open export, from another Revit", "b", id, success(secret_)},
      {"progress of the open export, from a process that is no Revit", "x", id, in_progress},
      {"failure of the open export, from another Revit", "b", id, error_report},
      {"the right connection, but a request that is no export", "a", load, success(secret_)},
  };
  testing::internal::CaptureStdout();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(send_dropped(c.from, "export_report", c.id, c.report, kNoExport));
  }
  // One line each, and nothing of what they carried.
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), static_cast<long>(std::size(cases))) << out;
  EXPECT_EQ(out.find(secret_.filename().string()), std::string::npos) << out;
  EXPECT_TRUE(events_of("export-revit-project", id).empty()) << json(events_of("export-revit-project", id)).dump();
  EXPECT_TRUE(events_of("export-revit-project", "export-nobody-requested").empty());
  EXPECT_TRUE(events_of("export-revit-project", load).empty());
  EXPECT_EQ(requests_to(kQuevantPath), 0);
  EXPECT_EQ(requests_to("/quevant-blobs/"), 0);
  EXPECT_FALSE(get_project_file_path(kProject));

  // The Revit it went to reports as the add-in does: its export is imported.
  send("a", "export_report", id, in_progress);
  const fs::path exported = home_.path() / "export.json";
  std::ofstream(exported) << R"({"elements":[1,2,3]})";
  send("a", "export_report", id, success(exported));
  ASSERT_TRUE(wait_until([&] { return events_of("export-revit-project", id).size() == 3; }))
      << json(events_of("export-revit-project", id)).dump();
  EXPECT_EQ(events_of("export-revit-project", id).back()["status"], "Success");
  EXPECT_EQ(requests_to("/quevant-blobs/"), 1);
  EXPECT_EQ(get_project_file_path(kProject), "/models/Office Tower.rvt");

  // Once it has ended, the same report again is one nobody waits for.
  EXPECT_TRUE(send_dropped("a", "export_report", id, success(exported), kNoExport));
  EXPECT_EQ(events_of("export-revit-project", id).size(), 3u);
  EXPECT_EQ(requests_to("/quevant-blobs/"), 1);
}

TEST_F(UnrequestedReports, AnExportEndsWithTheConnectionItWentTo) {
  const std::string id = "export-of-a-gone-revit";
  ASSERT_TRUE(run_task(*app_, export_revit_project(*app_, id, kProject, a_, View{254193, "{3D}"})));
  wait_request("a", "export_project", id);
  addins_.command({{"cmd", "drop"}, {"name", "a"}});
  ASSERT_TRUE(wait_until([&] { return instances().size() == 2; }));
  // Whoever connects next is a new connection, whatever it claims.
  const json quiet = {{"behaviour", {{"report_document_on_connect", false}, {"ignore", true}}}};
  ASSERT_EQ(addins_.connect("a", server_.port(), quiet)["event"], "connected");
  const fs::path exported = home_.path() / "export.json";
  std::ofstream(exported) << "{}";
  EXPECT_TRUE(send_dropped("a", "export_report", id, success(exported), kNoExport));
  EXPECT_TRUE(events_of("export-revit-project", id).empty());
  EXPECT_EQ(requests_to(kQuevantPath), 0);
}

// The right connection and an open export, but the file it names is not one
// it wrote for this export: the import goes no further than its creation.
TEST_F(UnrequestedReports, TheExportedFileMustHaveBeenWrittenForThisExport) {
  struct Case {
    const char* name;
    std::function<fs::path()> file;
    std::string error;
  };
  std::vector<Case> cases = {
      {"a file last written before the export was asked for", [&] { return secret_; },
       "Failed to read file: the file was last changed before the export was requested"},
      {"a fresh link to such a file",
       [&] {
         const fs::path link = home_.path() / "link.json";
         fs::remove(link);
         fs::create_symlink(secret_, link);
         return link;
       },
       "Failed to read file: the file was last changed before the export was requested"},
  };
  // Another user's file, written just now (only root can give one away).
  if (geteuid() == 0)
    cases.push_back({"a fresh file of another user",
                     [&] {
                       const fs::path theirs = home_.path() / "theirs.json";
                       std::ofstream(theirs) << "{}";
                       EXPECT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
                       return theirs;
                     },
                     "Failed to read file: the file belongs to another user"});
  // A project of its own: the stored paths outlive each test.
  const std::string project = "project-of-the-file-checks";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "export-file-" + std::to_string(++n);
    ASSERT_TRUE(run_task(*app_, export_revit_project(*app_, id, project, a_, View{254193, "{3D}"})));
    wait_request("a", "export_project", id);
    send("a", "export_report", id, success(c.file(), project));
    ASSERT_TRUE(wait_until([&] { return events_of("export-revit-project", id).size() == 2; }));
    EXPECT_EQ(events_of("export-revit-project", id).back(),
              json({{"id", id},
                    {"status", "Error"},
                    {"import_id", nullptr},
                    {"error_message", "Failed to import revit project: " + c.error}}));
  }
  EXPECT_EQ(requests_to("/quevant-blobs/"), 0);
  EXPECT_FALSE(get_project_file_path(project));
}

TEST_F(UnrequestedReports, ProgressCountsOnlyFromTheConnectionTheRequestWentToUntilItsLastWord) {
  const std::string load = "5e4d3c2b-1a09-4f8e-9d7c-6b5a49382716";
  ASSERT_TRUE(run_task(
      *app_, load_family(*app_, {fakes_.base_url() + "/bytes/16", "Chair.rfa", std::nullopt, load, Uuid(a_), true})));
  wait_request("a", "load_family", load);
  const std::string elsewhere = "load-sent-to-b";
  ASSERT_TRUE(run_task(*app_, load_family(*app_, {fakes_.base_url() + "/bytes/16", "Desk.rfa", std::nullopt, elsewhere,
                                                  Uuid(b_), true})));
  wait_request("b", "load_family", elsewhere);

  struct Case {
    const char* name;
    const char* from;
    std::string id;
    const char* value;
  };
  const Case cases[] = {
      {"a request nobody sent", "x", "progress-nobody-requested", "Succeeded"},
      {"the open load, from a process that is no Revit", "x", load, "Succeeded"},
      {"the open load, from another Revit", "b", load, "FailedLoadFamily"},
      {"a load sent to another Revit, from this one", "a", elsewhere, "Succeeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(send_dropped(c.from, "progress", c.id, {{"command_progress", c.value}}, kNoRequest));
  }
  EXPECT_TRUE(events_of("command-progress", "progress-nobody-requested").empty());

  // The Revit it went to: its progress reaches the page up to its last word.
  send("a", "progress", load, {{"command_progress", "Received"}});
  send("a", "progress", load, {{"command_progress", "Succeeded"}});
  ASSERT_TRUE(wait_until([&] { return events_of("command-progress", load).size() == 3; }));
  EXPECT_TRUE(send_dropped("a", "progress", load, {{"command_progress", "Failed"}}, kNoRequest));
  std::vector<std::string> templates;
  for (const json& e : events_of("command-progress", load)) templates.push_back(e["message_template"]);
  EXPECT_EQ(templates, (std::vector<std::string>{"revit.loading_family", "revit.received", "revit.success"}));
  // Only our own "loading" for the load that went to b.
  EXPECT_EQ(events_of("command-progress", elsewhere).size(), 1u);

  // A load the add-in leaves without its last word closes at its time limit.
  open_requests(*app_).limits.family_load = 200ms;
  const std::string late = "load-past-its-limit";
  ASSERT_TRUE(run_task(
      *app_, load_family(*app_, {fakes_.base_url() + "/bytes/16", "Bench.rfa", std::nullopt, late, Uuid(a_), true})));
  wait_request("a", "load_family", late);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(send_dropped("a", "progress", late, {{"command_progress", "Succeeded"}}, kNoRequest));
  EXPECT_EQ(events_of("command-progress", late).size(), 1u);
}

}  // namespace
}  // namespace vd::revit
