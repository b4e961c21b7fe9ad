// Requests to add-ins end to end: the real server on a loopback port, a
// simulated add-in that checks each frame byte for byte, the fake services
// for the downloads.
#include "revit/requests.hpp"
#include "support/addin_server.hpp"
#include "revit/registry.hpp"
#include "revit/revit_commands.hpp"
#include "revit/websocket_server/server.hpp"

#include "commands/invoke_handler.hpp"
#include "config/app_config.hpp"
#include "support/app_tasks.hpp"
#include "support/fake_services.hpp"
#include "support/recording_shell.hpp"
#include "support/simulated_addin.hpp"
#include "support/temp_dir.hpp"
#include "support/program_app.hpp"
#include "telemetry/log.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace vd::revit {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::SimulatedAddins;

using test::ErrorEvents;
using test::run_task;
using test::wait_until;

// Each test runs the real server with two add-ins connected, "a" and "b", whose instance ids are
// kept in `a_` and `b_`. Downloads go to the fake services and land in a temporary folder, and
// logged errors are collected in `errors_`.
class AddinRequests : public ::testing::Test {
 protected:
  // The error sink is set before anything else so that errors logged while the server starts are
  // recorded too. The downloads folder is created before it is registered as the setting. If an
  // assertion fails here, googletest skips the test body but still runs TearDown.
  void SetUp() override {
    log::set_sink_for_testing(errors_);
    std::filesystem::create_directory(downloads());
    app_->register_settings({downloads()});
    auto started = server_.start(app_);
    ASSERT_TRUE(started) << started.error();
    port_ = server_.port();
    const json quiet = {{"behaviour", {{"report_document_on_connect", false}}}};
    ASSERT_EQ(addins_.connect("a", port_, quiet)["event"], "connected");
    // "connected" is what the client saw; the server may list the instance a little later. Waiting
    // for "a" to be listed before "b" connects fixes the order, which the indexes 0 and 1 below
    // depend on.
    ASSERT_TRUE(wait_until([&] { return instances().size() == 1; }));
    ASSERT_EQ(addins_.connect("b", port_)["event"], "connected");
    ASSERT_TRUE(wait_until([&] { return instances().size() == 2; }));
    a_ = instances()[0]["instance_id"];
    b_ = instances()[1]["instance_id"];
  }
  // The server stops while the app it was started with is still running. The sink is removed last,
  // so errors logged during either step still go to `errors_`.
  void TearDown() override {
    server_.stop();
    app_->shutdown();
    log::set_sink_for_testing(nullptr);
  }

  std::filesystem::path downloads() const { return home_.path() / "Downloads"; }
  nlohmann::ordered_json instances() { return run_task(*app_, list_revit_instances(*app_)); }
  // Called by the initializer of `config_`, so it may use only members declared above that one;
  // here that is `fakes_`.
  AppConfig config_with_fakes() {
    AppConfig config = app_config();
    const std::string base = fakes_.base_url();
    config.api = {base + "/identity", base, base, base, base, base};
    return config;
  }
  // The "command-progress" payloads for one command id, in the order they were emitted. Events of
  // other commands are skipped, so several loads in one test can be counted apart. The dump and
  // parse turn the shell's ordered JSON into plain `json`, where key order no longer counts in
  // comparisons.
  std::vector<json> progress_of(const std::string& id) {
    std::vector<json> found;
    for (const auto& [name, payload] : shell_.events_so_far())
      if (name == "command-progress" && payload["id"] == id) found.push_back(json::parse(payload.dump()));
    return found;
  }

  // The order of these members matters: `config_` is built from the address of `fakes_`, and
  // `app_` from `shell_` and `config_`. Destruction runs the other way, so `app_` is released
  // before the shell and the configuration it was given.
  test::FakeServices fakes_;
  test::TempDir home_;
  test::RecordingShell shell_;
  AppConfig config_ = config_with_fakes();
  AppHandle app_ = test::program_app(shell_, config_);
  std::shared_ptr<ErrorEvents> errors_ = std::make_shared<ErrorEvents>();
  test::LoopbackServer server_;
  std::uint16_t port_ = 0;
  SimulatedAddins addins_;
  std::string a_, b_;
};

