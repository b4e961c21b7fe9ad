// Routing and refusal of page messages, and the access list, without a webview.
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <future>
#include <mutex>
#include <thread>

#include "app/access_list.hpp"
#include "app/app.hpp"
#include "commands/invoke_handler.hpp"
#include "config/app_config.hpp"
#include "shell/bridge.hpp"
#include "shell/permissions.hpp"
#include "support/recording_shell.hpp"

namespace {

using nlohmann::json;
using BridgeReply = vd::Reply;

// Notes each command that gets past the bridge and answers at once. An empty list therefore shows
// that a message was refused before it reached the host, not merely answered with an error.
struct RecordingPlugins : vd::shell::PluginHost {
  std::vector<std::string> calls;
  void handle(const std::string& window, const std::string& command, const json&, const vd::shell::Permission&,
              vd::ReplyFn reply) override {
    calls.push_back(window + " " + command);
    reply(vd::Reply::success("plugin ran"));
  }
};

// Members are built in the order declared and destroyed in reverse. The bridge is given the app's
// command handler and the plugins, and the app is given the shell, so the bridge has to stay last
// and the shell first.
struct Harness {
  vd::test::RecordingShell shell;
  vd::AppHandle app = std::make_shared<vd::App>(shell, vd::app_config());
  RecordingPlugins plugins;
  static constexpr const char* kToken = "5e1ec7ed-bridge-token";
  vd::shell::Bridge bridge{vd::commands::command_handler(app), plugins, vd::program_access_list(), kToken};

  BridgeReply post(const std::string& window, const std::string& page, const std::string& message) {
    // A promise can only be moved, so it is shared to let the callback be copied. The wait below
    // has no time limit: a message that is not answered hangs the test, and a second answer would
    // throw from `set_value`.
    auto promise = std::make_shared<std::promise<BridgeReply>>();
    auto future = promise->get_future();
    bridge.handle_message(window, page, message, [promise](BridgeReply r) { promise->set_value(std::move(r)); });
    return future.get();
  }
  // Builds a message that passes by default. Tests change one part of it, so a refusal can be put
  // down to that part.
  static std::string msg(const std::string& cmd, const std::string& origin = "app://localhost",
                         json args = json::object()) {
    return json{{"cmd", cmd}, {"args", args}, {"origin", origin}, {"token", kToken}}.dump();
  }
};

constexpr const char* kPage = "app://localhost/index.html";

TEST(Bridge, RefusesMessagesFromAnyOtherOrigin) {
  Harness h;
  struct Case {
    const char* page;
    const char* origin;
  };
  for (const Case& c : {Case{"https://evil.example/", "https://evil.example"},
                        Case{"https://evil.example/", "app://localhost"},  // claims the origin
                        Case{kPage, "https://evil.example"}, Case{"app://localhost.evil.example/", "app://localhost"},
                        Case{"app://localhostx/index.html", "app://localhost"}, Case{"file:///tmp/x.html", "null"}}) {
    // One command for the program and one for the plugins: the origin check stands in front of
    // both routes.
    for (const char* cmd : {"get_app_config", "plugin:window|close"}) {
      BridgeReply r = h.post("main", c.page, Harness::msg(cmd, c.origin));
      EXPECT_FALSE(r.ok) << c.page << " " << c.origin << " " << cmd;
      EXPECT_EQ(r.value, "message refused: not from the app origin");
    }
  }
  EXPECT_TRUE(h.plugins.calls.empty());
}

TEST(Bridge, RoutesHostCommandsOnlyWhenTheWindowMayCallThem) {
  Harness h;
  EXPECT_TRUE(h.post("splash", kPage, Harness::msg("plugin:window|close")).ok);
  EXPECT_TRUE(h.post("updater", kPage, Harness::msg("plugin:updater|check")).ok);
  EXPECT_TRUE(h.post("main", kPage, Harness::msg("plugin:fs|exists")).ok);
  EXPECT_EQ(h.plugins.calls, (std::vector<std::string>{"splash plugin:window|close", "updater plugin:updater|check",
                                                       "main plugin:fs|exists"}));

  struct Refused {
    const char* window;
    const char* command;
  };
  // Unknown or empty window labels, commands that are not on the list, and a listed name in other
  // letter case are all refused.
  for (const Refused& r : {Refused{"other", "plugin:window|close"}, Refused{"", "plugin:window|close"},
                           Refused{"main", "plugin:fs|write_file"}, Refused{"main", "plugin:shell|execute"},
                           Refused{"main", "plugin:notification|notify"}, Refused{"main", "plugin:window|Close"}}) {
    BridgeReply reply = h.post(r.window, kPage, Harness::msg(r.command));
    EXPECT_FALSE(reply.ok) << r.window << " " << r.command;
    EXPECT_NE(reply.value.get<std::string>().find("not allowed"), std::string::npos);
  }
  // Still the three calls from above: none of the refused commands reached the plugins.
  EXPECT_EQ(h.plugins.calls.size(), 3u);
}

TEST(Bridge, ProgramCommandsGoToTheDispatcherAndUnknownNamesAreNotFound) {
  Harness h;
  BridgeReply config = h.post("main", kPage, Harness::msg("get_app_config"));
  ASSERT_TRUE(config.ok);
  EXPECT_EQ(config.value, vd::serialize_app_config(vd::app_config(), h.app->revit_install_root()));

  // One character more than a real command: names are matched whole, not by prefix. The error
  // repeats the name it was given.
  BridgeReply unknown = h.post("main", kPage, Harness::msg("get_app_configx"));
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, "command get_app_configx not found");
}

