// What a flood of connections can make the add-in server hold: the real
// server on a loopback port with small limits, simulated add-ins (Node) and
// raw sockets that stop half-way as its clients.
#include "revit/dispatch.hpp"
#include "revit/registry.hpp"
#include "revit/websocket_server/server.hpp"
#include "support/addin_server.hpp"

#include "config/app_config.hpp"
#include "support/app_tasks.hpp"
#include "support/program_app.hpp"
#include "support/recording_shell.hpp"
#include "support/simulated_addin.hpp"
#include "telemetry/log.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vd::revit {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using test::run_task;
using test::SimulatedAddins;
using test::wait_until;
namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

const json kQuiet = {{"behaviour", {{"report_document_on_connect", false}}}};

// A document-state message of about `bytes` for `document`: a project with
// many views, as a large model reports them.
std::string document_state(const std::string& document, std::size_t bytes) {
  json views = json::array();
  std::string text;
  for (int i = 0;; ++i) {
    views.push_back(
        {{"id", 300000 + i}, {"name", "Level " + std::to_string(i % 40) + " - Working view " + std::to_string(i)}});
    if (i % 100 != 99) continue;
    const json state = {{"active_document", document}, {"views", views}};
    text =
        json{{"id", document}, {"message_type_id", "c46c5d83-e3ed-4f18-b538-546793c9fa15"}, {"payload", state.dump()}}
            .dump();
    if (text.size() >= bytes) return text;
  }
}

// A document-state message for `document` with `views` views, each named
// by its number, the first one's padded to `first_name_bytes` bytes and the
// others' to `name_bytes`.
std::string document_state_of(const json& document, std::size_t views, std::size_t first_name_bytes,
                              std::size_t name_bytes = 1) {
  json list = json::array();
  for (std::size_t i = 0; i < views; ++i) {
    std::string name = std::to_string(i);
    name.resize(std::max(i == 0 ? first_name_bytes : name_bytes, name.size()), 'v');
    list.push_back({{"id", i}, {"name", std::move(name)}});
  }
  const json state = {{"active_document", document}, {"views", std::move(list)}};
  return json{{"id", "s"}, {"message_type_id", "c46c5d83-e3ed-4f18-b538-546793c9fa15"}, {"payload", state.dump()}}
      .dump();
}

// True when the server ends the connection (end of stream or reset) within
// 20 s; a plain recv, so no library loop waits past that.
bool closed_by_server(tcp::socket& socket) {
  timeval limit{20, 0};
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char byte;
  for (;;) {
    const ssize_t n = ::recv(socket.native_handle(), &byte, 1, 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;
  }
}

// What the server sends on `socket` until it ends the connection; nullopt
// when it has not ended it within 20 s.
std::optional<std::string> received_until_closed(tcp::socket& socket) {
  timeval limit{20, 0};
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string received;
  char piece[4096];
  for (;;) {
    const ssize_t n = ::recv(socket.native_handle(), piece, sizeof piece, 0);
    if (n > 0) received.append(piece, static_cast<std::size_t>(n));
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return received;
    if (n < 0) return std::nullopt;
  }
}

// The shell with a main thread that can be held: events go through it as in
// the program's shell, and while it is held they wait in its queue.
class HeldMainThread : public test::RecordingShell {
 public:
  void post_main(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      if (held_) {
        queue_.push_back(std::move(fn));
        return;
      }
    }
    RecordingShell::post_main(std::move(fn));
  }
  void emit_to(const std::string& label, const std::string& event, ordered_json payload) override {
    const bool list = event == "revit-document-state";
    if (list) ++queued_lists;
    post_main([this, label, event, list, payload = std::move(payload)]() mutable {
      if (list) --queued_lists;
      RecordingShell::emit_to(label, event, std::move(payload));
    });
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  // Runs what waited, in order, then everything at once again.
  void release() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
          held_ = false;
          return;
        }
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }
  // Instance lists emitted and not yet delivered.
  std::atomic<int> queued_lists{0};

 private:
  std::mutex mutex_;
  bool held_ = false;
  std::deque<std::function<void()>> queue_;
};

