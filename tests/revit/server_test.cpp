// The add-in link end to end: the real WebSocket server on a loopback port,
// simulated add-ins (another WebSocket stack, in Node) as its clients.
#include "revit/websocket_server/server.hpp"
#include "support/addin_server.hpp"
#include "revit/open_requests.hpp"
#include "revit/registry.hpp"

#include "commands/invoke_handler.hpp"
#include "shell/bridge.hpp"
#include "config/app_config.hpp"
#include "support/app_tasks.hpp"
#include "support/recording_shell.hpp"
#include "support/simulated_addin.hpp"
#include "support/program_app.hpp"
#include "telemetry/log.hpp"
#include "utils/http/http_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

namespace vd::revit {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using test::SimulatedAddins;

using test::ErrorEvents;
using test::run_task;
using test::wait_until;

// The program's side: an application object and its add-in server on a free
// loopback port, served by a thread of the test.
class AddinLink : public ::testing::Test {
 protected:
  // The sink goes in before the server starts, so that errors logged from the first moment on land
  // in errors_. A test that needs other limits stops this default server and starts one of its
  // own.
  void SetUp() override {
    log::set_sink_for_testing(errors_);
    start({});
  }
  // The server goes first, while the application its connections work on is still running. The
  // sink is taken out last, so that what either of them logs while ending still goes to errors_.
  // Some tests have already called stop() by now, so it must bear a second call.
  void TearDown() override {
    stop();
    app_->shutdown();
    log::set_sink_for_testing(nullptr);
  }

  // port_ is read anew after each start, since a restarted server may sit on another port; a test
  // that restarts must connect with the new value.
  void start(ServerOptions options) {
    auto started = server_.start(app_, options);
    ASSERT_TRUE(started) << started.error();
    port_ = server_.port();
  }
  void stop() { server_.stop(); }

  // The payload of the last event `name`, waiting until `accept` holds for it.
  ordered_json last_event(const std::string& name, const std::function<bool(const ordered_json&)>& accept) {
    // Later events overwrite earlier ones, so this ends up as the newest payload of that name. If
    // the wait runs out, the newest payload is returned although accept refused it, or null if
    // there was none; callers therefore check what they get.
    ordered_json found;
    wait_until([&] {
      for (const auto& [n, payload] : shell_.events_so_far())
        if (n == name) found = payload;
      return !found.is_null() && accept(found);
    });
    return found;
  }
  // Runs the listing as a task of the application and blocks for its result, so the test thread
  // never touches the shared list directly.
  ordered_json instances() { return run_task(*app_, list_revit_instances(*app_)); }
  // The page's answer to a command without arguments.
  Reply invoke(const std::string& command) {
    // The reply comes through a callback that may run on another thread, so it crosses over in a
    // promise. The 30 s limit turns a missing answer into a failed Reply, where a plain get()
    // would hang the test.
    std::promise<Reply> replied;
    EXPECT_TRUE(commands::invoke_handler(app_, command, json::object(), "main",
                                         [&](Reply r) { replied.set_value(std::move(r)); }));
    auto future = replied.get_future();
    if (future.wait_for(30s) != std::future_status::ready) return Reply::failure("no answer");
    return future.get();
  }
  // A client counts as connected once the handshake is done, which can be before the server has
  // listed it. Tests wait here before they index instances() or reach for a sender. The count must
  // match exactly, so it also serves to wait for departures.
  bool has_instances(std::size_t n) {
    return wait_until([&] { return instances().size() == n; });
  }