// WebKit exposes the message handler to every frame; only the top frame
// gets the bridge script and its token.
TEST(Bridge, MessagesWithoutTheScriptsTokenAreRefused) {
  Harness h;
  // The token must be the exact string. The number 5 is not converted, and the trailing blank in
  // the last one is not trimmed.
  for (const json& token : {json(nullptr), json(""), json("guess"), json(5), json("5e1ec7ed-bridge-token ")}) {
    for (const char* cmd : {"get_app_config", "plugin:fs|exists"}) {
      json m = json::parse(Harness::msg(cmd));
      // Null stands for a message without the field at all, not for a null token.
      if (token.is_null())
        m.erase("token");
      else
        m["token"] = token;
      BridgeReply r = h.post("main", kPage, m.dump());
      EXPECT_FALSE(r.ok) << token << " " << cmd;
      EXPECT_EQ(r.value, "message refused: not from the page's host bridge");
    }
  }
  EXPECT_TRUE(h.plugins.calls.empty());
  // The same bridge accepts a proper message afterwards, so refusals do not lock the page out.
  EXPECT_TRUE(h.post("main", kPage, Harness::msg("get_app_config")).ok);
}

TEST(Bridge, MalformedMessagesAreRefused) {
  Harness h;
  // Covers empty text, text that is no JSON, JSON of the wrong shape, a command that is not a
  // string, and bytes that are not UTF-8. Each must still get a reply, or `post` would wait
  // forever.
  for (const char* m : {"", "not json", "[]", "{}", R"({"cmd": 5, "origin": "app://localhost"})", "\xff\xfe"}) {
    BridgeReply r = h.post("main", kPage, m);
    EXPECT_FALSE(r.ok) << m;
  }
  // Arguments nested far deeper than any page needs are refused, not copied.
  std::string deep =
      R"({"cmd": "get_app_config", "origin": "app://localhost", "token": "5e1ec7ed-bridge-token", "args": )" +
      std::string(100000, '[') + std::string(100000, ']') + "}";
  // Origin and token are valid here, so the nesting is what gets refused. The token is spelled out
  // in the text and must be kept equal to `kToken`.
  BridgeReply r = h.post("main", kPage, deep);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.value.get<std::string>().find("nested deeper"), std::string::npos) << r.value;
}

TEST(AccessList, HasTheHundredAndFiveEntriesForTheThreeWindows) {
  const auto access = vd::program_access_list();
  EXPECT_EQ(access.names().size(), 105u);
  for (const auto& name : access.names()) {
    // `rfind` from position 0 is a starts-with test. The list holds plugin commands only, which is
    // why a program command such as get_app_config is answered without an entry.
    EXPECT_EQ(name.rfind("plugin:", 0), 0u) << name;
    for (const char* w : {"main", "splash", "updater"}) EXPECT_TRUE(access.check(name, w)) << name;
    EXPECT_FALSE(access.check(name, "other")) << name;
  }
}

TEST(AccessList, ScopesOfOpenerAndHttp) {
  const auto access = vd::program_access_list();
  auto opener = access.check("plugin:opener|open_path", "main");
  ASSERT_TRUE(opener);
  EXPECT_TRUE(vd::shell::scope_allows(*opener, "/home/u/Downloads/a b.rfa"));

  auto fetch = access.check("plugin:http|fetch", "main");
  ASSERT_TRUE(fetch);
  // The scope accepts http and https addresses with any of these ports, paths and queries. Other
  // schemes are refused, and so is an address with no scheme.
  for (const char* ok : {"https://api.example.com/", "https://api.example.com/libraries?cursor=x",
                         "http://127.0.0.1:4510/identity/connect/userinfo"})
    EXPECT_TRUE(vd::shell::scope_allows(*fetch, ok)) << ok;
  for (const char* bad : {"ftp://example.com/file", "file:///etc/passwd", "data:text/plain,x", "example.com/x"})
    EXPECT_FALSE(vd::shell::scope_allows(*fetch, bad)) << bad;

  auto exists = access.check("plugin:fs|exists", "main");
  ASSERT_TRUE(exists);
  // An entry can be allowed without naming any scope, so callers must not take an empty scope for
  // a missing permission.
  EXPECT_TRUE(exists->scope.empty());
}