class AddinServerLimits : public ::testing::Test {
 protected:
  void TearDown() override {
    server_.stop();
    app_->shutdown();
  }
  void start(ServerOptions options) {
    auto started = server_.start(app_, options);
    ASSERT_TRUE(started) << started.error();
    port_ = server_.port();
  }
  ordered_json instances() { return run_task(*app_, list_revit_instances(*app_)); }
  // The active document of the instance whose version header is `tag`.
  std::string document_of(const std::string& tag) {
    for (const auto& instance : instances())
      if (instance["revit_version"] == tag && instance["active_document"].is_string())
        return instance["active_document"];
    return "";
  }
  tcp::socket raw_connection() {
    tcp::socket socket(io_);
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), port_});
    return socket;
  }

  HeldMainThread shell_;
  AppHandle app_ = test::program_app(shell_, app_config());
  test::LoopbackServer server_;
  std::uint16_t port_ = 0;
  SimulatedAddins addins_;
  asio::io_context io_;
};

TEST_F(AddinServerLimits, UpgradesBeyondTheOpenConnectionsAreRefused) {
  ServerOptions options;
  options.max_connections = 2;
  start(options);
  ASSERT_EQ(addins_.connect("a", port_, kQuiet)["event"], "connected");
  ASSERT_EQ(addins_.connect("b", port_, kQuiet)["event"], "connected");
  const json refused = addins_.connect("c", port_, kQuiet);
  EXPECT_EQ(refused["event"], "connect_failed");
  EXPECT_EQ(refused["status"], 503);
  EXPECT_EQ(instances().size(), 2u);
  EXPECT_EQ(server_.stats().connections, 2u);

  // A slot freed is a slot taken again.
  addins_.command({{"cmd", "close"}, {"name", "a"}, {"code", 1000}});
  ASSERT_TRUE(wait_until([&] { return server_.stats().connections == 1; }));
  EXPECT_EQ(addins_.connect("d", port_, kQuiet)["event"], "connected");
  EXPECT_TRUE(wait_until([&] { return instances().size() == 2; }));
}

TEST_F(AddinServerLimits, HalfSentUpgradesAreClosedOldestFirstAndAtTheirDeadline) {
  ServerOptions options;
  options.max_pending_upgrades = 2;
  options.upgrade_limit = 3s;
  start(options);
  const std::string half = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n";
  auto first = raw_connection();
  asio::write(first, asio::buffer(half));
  auto second = raw_connection();
  asio::write(second, asio::buffer(half));
  ASSERT_TRUE(wait_until([&] { return server_.stats().pending_upgrades == 2; }));

  // A third finds both places taken: the oldest goes.
  auto third = raw_connection();
  EXPECT_TRUE(closed_by_server(first));
  EXPECT_EQ(server_.stats().pending_upgrades, 2u);
  // The others go at their deadline, never upgraded.
  EXPECT_TRUE(closed_by_server(second));
  EXPECT_TRUE(closed_by_server(third));
  EXPECT_TRUE(wait_until([&] { return server_.stats().pending_upgrades == 0; }));
  EXPECT_EQ(server_.stats().connections, 0u);
  EXPECT_TRUE(instances().empty());

  // An add-in's upgrade, sent at once, is not held up by them.
  EXPECT_EQ(addins_.connect("a", port_, kQuiet)["event"], "connected");
}