  // The order of these members matters: app_ is built on shell_, so shell_ must come before it and
  // is destroyed after it. The simulated add-ins, declared last, go first.
  test::RecordingShell shell_;
  AppHandle app_ = test::program_app(shell_, app_config());
  // Shared, because the log holds it as its sink while the tests read the recorded messages from
  // it.
  std::shared_ptr<ErrorEvents> errors_ = std::make_shared<ErrorEvents>();
  test::LoopbackServer server_;
  std::uint16_t port_ = 0;
  SimulatedAddins addins_;
};

// Keeps an add-in from reporting its model on connecting. Its record then stays without a
// document, and registration alone decides which events appear, so tests can count them.
const json kQuiet = {{"behaviour", {{"report_document_on_connect", false}}}};

TEST_F(AddinLink, AddinsAreRegisteredListedAndRemovedInTheirOrder) {
  // Capturing starts before the first connection, because the printed lines are counted at the
  // end.
  testing::internal::CaptureStdout();
  json first = kQuiet;
  first["headers"] = {{"x-revit-version", "2024"}, {"x-revit-version-build", "24.2.0.63"}, {"x-revit-language", "ENU"}};
  ASSERT_EQ(addins_.connect("a", port_, first)["event"], "connected");
  // The list that announces a went out before b connects.
  ASSERT_TRUE(wait_until([&] { return shell_.events_so_far().size() >= 2; }));
  json second = kQuiet;
  second["headers"] = json::object();  // none of the three
  ASSERT_EQ(addins_.connect("b", port_, second)["event"], "connected");
  ASSERT_TRUE(has_instances(2));

  const ordered_json list = instances();
  // The 4 that opens the third group is the UUID version, and 8, 9, a or b at the start of the
  // fourth is the variant. Upper-case digits would not match.
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::string a = list[0]["instance_id"], b = list[1]["instance_id"];
  EXPECT_TRUE(std::regex_match(a, v4)) << a;
  EXPECT_NE(a, b);
  // Comparing the dumped text pins the order of the keys as well as their values.
  EXPECT_EQ(list[0].dump(),
            ordered_json(
                {{"revit_version", "2024"}, {"active_document", nullptr}, {"views", json::array()}, {"instance_id", a}})
                .dump());
  EXPECT_EQ(list[1]["revit_version"], "Unknown");

  // Each registration: "revit-connected", then a list that holds it.
  const auto events = shell_.events_so_far();
  // Two events for each of the two registrations; more would not fail here, but the first four
  // must be these, in this order.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[0].first, "revit-connected");
  EXPECT_EQ(events[0].second.dump(), ordered_json({{"revit_version", "2024"},
                                                   {"revit_version_build", "24.2.0.63"},
                                                   {"revit_language", "ENU"},
                                                   {"instance_id", a}})
                                         .dump());
  EXPECT_EQ(events[1].first, "revit-document-state");
  // One entry, because b had not connected yet when this list was sent. Without the wait between
  // the two connections it could already hold both.
  EXPECT_EQ(events[1].second.size(), 1u);
  EXPECT_EQ(events[2].first, "revit-connected");
  EXPECT_EQ(events[2].second["revit_language"], "Unknown");
  EXPECT_EQ(events[3].first, "revit-document-state");
  EXPECT_EQ(events[3].second.size(), 2u);

  // The page's command lists the same, in the same order.
  const Reply reply = invoke("get_revit_instances");
  ASSERT_TRUE(reply.ok);
  ASSERT_EQ(reply.value.size(), 2u);
  EXPECT_EQ(reply.value[0]["instance_id"], a);
  EXPECT_EQ(reply.value[1]["instance_id"], b);

  // A closing handshake and a broken connection end the same way.
  addins_.command({{"cmd", "close"}, {"name", "a"}, {"code", 1000}});
  // Waiting for a to be gone before b is dropped fixes the order in which the two departures are
  // reported.
  ASSERT_TRUE(has_instances(1));
  EXPECT_EQ(instances()[0]["instance_id"], b);
  addins_.command({{"cmd", "drop"}, {"name", "b"}});
  ASSERT_TRUE(has_instances(0));
  // The record can vanish before the page is told, so the empty list is awaited as an event too.
  // The disconnect events are collected right after it, which relies on b's having been sent
  // before that list.
  EXPECT_EQ(last_event("revit-document-state", [](auto& l) { return l.empty(); }), ordered_json::array());
  std::vector<std::string> disconnected;
  for (const auto& [name, payload] : shell_.events_so_far())
    if (name == "revit-disconnected") disconnected.push_back(payload.get<std::string>());
  EXPECT_EQ(disconnected, (std::vector<std::string>{a, b}));
  // The server ends before the output is read, so nothing more can be printed by its connections.
  stop();
  const std::string out = testing::internal::GetCapturedStdout();
  // Four lines: one for each of the two connections when it opens and one when it ends.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;
  EXPECT_NE(out.find("new websocket connection\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Client disconnected\n"), std::string::npos) << out;
}

TEST_F(AddinLink, VersionHeadersAreReadOnlyAsVisibleText) {
  struct Case {
    json value;
    std::string expected;
  };
  // A tab inside the value is kept, a byte outside ASCII makes the whole value "Unknown" although
  // its first character is a plain 2, and of two values for the same header the first, 2023, is
  // taken.
  const Case cases[] = {
      {"2025", "2025"},
      {"20\t25", "20\t25"},
      {{{"hex", "32c8"}}, "Unknown"},  // a byte 200
      {json::array({"2023", "2024"}), "2023"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    json options = kQuiet;
    options["headers"] = {{"x-revit-version", cases[i].value}};
    const std::string name = "h" + std::to_string(i);
    ASSERT_EQ(addins_.connect(name, port_, options)["event"], "connected") << i;
    // Each round starts from an empty list and ends by waiting for one, so index 0 is the add-in
    // of this case.
    ASSERT_TRUE(has_instances(1));
    EXPECT_EQ(instances()[0]["revit_version"], cases[i].expected) << i;
    addins_.command({{"cmd", "close"}, {"name", name}});
    ASSERT_TRUE(has_instances(0));
  }
}

TEST_F(AddinLink, RequestsThatAreNotAnAddinUpgradeAreRefused) {
  // A web page's upgrade carries its origin.
  json page = kQuiet;
  page["headers"] = {{"Origin", "https://example.com"}};
  const json refused = addins_.connect("page", port_, page);
  EXPECT_EQ(refused["event"], "connect_failed");
  // The origin alone decides here: add-ins that connect without this header are accepted on the
  // same port and path.
  EXPECT_EQ(refused["status"], 403);

  http::HttpClient client;
  struct Case {
    std::string method, path;
    std::vector<std::pair<std::string, std::string>> headers;
    long status;
  };
  // The path must match exactly, so /ws/more is as unknown as /. On the right path the method is
  // judged next, which is why a POST without any upgrade gets 405 and not 400; a GET that is no
  // complete WebSocket handshake gets 400.
  const Case cases[] = {
      {"GET", "/", {}, 404},
      {"GET", "/ws/more", {}, 404},
      {"POST", "/ws", {}, 405},
      {"GET", "/ws", {}, 400},                                                     // no upgrade
      {"GET", "/ws", {{"Connection", "Upgrade"}, {"Upgrade", "websocket"}}, 400},  // no key or version
  };
  for (const auto& c : cases) {
    http::Request request;
    request.method = c.method;
    request.url = "http://127.0.0.1:" + std::to_string(port_) + c.path;
    request.headers = c.headers;
    if (c.method == "POST") request.body = "";
    std::promise<Result<http::Response>> answered;
    client.start(std::move(request), [&](Result<http::Response> r) { answered.set_value(std::move(r)); });
    // Blocks until the callback has delivered, which also keeps the promise alive for as long as
    // the callback refers to it.
    auto answer = answered.get_future().get();
    ASSERT_TRUE(answer) << c.method << " " << c.path << ": " << answer.error();
    EXPECT_EQ(answer->status, c.status) << c.method << " " << c.path;
  }
  // Connections opened and dropped, some mid-request, harm nothing.
  for (int i = 0; i < 100; ++i) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port_});
    // The odd rounds send a request without the blank line that ends its headers, so the server is
    // still waiting for the rest when the socket closes at the end of the round. The even rounds
    // close without a byte. That makes 50 of each.
    if (i % 2) boost::asio::write(socket, boost::asio::buffer(std::string("GET /ws HTTP/1.1\r\nHost: x\r\n")));
  }
  // The server must still accept an add-in, and only this one may be listed: none of the dropped
  // connections became an instance.
  EXPECT_EQ(addins_.connect("late", port_, kQuiet)["event"], "connected");
  EXPECT_TRUE(has_instances(1));
}