TEST(Glob, DoubleStarCrossesSeparatorsSingleStarDoesNot) {
  EXPECT_TRUE(vd::shell::glob_match("**", "/a/b/c"));
  EXPECT_TRUE(vd::shell::glob_match("/a/*.rfa", "/a/x.rfa"));
  EXPECT_FALSE(vd::shell::glob_match("/a/*.rfa", "/a/b/x.rfa"));
  // The double star takes "b/x" here, separator included; the single star above stops at the slash
  // and so cannot match the same path.
  EXPECT_TRUE(vd::shell::glob_match("/a/**.rfa", "/a/b/x.rfa"));
  EXPECT_FALSE(vd::shell::glob_match("https://**/", "ftp://x/"));
}

// ---- Replies on their way to the page ----

using vd::shell::ReplyBudget;

// The exact refusal text. The number is the size that was asked for, not the room left or the
// limit.
std::string too_large(std::size_t bytes) {
  return "the reply is too large for the page: " + std::to_string(bytes) + " bytes";
}

TEST(ReplyBudget, ChargesEachReplyUntilItsHoldGoes) {
  // At most 1000 bytes in flight and 600 for one reply, while replies of up to 10 bytes are let in
  // even when the total is used up.
  ReplyBudget budget(ReplyBudget::Limits{.total = 1000, .per_reply = 600, .small = 10});
  auto first = budget.take(600);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(budget.take(601).error(), too_large(601));  // over the per-reply limit
  EXPECT_EQ(budget.take(401).error(), too_large(401));  // more than is left
  // 600 + 400 fills the budget exactly: reaching the total is allowed, passing it is not.
  auto second = budget.take(400);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(budget.take(11).error(), too_large(11));
  auto small = budget.take(10);  // small replies pass a full budget, and count
  ASSERT_TRUE(small.ok());
  // 600 + 400 + 10. The small reply takes the count past the total, so the room left would be 1000
  // - 1010, which wraps to a huge number in unsigned arithmetic.
  EXPECT_EQ(budget.in_flight(), 1010u);
  // Past the total, nothing large gets in (the room left must not wrap).
  EXPECT_EQ(budget.take(600).error(), too_large(600));
  EXPECT_EQ(budget.take(11).error(), too_large(11));

  // A hold that moves is given back once; growing follows the same rules.
  ReplyBudget::Hold moved = std::move(*second);
  EXPECT_EQ(budget.in_flight(), 1010u);
  // Shrinking gives back the difference: 1010 - 400 + 100 = 710.
  ASSERT_TRUE(moved.resize(100).ok());
  EXPECT_EQ(budget.in_flight(), 710u);
  EXPECT_EQ(moved.resize(700).error(), too_large(700));
  // The other holds take 610, which leaves 390 for this one, its own 100 bytes included. So 401 is
  // refused and 390 fits; 700 already fails the limit for one reply.
  EXPECT_EQ(moved.resize(401).error(), too_large(401));
  ASSERT_TRUE(moved.resize(390).ok());
  EXPECT_EQ(budget.in_flight(), 1000u);

  // Assigning an empty hold gives the bytes back: 1000 - 390 - 600 leaves the 10 of the small
  // reply.
  moved = {};
  *first = {};
  EXPECT_EQ(budget.in_flight(), 10u);
  // Replacing the result with an error destroys the hold inside it, which returns the last 10
  // bytes.
  small = vd::err("dropped");
  EXPECT_EQ(budget.in_flight(), 0u);
}

// What write_reply handed on: the text, its hold, and the thread it ran on.
struct Delivered {
  std::string text;
  // The bytes stay charged for as long as this lives. Assigning an empty `Delivered` is how the
  // test below plays a finished delivery.
  ReplyBudget::Hold hold;
  std::thread::id thread;
};