TEST_F(AddinRequests, AFamilyLoadDownloadsThenAsksTheChosenInstanceAndRelaysItsProgress) {
  // Set before the command runs, because the download is asked for with "anonymous" false and is
  // expected to carry this token.
  test::access_token(*app_) = "token-1";
  const std::string id = "0b6c1f3e-5d7a-4c2b-9e8f-1a2b3c4d5e6f";
  // The instance id in another spelling still finds the instance.
  std::string upper = b_;
  // The cast to unsigned char is needed because `toupper` is undefined for negative values, which
  // a plain char can hold. With the braces added below, the id differs from the registered one in
  // both case and form.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const json args = {{"url", fakes_.base_url() + "/files/Oak%20Chair.rfa"},
                     {"fileName", "Oak Chair.rfa"},
                     {"id", id},
                     {"types", {"900 x 600", "Ø 800"}},
                     {"instanceId", "{" + upper + "}"},
                     {"anonymous", false}};
  std::promise<Reply> replied;
  ASSERT_TRUE(commands::invoke_handler(app_, "load_revit_family", args, "main",
                                       [&](Reply r) { replied.set_value(std::move(r)); }));
  // Taking the future after the call loses nothing: a reply that has already come is kept in the
  // promise's shared state.
  auto replied_future = replied.get_future();
  ASSERT_EQ(replied_future.wait_for(30s), std::future_status::ready);
  const Reply reply = replied_future.get();
  ASSERT_TRUE(reply.ok) << reply.value.dump();

  // Only b got the request; its frame is exact.
  const json request = addins_.wait_for(SimulatedAddins::request("b", "load_family"));
  const std::string path = (downloads() / "Oak Chair.rfa").string();
  // Compared as text because parsing would hide key order and escaping. The payload is itself JSON
  // held in a string, hence the backslash before each inner quote. The path is inserted unescaped,
  // so this holds only while the temporary path has no character that JSON must escape.
  EXPECT_EQ(request["raw"].get<std::string>(),
            R"({"id":")" + id + R"(","message_type_id":"f8966c51-5271-47eb-bf37-8eb66d48a26b","payload":"{\"id\":\")" +
                id + R"(\",\"file_path\":\")" + path + R"(\",\"types\":[\"900 x 600\",\"Ø 800\"]}"})");
  EXPECT_FALSE(request.contains("problems")) << request.dump();
  EXPECT_TRUE(std::filesystem::exists(path));
  // The download carried the token.
  bool with_token = false;
  for (const auto& r : fakes_.request_log())
    if (r["path"] == "/files/Oak%20Chair.rfa") with_token = r["headers"].value("authorization", "") == "Bearer token-1";
  EXPECT_TRUE(with_token);

  // Our "loading" first, then the add-in's own sequence, for this id.
  ASSERT_TRUE(wait_until([&] { return progress_of(id).size() == 5; })) << json(progress_of(id)).dump();
  std::vector<std::string> templates;
  for (const auto& p : progress_of(id)) templates.push_back(p["message_template"]);
  EXPECT_EQ(templates, (std::vector<std::string>{"revit.loading_family", "revit.received", "revit.raised_event",
                                                 "revit.processing_event", "revit.success"}));
  EXPECT_EQ(progress_of(id).back()["status"], "success");
  for (const auto& e : addins_.events()) EXPECT_FALSE(e["event"] == "request" && e["name"] == "a") << e.dump();
}

TEST_F(AddinRequests, TypesNullAndEmptyStayApart) {
  const std::string url = fakes_.base_url() + "/bytes/64";
  LoadFamilyRequest whole{url, "whole.rfa", std::nullopt, "id-null", Uuid(b_), true};
  ASSERT_TRUE(run_task(*app_, load_family(*app_, whole)));
  // `raw` is the frame's text, in which the payload is a nested string; the text searched for
  // therefore keeps the backslashes before its quotes.
  const json first = addins_.wait_for(SimulatedAddins::request("b", "load_family"));
  EXPECT_NE(first["raw"].get<std::string>().find(R"(\"types\":null)"), std::string::npos) << first["raw"];
  // The empty vector is spelled out because a bare `{}` would give an empty optional, which is the
  // null case again.
  LoadFamilyRequest none{url, "none.rfa", std::vector<std::string>{}, "id-empty", Uuid(b_), true};
  ASSERT_TRUE(run_task(*app_, load_family(*app_, none)));
  // This must yield the second frame: the first holds null and would fail the check below.
  const json second = addins_.wait_for(SimulatedAddins::request("b", "load_family"));
  EXPECT_NE(second["raw"].get<std::string>().find(R"(\"types\":[])"), std::string::npos) << second["raw"];
}

TEST_F(AddinRequests, FailuresAreTheirKeysAndLoggedWithTheCommandId) {
  struct Case {
    const char* name;
    std::string url;
    std::string instance;
    std::string error;
    bool frame_sent;
  };
  const std::string ok_url = fakes_.base_url() + "/bytes/10";
  // Each case breaks one thing only: the first has a connected instance but a route that fails,
  // the second a working download but an id nobody registered.
  const Case cases[] = {
      {"failed download", fakes_.base_url() + "/no-such-route", b_, "download_error.failed_request", false},
      {"unknown instance", ok_url, "00000000-0000-4000-8000-000000000000", kNoRevitInstance, false},
  };
  for (const auto& c : cases) {
    const auto before = addins_.events().size();
    // The case name makes the request id unique, for example "id-failed download", so the progress
    // count below covers this case alone.
    LoadFamilyRequest request{c.url, "f.rfa", std::nullopt, std::string("id-") + c.name, Uuid(c.instance), true};
    const auto result = run_task(*app_, load_revit_family(*app_, request));
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    // The "loading" event went out all the same.
    EXPECT_EQ(progress_of(request.request_id).size(), 1u) << c.name;
    const auto logged = errors_->events().back();
    EXPECT_EQ(logged,
              (std::vector<std::pair<std::string, std::string>>{{"message", "Failed to load revit family: " + c.error},
                                                                {"operationId", request.request_id},
                                                                {"endpoint", "load_revit_family"}}))
        << c.name;
    // A frame that should not be sent gives nothing to wait for, so a stray one gets 100 ms to
    // show up. Only events after `before` are examined, which leaves out the connections made in
    // SetUp and the earlier case.
    std::this_thread::sleep_for(100ms);
    for (std::size_t i = before; i < addins_.events().size(); ++i)
      EXPECT_NE(addins_.events()[i]["event"], "request") << c.name;
  }

  // An instance gone between the download and the request: the file stays.
  addins_.command({{"cmd", "drop"}, {"name", "a"}});
  // The server notices the dropped connection in its own time. Without this wait the request could
  // still find "a" registered and not fail.
  ASSERT_TRUE(wait_until([&] { return instances().size() == 1; }));
  LoadFamilyRequest gone{ok_url, "kept.rfa", std::nullopt, "id-gone", Uuid(a_), true};
  const auto result = run_task(*app_, load_family(*app_, gone));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kNoRevitInstance);
  EXPECT_TRUE(std::filesystem::exists(downloads() / "kept.rfa"));
}