TEST_F(AddinLink, DocumentStatesUpdateTheInstanceAndThePage) {
  // The add-in reports its model right after connecting.
  ASSERT_EQ(addins_.connect("a", port_)["event"], "connected");
  // Registration already sends a list of one, but with a null document. The condition skips that
  // one and waits for the list that follows the add-in's report.
  auto listed = last_event("revit-document-state",
                           [](const ordered_json& l) { return l.size() == 1 && !l[0]["active_document"].is_null(); });
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["active_document"], "Office Tower.rvt");
  EXPECT_EQ(listed[0]["views"].dump(), R"([{"id":254193,"name":"{3D}"},{"id":311020,"name":"Level 1"}])");
  const std::string id = listed[0]["instance_id"];
  // The command's answer, as the page receives it, keeps the record's key order.
  EXPECT_EQ(shell::reply_text(invoke("get_revit_instances")),
            R"({"ok":true,"value":[{"revit_version":"2024","active_document":"Office Tower.rvt",)"
            R"("views":[{"id":254193,"name":"{3D}"},{"id":311020,"name":"Level 1"}],"instance_id":")" +
                id + R"("}]})");

  // No document, views left out: both cleared; the change event comes first.
  const auto before = shell_.events_so_far().size();
  addins_.command({{"cmd", "send_document_state"}, {"name", "a"}, {"active_document", nullptr}});
  listed = last_event("revit-document-state",
                      [](const ordered_json& l) { return l.size() == 1 && l[0]["active_document"].is_null(); });
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["views"], json::array());
  const auto events = shell_.events_so_far();
  ASSERT_GE(events.size(), before + 2);
  EXPECT_EQ(events[before].first, "revit-active-document-changed");
  EXPECT_EQ(events[before].second.dump(), ordered_json({{"instance_id", id}, {"active_document", nullptr}}).dump());
  EXPECT_EQ(events[before + 1].first, "revit-document-state");
  // The record itself is cleared too, not only the copy sent to the page.
  EXPECT_EQ(instances()[0]["views"], json::array());
}