// The room for messages is shared: a frame that does not fit waits unread
// while another connection's frame holds the room, a message within a
// connection's share passes at once, one that could never fit is closed
// with 1009; the bytes held never pass the bound.
TEST_F(AddinServerLimits, MessageBytesStayWithinTheSharedRoom) {
  ServerOptions options;
  options.max_connections = 4;
  options.message_share_bytes = 64 * 1024;
  options.shared_message_bytes = 1024 * 1024;
  options.max_message_bytes = 4 * 1024 * 1024;
  start(options);
  const std::uint64_t bound = options.max_connections * options.message_share_bytes + options.shared_message_bytes;

  // A raw add-in upgrades, then sends the header of a 900 KiB frame and a
  // tenth of its bytes, and stalls.
  beast::websocket::stream<tcp::socket> stalled(io_);
  stalled.next_layer().connect({asio::ip::make_address_v4("127.0.0.1"), port_});
  stalled.set_option(beast::websocket::stream_base::decorator(
      [](beast::websocket::request_type& request) { request.set("x-revit-version", "stalled"); }));
  stalled.handshake("127.0.0.1", "/ws");
  const std::string held = document_state("Stalled.rvt", 900 * 1024);
  std::string frame = {'\x81', '\xff'};  // one text frame, masked, 64-bit length
  for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((held.size() >> shift) & 0xff);
  frame += std::string(4, '\0');  // a mask of zeros leaves the payload as it is
  const std::size_t tenth = held.size() / 10;
  asio::write(stalled.next_layer(), asio::buffer(frame + held.substr(0, tenth)));
  ASSERT_TRUE(wait_until([&] { return server_.stats().buffered_bytes >= held.size(); }));

  // Another add-in's 900 KiB document state waits for the room, unread.
  json waiting = kQuiet;
  waiting["headers"] = {{"x-revit-version", "waiting"}};
  ASSERT_EQ(addins_.connect("waiting", port_, waiting)["event"], "connected");
  addins_.post({{"cmd", "send"}, {"name", "waiting"}, {"text", document_state("Waiting.rvt", 900 * 1024)}});
  // A 40 KiB one fits its connection's share and is handled meanwhile.
  json small = kQuiet;
  small["headers"] = {{"x-revit-version", "small"}};
  ASSERT_EQ(addins_.connect("small", port_, small)["event"], "connected");
  addins_.command({{"cmd", "send"}, {"name", "small"}, {"text", document_state("Small.rvt", 40 * 1024)}});
  EXPECT_TRUE(wait_until([&] { return document_of("small") == "Small.rvt"; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(document_of("waiting"), "") << "handled while the room was taken";
  EXPECT_LE(server_.stats().buffered_bytes, bound);

  // The stalled frame completes: both large messages are handled, in turn.
  asio::write(stalled.next_layer(), asio::buffer(held.substr(tenth)));
  EXPECT_TRUE(wait_until([&] { return document_of("stalled") == "Stalled.rvt"; }));
  EXPECT_TRUE(wait_until([&] { return document_of("waiting") == "Waiting.rvt"; }));

  // 2 MiB could never fit the room: its connection closes with 1009 (or
  // sees the reset first if it was still sending), the others stay.
  ASSERT_EQ(addins_.connect("huge", port_, kQuiet)["event"], "connected");
  addins_.post({{"cmd", "send"}, {"name", "huge"}, {"text", document_state("Huge.rvt", 2 * 1024 * 1024)}});
  const json closed = addins_.wait_for(SimulatedAddins::event("huge", "closed"));
  EXPECT_TRUE(closed["code"] == 1009 || closed["code"] == 1006) << closed.dump();
  EXPECT_TRUE(wait_until([&] { return instances().size() == 3; }));
  EXPECT_LE(server_.stats().peak_buffered_bytes, bound);

  // Every byte held is given back as the connections end.
  stalled.next_layer().close();
  addins_.command({{"cmd", "drop"}, {"name", "waiting"}});
  addins_.command({{"cmd", "drop"}, {"name", "small"}});
  EXPECT_TRUE(wait_until([&] { return server_.stats().buffered_bytes == 0; }));
}

// A document state is kept by the registry and copied into every instance
// list the page gets: one past the limits is dropped whole (the instance
// keeps its last state, the page hears nothing of it), one at them is kept.
TEST_F(AddinServerLimits, DocumentStatesPastTheLimitsAreDropped) {
  start({});
  json quiet = kQuiet;
  quiet["headers"] = {{"x-revit-version", "a"}};
  ASSERT_EQ(addins_.connect("a", port_, quiet)["event"], "connected");
  std::string longest_name(kMaxDocumentNameBytes, 'd');
  addins_.command({{"cmd", "send"},
                   {"name", "a"},
                   {"text", document_state_of(longest_name, kMaxDocumentViews, kMaxDocumentNameBytes)}});
  ASSERT_TRUE(wait_until([&] { return document_of("a") == longest_name; }));
  EXPECT_EQ(instances()[0]["views"].size(), kMaxDocumentViews);

  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"one view too many", document_state_of("Over.rvt", kMaxDocumentViews + 1, 1)},
      {"a view name too long", document_state_of("Over.rvt", 3, kMaxDocumentNameBytes + 1)},
      {"a document name too long", document_state_of(std::string(kMaxDocumentNameBytes + 1, 'o'), 3, 1)},
      {"too many bytes in all", document_state_of("Over.rvt", kMaxDocumentStateBytes / 500 + 1, 500, 500)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t seen = shell_.events_so_far().size();
    addins_.command({{"cmd", "send"}, {"name", "a"}, {"text", c.text}});
    // Messages are handled in order: once the next one is in, this one was.
    addins_.command({{"cmd", "send"}, {"name", "a"}, {"text", document_state_of("After.rvt", 1, 1)}});
    ASSERT_TRUE(wait_until([&] { return document_of("a") == "After.rvt"; }));
    const auto events = shell_.events_so_far();
    // Only the state that followed reached the page.
    ASSERT_EQ(events.size() - seen, 2u);
    EXPECT_EQ(events[seen].second["active_document"], "After.rvt");
    EXPECT_EQ(events[seen + 1].second[0]["active_document"], "After.rvt");
    addins_.command({{"cmd", "send"}, {"name", "a"}, {"text", document_state_of("Before.rvt", 1, 1)}});
    ASSERT_TRUE(wait_until([&] { return document_of("a") == "Before.rvt"; }));
  }
}

// A sender that stops half-way through a message holding shared room
// loses its connection (1008) at the limit, and the room goes to the
// message waiting for it.
TEST_F(AddinServerLimits, AMessageHoldingSharedRoomMustArriveWithinItsLimit) {
  ServerOptions options;
  options.message_share_bytes = 64 * 1024;
  options.shared_message_bytes = 1024 * 1024;
  options.shared_room_limit = 1s;
  options.upgrade_limit = 1s;
  start(options);

  beast::websocket::stream<tcp::socket> stalled(io_);
  stalled.next_layer().connect({asio::ip::make_address_v4("127.0.0.1"), port_});
  stalled.handshake("127.0.0.1", "/ws");
  const std::string held = document_state("Stalled.rvt", 900 * 1024);
  std::string frame = {'\x81', '\xff'};  // one text frame, masked, 64-bit length
  for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((held.size() >> shift) & 0xff);
  frame += std::string(4, '\0');
  asio::write(stalled.next_layer(), asio::buffer(frame + held.substr(0, held.size() / 10)));
  ASSERT_TRUE(wait_until([&] { return server_.stats().buffered_bytes >= held.size(); }));

  json waiting = kQuiet;
  waiting["headers"] = {{"x-revit-version", "waiting"}};
  ASSERT_EQ(addins_.connect("waiting", port_, waiting)["event"], "connected");
  addins_.post({{"cmd", "send"}, {"name", "waiting"}, {"text", document_state("Waiting.rvt", 900 * 1024)}});

  // The stalled sender is sent a close, 1008, and then loses its socket
  // (it answers nothing).
  const auto received = received_until_closed(stalled.next_layer());
  ASSERT_TRUE(received) << "the stalled connection was kept";
  ASSERT_GE(received->size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>((*received)[0]), 0x88);  // a close frame
  EXPECT_EQ(static_cast<unsigned char>((*received)[2]) << 8 | static_cast<unsigned char>((*received)[3]), 1008);
  EXPECT_TRUE(wait_until([&] { return document_of("waiting") == "Waiting.rvt"; }));
  addins_.command({{"cmd", "drop"}, {"name", "waiting"}});
  EXPECT_TRUE(wait_until([&] { return server_.stats().buffered_bytes == 0; }));
}

// Every instance list carries every instance's entry: while the page is
// slow to take them, an add-in's changes wait in its connection instead of
// queuing a list each, and all of them reach the page once it goes on.
TEST_F(AddinServerLimits, InstanceListsWaitForThePageInsteadOfPilingUp) {
  start({});
  json quiet = kQuiet;
  quiet["headers"] = {{"x-revit-version", "a"}};
  ASSERT_EQ(addins_.connect("a", port_, quiet)["event"], "connected");
  ASSERT_TRUE(wait_until([&] { return instances().size() == 1; }));
  const std::size_t seen = shell_.events_so_far().size();

  shell_.hold();
  constexpr int kStates = 10;
  for (int i = 0; i < kStates; ++i)
    addins_.command(
        {{"cmd", "send"}, {"name", "a"}, {"text", document_state_of("State-" + std::to_string(i), 100, 1)}});
  ASSERT_TRUE(wait_until([&] { return shell_.queued_lists >= 1; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(shell_.queued_lists, 1) << "lists piled up for a page that does not take them";

  shell_.release();
  EXPECT_TRUE(wait_until([&] { return document_of("a") == "State-" + std::to_string(kStates - 1); }));
  std::vector<std::string> listed;
  ASSERT_TRUE(wait_until([&] {
    listed.clear();
    const auto events = shell_.events_so_far();
    for (std::size_t i = seen; i < events.size(); ++i)
      if (events[i].first == "revit-document-state") listed.push_back(events[i].second[0]["active_document"]);
    return listed.size() == kStates;
  }));
  for (int i = 0; i < kStates; ++i) EXPECT_EQ(listed[i], "State-" + std::to_string(i));
}

}  // namespace
}  // namespace vd::revit