TEST(ReplyBudget, RepliesAreWrittenOnWorkersAndGiveTheirBytesBackWhenDelivered) {
  boost::asio::thread_pool workers(2);
  ReplyBudget budget(ReplyBudget::Limits{.total = 400, .per_reply = 300, .small = 80});
  // Waits until a worker has written the reply and passed it on, so the checks that follow see a
  // settled budget.
  auto write = [&](vd::Reply reply) {
    auto delivered = std::make_shared<std::promise<Delivered>>();
    auto future = delivered->get_future();
    vd::shell::write_reply(workers.get_executor(), budget, std::move(reply),
                           [delivered](std::string text, ReplyBudget::Hold hold) {
                             delivered->set_value({std::move(text), std::move(hold), std::this_thread::get_id()});
                           });
    return future.get();
  };

  // 250 bytes of text: charged until the hold goes.
  Delivered big = write(vd::Reply::success(std::string(228, 'a')));
  // The wrapper around the value takes 22 characters, and 228 + 22 = 250.
  EXPECT_EQ(big.text, R"({"ok":true,"value":")" + std::string(228, 'a') + R"("})");
  EXPECT_NE(big.thread, std::this_thread::get_id());
  EXPECT_EQ(big.hold.bytes(), 250u);
  EXPECT_EQ(budget.in_flight(), 250u);

  // While it is in flight a second one does not fit; a small one does. The
  // refusal holds only its own short text.
  Delivered refused = write(vd::Reply::success(std::string(228, 'b')));
  // With 250 of 400 bytes taken, another 250 do not fit. The refusal itself is 69 bytes long,
  // below the small limit of 80, so it could be delivered even if the budget were full.
  EXPECT_EQ(refused.text, R"({"ok":false,"value":")" + too_large(250) + R"("})");
  Delivered small = write(vd::Reply::failure("short"));
  EXPECT_EQ(small.text, R"({"ok":false,"value":"short"})");
  EXPECT_EQ(budget.in_flight(), 250u + refused.text.size() + small.text.size());

  // Escapes make the text longer than its value: measured once written.
  big = {};
  Delivered escaped = write(vd::Reply::success(json::array({std::string(50, '\x01')})));
  // Each control character is written as a six-character escape: 50 * 6 = 300, plus 4 for the
  // array's brackets and quotes and 20 for the wrapper, makes 324, over the 300 allowed. Counted
  // unescaped it would be 74 and pass as small.
  EXPECT_EQ(escaped.text, R"({"ok":false,"value":")" + too_large(324) + R"("})");

  refused = {};
  small = {};
  escaped = {};
  EXPECT_EQ(budget.in_flight(), 0u);
  // Nothing is held any more: the same large reply goes through.
  Delivered again = write(vd::Reply::success(std::string(228, 'b')));
  EXPECT_EQ(again.text.size(), 250u);
}

// ---- Long replies in slices ----

using vd::shell::SlicedReplies;

// The index is taken as JSON so that tests can also send a negative number or a string.
std::string slice_request(const json& id, const json& index, const std::string& token = "tok") {
  return json{{"slice", id}, {"index", index}, {"token", token}}.dump();
}

// The first answer's id, count and first slice.
struct Head {
  std::string id;
  std::size_t count;
  std::string first;
};
Head head_of(const std::string& answer) {
  // The first answer is a flat JSON header with the start of the reply's text right behind it.
  // Only the header is parsed, since the text after it is a cut-off piece. Taking the first
  // closing brace as its end works only while the header holds no other brace.
  const std::size_t end = answer.find('}') + 1;
  json h = json::parse(answer.substr(0, end));
  return {h.at("slices").get<std::string>(), h.at("count").get<std::size_t>(), answer.substr(end)};
}