TEST_F(AddinLink, ProgressReportsBecomeCommandProgressEvents) {
  ASSERT_EQ(addins_.connect("a", port_, kQuiet)["event"], "connected");
  ASSERT_TRUE(has_instances(1));
  // Family loads the page asked a for (unrequested_reports_test: any other).
  const std::string a = instances()[0]["instance_id"];
  // Both ids are opened, so that the report on abd further down can fail only for its unknown
  // value and not for want of a request.
  for (const char* id : {"abc", "abd"}) open_requests(*app_).open(id, RequestKind::load_family, a);
  addins_.command({{"cmd", "send_progress"}, {"name", "a"}, {"id", "abc"}, {"command_progress", "FailedLoadFamily"}});
  const auto progress = last_event("command-progress", [](const ordered_json&) { return true; });
  EXPECT_EQ(progress.dump(), R"({"id":"abc","status":"error","message_template":"revit.failed.load_family"})");

  // An unknown value emits nothing and is logged.
  addins_.command({{"cmd", "send_progress"}, {"name", "a"}, {"id", "abd"}, {"command_progress", "Done"}});
  ASSERT_TRUE(wait_until([&] { return !errors_->messages().empty(); }));
  const auto [message, endpoint] = errors_->messages().at(0);
  EXPECT_EQ(endpoint, "websocket_request");
  // rfind with position 0 looks at the very start only, so a result of 0 means "starts with". The
  // list of accepted values is cut off after its first entry and left unchecked.
  EXPECT_EQ(message.rfind("Failed to process message: Failed to parse command progress: unknown variant `Done`, "
                          "expected one of `Received`, ",
                          0),
            0u)
      << message;
  // Counted after the error for abd has been recorded, so its report has been handled by then.
  // Each comparison adds 0 or 1, and the one event is that of abc.
  std::size_t progress_events = 0;
  for (const auto& [name, payload] : shell_.events_so_far()) progress_events += name == "command-progress";
  EXPECT_EQ(progress_events, 1u);
}