TEST_F(AddinRequests, AnEnqueueIsTwoFramesBackToBackAndACancelIsSentAsItIs) {
  EnqueueRfaFilesCommand command{
      "space-1",
      "job-1",
      {{"file-1", "/tmp/missing-1.rfa", std::nullopt}, {"file-2", "/tmp/missing-2.rfa", std::string("cat-2")}}};
  // The listed files do not exist, and the call must succeed all the same: the paths are only
  // passed on.
  ASSERT_TRUE(run_task(*app_, enqueue_rfa_files(*app_, "req-1", command, b_)));
  const json enqueue = addins_.wait_for(SimulatedAddins::request("b", "enqueue_rfa_files"));
  const json process = addins_.wait_for(SimulatedAddins::request("b", "process_rfas"));
  // A file without a type catalog is sent with an explicit null, not with the key left out.
  EXPECT_EQ(
      enqueue["raw"].get<std::string>(),
      R"({"id":"req-1","message_type_id":"7c49559a-4bb6-4a74-8da5-60df2351acce","payload":"{\"space_id\":\"space-1\",)"
      R"(\"job_id\":\"job-1\",\"files\":[{\"file_id\":\"file-1\",\"file_path\":\"/tmp/missing-1.rfa\",)"
      R"(\"type_catalog_file_id\":null},{\"file_id\":\"file-2\",\"file_path\":\"/tmp/missing-2.rfa\",)"
      R"(\"type_catalog_file_id\":\"cat-2\"}]}"})");
  // The second frame repeats the id of the first, and its payload is a bare null, not a string
  // containing "null".
  EXPECT_EQ(process["raw"].get<std::string>(),
            R"({"id":"req-1","message_type_id":"3696b7ff-26c1-4270-9d42-a4b6c7df9463","payload":null})");

  // A job the add-in does not know: sent all the same.
  ASSERT_TRUE(run_task(*app_, cancel_process_rfas(*app_, "req-2", b_, "job-unknown")));
  const json cancel = addins_.wait_for(SimulatedAddins::request("b", "cancel_process_rfas"));
  EXPECT_EQ(
      cancel["raw"].get<std::string>(),
      R"({"id":"req-2","message_type_id":"7323e701-1156-4ce7-9f51-610afa2b5d08","payload":"{\"job_id\":\"job-unknown\"}"})");
}

TEST_F(AddinRequests, OpeningAFileDownloadsItAndHandsItToTheSystem) {
  const std::string url = fakes_.base_url() + "/bytes/32";
  ASSERT_TRUE(run_task(*app_, open_revit_file(*app_, url, "Tower.rvt", true)));
  const std::string path = (downloads() / "Tower.rvt").string();
  EXPECT_EQ(shell_.opened.back(), path);

  // Linux has no program for .rvt files unless one is installed.
  shell_.open_error = "No application is registered as handling this file";
  // A new file name, so that the check for the file below cannot be met by the first download.
  const auto unhandled = run_task(*app_, open_revit_file(*app_, url, "Other.rvt", true));
  ASSERT_FALSE(unhandled);
  EXPECT_EQ(unhandled.error(), kOpenFileFailed);
  EXPECT_TRUE(std::filesystem::exists(downloads() / "Other.rvt"));
  EXPECT_TRUE(errors_->events().empty());  // not logged

  const auto failed = run_task(*app_, open_revit_file(*app_, fakes_.base_url() + "/no-such-route", "x.rvt", true));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "download_error.failed_request");
  // The whole list is compared, so this also shows that the successful open logged nothing. Unlike
  // a family load, the event has no operationId: the call takes no request id.
  EXPECT_EQ(
      errors_->events(),
      (std::vector<std::vector<std::pair<std::string, std::string>>>{
          {{"message", "Failed to open revit file: download_error.failed_request"}, {"endpoint", "open_revit_file"}}}));
}

}  // namespace
}  // namespace vd::revit