TEST(SlicedReplies, ALongReplyComesBackWholeFromItsSlicesInOrderAndThenLetsItsBudgetGo) {
  const auto now = SlicedReplies::Clock::now();
  ReplyBudget budget;
  // Escaped characters of one to four UTF-8 bytes: slices of 7 bytes end
  // inside escapes and surrogate pairs.
  const json value = json::array({"Zürich € 😀 ", std::string(40, 'x'), "ø"});
  const std::string text = vd::shell::reply_text(vd::Reply::success(value));
  // Many short slices, then two or three, then one that leaves a single byte for the last slice.
  for (std::size_t slice : {std::size_t{7}, text.size() / 2, text.size() - 1}) {
    SlicedReplies slices(slice);
    ASSERT_TRUE(slices.too_long(text.size()));
    // A text of exactly the slice length is not too long and needs no slicing.
    ASSERT_FALSE(slices.too_long(slice));
    auto hold = budget.take(text.size());
    ASSERT_TRUE(hold.ok());
    auto [id, count, joined] = head_of(slices.keep("main", text, std::move(*hold), now));
    // Division rounded up: 10 bytes in slices of 4 give (10 + 3) / 4 = 3.
    EXPECT_EQ(count, (text.size() + slice - 1) / slice);
    EXPECT_EQ(joined.size(), slice);
    // Slice 0 came with the first answer, so asking starts at 1. In the answers "+" leads a slice
    // and "!" an error, and that mark is not part of the text.
    for (std::size_t i = 1; i < count; ++i) {
      std::string part = slices.answer("main", slice_request(id, i), "tok", now);
      ASSERT_EQ(part.substr(0, 1), "+") << part;
      EXPECT_LE(part.size() - 1, slice);
      joined += part.substr(1);
      // The reply is dropped as soon as its last slice is handed out, without waiting for the page
      // to confirm it.
      EXPECT_EQ(slices.kept(), i + 1 < count ? 1u : 0u);
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(json::parse(joined).at("value"), value);
    EXPECT_EQ(budget.in_flight(), 0u);  // the last slice let the text go
    EXPECT_EQ(slices.answer("main", slice_request(id, count), "tok", now).substr(0, 1), "!");
  }
}

TEST(SlicedReplies, OnlyItsWindowGetsTheNextSliceWithTheTokenWhileThePageKeepsAsking) {
  const auto start = SlicedReplies::Clock::now();
  ReplyBudget budget;
  // Ten characters in slices of 4 give "0123", "4567" and "89".
  SlicedReplies slices(4);
  auto keep = [&](const std::string& label) {
    auto hold = budget.take(10);
    Head head = head_of(slices.keep(label, "0123456789", std::move(*hold), start));
    EXPECT_EQ(head.count, 3u);
    EXPECT_EQ(head.first, "0123");
    return head.id;
  };
  const std::string id = keep("main");
  const std::string refused = "!message refused: not from the page's host bridge";
  const std::string gone = "!the reply is gone: its slices were not asked for in time";
  struct Case {
    std::string label, message, token, answer;
  };
  // These run in order against one reply. The last row succeeds only if the refusals before it
  // neither moved it on nor dropped it. Another window's reply and an unknown id get the same
  // answer.
  for (const Case& c : std::vector<Case>{
           {"main", slice_request(id, 1, "other"), "tok", refused},
           {"main", slice_request(id, 1), "", refused},  // no token set: nothing is given
           {"main", R"({"slice":")" + id + R"(","index":1})", "tok", refused},
           {"main", R"({"slice":")" + id, "tok", "!malformed host message"},
           {"main", slice_request(id, -1), "tok", "!malformed host message"},
           {"main", slice_request(id, "0"), "tok", "!malformed host message"},
           {"splash", slice_request(id, 1), "tok", gone},  // another window's reply
           {"main", slice_request(id + "0", 1), "tok", gone},
           {"main", slice_request(id, 1), "tok", "+4567"},  // none of the above took it
       }) {
    EXPECT_EQ(slices.answer(c.label, c.message, c.token, start), c.answer) << c.message;
  }
  // Out of order: the page's call fails, and the reply goes.
  EXPECT_EQ(slices.answer("main", slice_request(id, 1), "tok", start),
            "!the reply's slices were asked for out of order");
  EXPECT_EQ(slices.answer("main", slice_request(id, 2), "tok", start), gone);
  EXPECT_EQ(budget.in_flight(), 0u);

  // A reply not asked for in time goes, one still asked for stays; so do a
  // window's replies when it closes.
  const std::string slow = keep("main");
  const std::string busy = keep("main");
  const std::string closing = keep("splash");
  // Times are passed in, so the test needs no waiting. Asking one second before the limit restarts
  // the idle time of `busy`; at the limit `slow` has been idle for the full span and goes, while
  // `busy` has been idle for one second.
  const auto later = start + vd::shell::kSlicedReplyIdle - std::chrono::seconds(1);
  EXPECT_EQ(slices.answer("main", slice_request(busy, 1), "tok", later), "+4567");
  slices.drop_idle(start + vd::shell::kSlicedReplyIdle);
  EXPECT_EQ(slices.answer("main", slice_request(slow, 1), "tok", later), gone);
  slices.drop_window("splash");
  EXPECT_EQ(slices.answer("splash", slice_request(closing, 1), "tok", later), gone);
  // Three replies of 10 bytes were kept; the idle one and the closed window's have given theirs
  // back.
  EXPECT_EQ(budget.in_flight(), 10u);
  EXPECT_EQ(slices.answer("main", slice_request(busy, 2), "tok", later), "+89");
  EXPECT_EQ(budget.in_flight(), 0u);
}

}  // namespace