TEST_F(AddinLink, MessagesThatFailAreLoggedAndTheConnectionGoesOn) {
  ASSERT_EQ(addins_.connect("a", port_, kQuiet)["event"], "connected");
  ASSERT_TRUE(has_instances(1));
  const std::string prefix = "Failed to process message: ";
  addins_.command({{"cmd", "send"}, {"name", "a"}, {"text", "not json"}});
  addins_.command({{"cmd", "send"}, {"name", "a"}, {"text", "   "}});
  addins_.command({{"cmd", "send_binary"}, {"name", "a"}, {"base64", "/w=="}});  // not UTF-8
  addins_.command({{"cmd", "ping"}, {"name", "a"}});                             // empty: nothing
  // The id is that of a progress report, but in upper case. Ids are compared by exact text, so
  // this one names no known type.
  addins_.command({{"cmd", "send"},
                   {"name", "a"},
                   {"text", R"({"id":"1","message_type_id":"BD071504-BC41-4EF0-A5EB-64C916503CEB","payload":"{}"})"}});
  // A binary frame holding a good envelope is handled like text.
  addins_.command(
      {{"cmd", "send_binary"},
       {"name", "a"},
       {"text",
        R"({"id":"2","message_type_id":"c46c5d83-e3ed-4f18-b538-546793c9fa15","payload":"{\"active_document\":\"B.rvt\"}"})"}});
  // Messages of one connection are handled in the order they were sent. Once this document shows,
  // the outcome of those before it is settled and the log can be read by index.
  ASSERT_TRUE(wait_until([&] { return instances()[0]["active_document"] == "B.rvt"; }));
  addins_.command({{"cmd", "close"}, {"name", "a"}, {"code", 1000}, {"reason", "bye"}});
  ASSERT_TRUE(has_instances(0));

  const auto logged = errors_->messages();
  // One entry each for the bad text, the blanks, the invalid bytes and the unknown type. The ping
  // and the good binary envelope add none.
  ASSERT_EQ(logged.size(), 4u);
  for (const auto& [message, endpoint] : logged) EXPECT_EQ(endpoint, "websocket_request");
  EXPECT_EQ(logged[0].first.rfind(prefix + "Failed to parse message as RevitMessage: ", 0), 0u) << logged[0].first;
  EXPECT_NE(logged[0].first.find(" at line 1 column "), std::string::npos) << logged[0].first;
  EXPECT_NE(logged[0].first.find(", message: not json"), std::string::npos);
  // Four blanks after the colon: one belongs to the log text, the other three are the message,
  // which is logged untrimmed.
  EXPECT_NE(logged[1].first.find(", message:    "), std::string::npos) << logged[1].first;
  // Bytes that are not UTF-8 fail before the envelope is parsed, hence the different wording
  // without "as RevitMessage".
  EXPECT_EQ(logged[2].first.rfind(prefix + "Failed to parse message: ", 0), 0u) << logged[2].first;
  EXPECT_EQ(logged[3].first, prefix + "Unknown command type");
}

// A message of megabytes is printed and logged as its first bytes and its
// length, never whole.
TEST_F(AddinLink, LongMessagesArePrintedAndLoggedAsTheirExcerpt) {
  ASSERT_EQ(addins_.connect("a", port_, kQuiet)["event"], "connected");
  ASSERT_TRUE(has_instances(1));
  open_requests(*app_).open("long", RequestKind::load_family, instances()[0]["instance_id"]);
  const std::string pad(200'000, 'x');
  // The payload is a JSON text inside a JSON string, so it is dumped on its own first. The extra
  // key pad only adds length; the report stays valid and must still reach the page.
  const std::string progress = json{{"id", "long"},
                                    {"message_type_id", "bd071504-bc41-4ef0-a5eb-64c916503ceb"},
                                    {"payload", json{{"command_progress", "Received"}, {"pad", pad}}.dump()}}
                                   .dump();
  testing::internal::CaptureStdout();
  addins_.command({{"cmd", "send"}, {"name", "a"}, {"text", progress}});
  addins_.command({{"cmd", "send"}, {"name", "a"}, {"text", "not json " + pad}});
  // The faulty message is sent second, so its log entry shows that the long report before it has
  // been handled as well.
  ASSERT_TRUE(wait_until([&] { return errors_->messages().size() == 1; }));
  const std::string out = testing::internal::GetCapturedStdout();

  ASSERT_TRUE(wait_until([&] { return !shell_.events_so_far().empty(); }));
  EXPECT_EQ(shell_.events_so_far().back().first, "command-progress");
  std::size_t longest = 0;
  // Finds the longest printed line. Without a further newline, find gives npos, which min cuts to
  // the size; start then passes the end and the loop stops. For "ab\nc" the lines measured are 2
  // and 1.
  for (std::size_t start = 0; start < out.size();) {
    const std::size_t end = std::min(out.find('\n', start), out.size());
    longest = std::max(longest, end - start);
    start = end + 1;
  }
  // 4096 bytes of excerpt, and 256 to spare for the words around it and the note on the length.
  EXPECT_LE(longest, 4096u + 256u) << out.substr(0, 200);
  EXPECT_NE(out.find("bytes in all]"), std::string::npos) << out.substr(0, 200);
  const std::string logged = errors_->messages().at(0).first;
  EXPECT_LE(logged.size(), 4096u + 256u);
  EXPECT_NE(logged.find(", message: not json xxx"), std::string::npos) << logged.substr(0, 200);
  // The 9 characters of "not json " and the 200000 of the padding: the note gives the full length,
  // not that of the excerpt.
  EXPECT_NE(logged.find("[200009 bytes in all]"), std::string::npos) << logged.substr(logged.size() - 100);
}

// Pings, pongs and close reasons belong to the WebSocket connection, not to
// the add-in protocol: whatever they carry, even a well-formed envelope, is
// neither handled nor logged.
TEST_F(AddinLink, ControlFramesAreNeverTakenForAddinMessages) {
  ASSERT_EQ(addins_.connect("a", port_, kQuiet)["event"], "connected");
  ASSERT_TRUE(has_instances(1));
  // A control frame holds at most 125 bytes, and a close reason 123, since two go to the code.
  // This envelope has 115 and the next 111, so a longer id or document name could make them
  // impossible to send.
  const std::string progress =
      R"({"id":"p","message_type_id":"bd071504-bc41-4ef0-a5eb-64c916503ceb","payload":"{\"command_progress\":\"Received\"}"})";
  const std::string document =
      R"({"id":"d","message_type_id":"c46c5d83-e3ed-4f18-b538-546793c9fa15","payload":"{\"active_document\":\"P.rvt\"}"})";
  testing::internal::CaptureStdout();
  addins_.command({{"cmd", "ping"}, {"name", "a"}, {"data", progress}});
  addins_.command({{"cmd", "pong"}, {"name", "a"}, {"data", document}});
  addins_.command({{"cmd", "ping"}, {"name", "a"}, {"data", "keep-alive"}});
  addins_.command({{"cmd", "pong"}, {"name", "a"}, {"data_base64", "//4="}});
  // A data message after them: once it is handled, so would they have been.
  addins_.command({{"cmd", "send_document_state"}, {"name", "a"}, {"active_document", "Q.rvt"}});
  ASSERT_TRUE(wait_until([&] { return instances()[0]["active_document"] == "Q.rvt"; }));
  addins_.command({{"cmd", "close"}, {"name", "a"}, {"code", 1000}, {"reason", document}});
  ASSERT_TRUE(has_instances(0));
  const std::string out = testing::internal::GetCapturedStdout();

  // The text after << is evaluated only if the check fails, so at(0) is not reached on an empty
  // list.
  EXPECT_TRUE(errors_->messages().empty()) << errors_->messages().at(0).first;
  for (const auto& [name, payload] : shell_.events_so_far()) {
    EXPECT_NE(name, "command-progress") << payload.dump();
    if (name == "revit-active-document-changed") {
      // The two documents have different names so that a change made by a control frame, P.rvt,
      // can be told from the real one, Q.rvt.
      EXPECT_EQ(payload["active_document"], "Q.rvt");
    }
  }
  EXPECT_EQ(out.find("P.rvt"), std::string::npos) << out;
  EXPECT_EQ(out.find("Command progress"), std::string::npos) << out;
  EXPECT_EQ(out.find("Failed to process message"), std::string::npos) << out;
}

// Frames to an add-in that has stopped reading back up; the write gives up
// after its limit and the connection ends, while others go on.
TEST_F(AddinLink, AnAddinThatStopsReadingLosesItsConnectionNotTheOthers) {
  stop();
  ServerOptions options;
  options.write_limit = 1s;
  start(options);
  ASSERT_EQ(addins_.connect("stuck", port_, kQuiet)["event"], "connected");
  // Waiting here, before the second add-in connects, is what makes stuck index 0 and fine index 1
  // below.
  ASSERT_TRUE(has_instances(1));
  ASSERT_EQ(addins_.connect("fine", port_, kQuiet)["event"], "connected");
  ASSERT_TRUE(has_instances(2));
  addins_.command({{"cmd", "stop_reading"}, {"name", "stuck"}});

  auto sender_of = [&](std::size_t index) {
    // The coroutine captures nothing and gets the application and the index as parameters, which
    // live in its own frame. It holds the list's mutex while it copies the sender; the shared
    // pointer then stays valid after the instance has left the list.
    auto take = [](App& app, std::size_t i) -> boost::asio::awaitable<std::shared_ptr<AddinSender>> {
      auto guard = co_await connected_instances(app).mutex.async_lock();
      co_return connected_instances(app).instances.at(i).sender;
    };
    return run_task(*app_, take(*app_, index));
  };
  auto stuck = sender_of(0);
  auto fine = sender_of(1);
  const std::string megabyte(1 << 20, 'x');
  Result<void> sent;
  int frames = 0;
  // The first frames may succeed although nobody reads them, because the system's socket buffers
  // take them in. Once these are full, a write waits for its 1 s and fails, which ends the loop.
  // After 64 successes it gives up with sent still true, and the check below fails.
  do {
    sent = run_task(*app_, stuck->send_text(megabyte));
  } while (sent && ++frames < 64);
  EXPECT_FALSE(sent) << "64 MiB went to an add-in that reads nothing";
  ASSERT_TRUE(has_instances(1));
  EXPECT_TRUE(run_task(*app_, fine->send_text("{}")));
  // A successful write does not prove arrival, so the add-in itself must report the text.
  EXPECT_TRUE(addins_.wait_for([](const json& e) { return e["event"] == "request" && e["raw"] == "{}"; }).is_object());
}

TEST_F(AddinLink, AnOversizeMessageEndsOnlyItsConnection) {
  stop();
  ServerOptions options;
  // 1048576 bytes; the message sent below is a single byte longer.
  options.max_message_bytes = 1 << 20;
  start(options);
  ASSERT_EQ(addins_.connect("big", port_, kQuiet)["event"], "connected");
  ASSERT_EQ(addins_.connect("small", port_, kQuiet)["event"], "connected");
  ASSERT_TRUE(has_instances(2));
  // Not waited for: the server may close before the add-in has sent it all.
  addins_.post({{"cmd", "send"}, {"name", "big"}, {"text", std::string((1 << 20) + 1, 'x')}});
  const json closed = addins_.wait_for(SimulatedAddins::event("big", "closed"));
  // 1009 "message too big", unless the add-in was still sending when the
  // server closed: then the reset reaches it first (1006).
  EXPECT_TRUE(closed["code"] == 1009 || closed["code"] == 1006) << closed.dump();
  ASSERT_TRUE(has_instances(1));
  // The list now has one entry, so index 0 is small whichever of the two was registered first.
  addins_.command({{"cmd", "send_document_state"}, {"name", "small"}, {"active_document", "S.rvt"}});
  EXPECT_TRUE(wait_until([&] { return instances()[0]["active_document"] == "S.rvt"; }));
}

TEST_F(AddinLink, StoppingEndsEveryConnectionAndATakenPortIsReported) {
  ASSERT_EQ(addins_.connect("a", port_, kQuiet)["event"], "connected");
  ASSERT_TRUE(has_instances(1));
  // A connection that never sends its upgrade request.
  boost::asio::io_context io;
  // Kept open until the test ends, so that stop() has to deal with a connection that never became
  // an instance and will send nothing.
  boost::asio::ip::tcp::socket idle(io);
  idle.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port_});

  // A second server on the same port reports the system's reason and ends.
  ServerOptions same;
  same.address = {boost::asio::ip::make_address_v4("127.0.0.1"), port_};
  testing::internal::CaptureStderr();
  // Runs on the test's own thread and returns because the port is taken; were the bind to succeed,
  // the call would go on serving.
  run_websocket_server(std::make_shared<WebSocketServer>(app_, same));
  const std::string complaint = testing::internal::GetCapturedStderr();
  // Only the beginning is compared, since the reason after it is worded by the operating system.
  EXPECT_EQ(complaint.rfind("error binding to 127.0.0.1:" + std::to_string(port_) + ": ", 0), 0u) << complaint;

  const auto asked = std::chrono::steady_clock::now();
  stop();
  // The bound shows that stop() does not wait for the silent connection to act.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
  EXPECT_TRUE(addins_.wait_for(SimulatedAddins::event("a", "closed")).is_object());
  // The application outlives its server until TearDown, so the list can still be asked for, and
  // stopping must have emptied it.
  EXPECT_TRUE(wait_until([&] { return instances().empty(); }));
}

}  // namespace
}  // namespace vd::revit
