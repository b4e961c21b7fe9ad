/*
 * Drives HttpChannel through its text commands and checks what comes back, what the servers saw
 * and what stays behind. A request goes through "fetch", which checks it and hands out a rid,
 * "fetch_send", which performs it and returns the head, and "fetch_read_body", which returns the
 * body as Base64 and ends the rid; "fetch_cancel" ends it earlier. The fixture runs each command
 * as a coroutine on a thread pool and waits on a future, so a test can hold one send open while it
 * issues other commands. Fake services shared by the whole suite log what reaches them, and
 * RawServer covers what needs exact bytes or a count of connections. Many tests end by checking
 * that no rid is outstanding and no body file is left.
 */
#include "shell/http_channel.hpp"

#include "support/fake_services.hpp"
#include "support/silent_port.hpp"
#include "utils/http/local_networks.hpp"
#include "utils/http/test_server.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace fs = std::filesystem;
using nlohmann::json;
using vd::shell::HttpChannel;
using vd::test::FakeServices;

namespace {

// Only a guard against hanging the whole run; no test depends on timing.
constexpr auto kHangGuard = std::chrono::seconds(60);

// Standard Base64 with padding, written here so that the channel's own coding is checked against
// an independent one. Three bytes become one 24-bit number, read as four 6-bit indexes: "ABC" is
// 0x414243, which splits into 16, 20, 9, 3 and gives "QUJD".
std::string b64(std::string_view bytes) {
  static constexpr std::string_view a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size, not i < size - 2: the size is unsigned, and for fewer than two bytes
  // the subtraction would wrap to a huge number.
  for (; i + 2 < bytes.size(); i += 3) {
    // The step through uint8_t matters where char is signed: a byte such as 0xff would otherwise
    // widen to a number with all high bits set and spoil the other two bytes.
    const unsigned n = (unsigned(std::uint8_t(bytes[i])) << 16) | (unsigned(std::uint8_t(bytes[i + 1])) << 8) |
                       std::uint8_t(bytes[i + 2]);
    out += {a[n >> 18], a[(n >> 12) & 63], a[(n >> 6) & 63], a[n & 63]};
  }
  // One byte left over fills two characters, its last four bits being zero: "A" is 0x410000 here,
  // indexes 16 and 16, so "QQ==". Two bytes fill three characters and take one '='. An empty rest
  // adds nothing.
  if (bytes.size() - i == 1) {
    const unsigned n = unsigned(std::uint8_t(bytes[i])) << 16;
    out += {a[n >> 18], a[(n >> 12) & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    const unsigned n = (unsigned(std::uint8_t(bytes[i])) << 16) | (unsigned(std::uint8_t(bytes[i + 1])) << 8);
    out += {a[n >> 18], a[(n >> 12) & 63], a[(n >> 6) & 63], '='};
  }
  return out;
}

// The inverse of b64, for text from the channel. It expects characters of the alphabet and stops
// at the first '='; it does not report malformed text.
std::string unb64(std::string_view text) {
  static constexpr std::string_view a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    // Bits already written out are never cleared; they move up and fall off the top of the
    // unsigned value, and the mask below keeps them out of the next byte. For "QQ==" the count
    // goes 6, 12, then 4 after one byte (0x41) is taken, and those last four bits are dropped.
    bits = (bits << 6) | unsigned(a.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(char((bits >> count) & 0xff));
    }
  }
  return out;
}

// [[name, value], ...]; a braced list of pairs would become a JSON object.
json header_list(std::initializer_list<std::pair<std::string, json>> pairs) {
  json out = json::array();
  for (const auto& [name, value] : pairs) out.push_back(json::array({name, value}));
  return out;
}

// The value of the first header with exactly this name; case counts. A missing header gives
// nullopt, so a comparison with the expected text fails as an ordinary expectation and nothing
// throws.
std::optional<std::string> header(const json& reply, std::string_view name) {
  for (const auto& pair : reply.at("headers"))
    if (pair.at(0).get<std::string>() == name) return pair.at(1).get<std::string>();
  return std::nullopt;
}

// A loopback TCP listener that is not an HTTP server (a stand-in for a
// local database or cache), or, with `answer`, a minimal one whose answers
// the test writes byte for byte. Keeps every byte that reaches it.
class RawServer {
 public:
  // Gets the request as received (head and Content-Length body); returns the
  // whole response, or nullopt to close without answering.
  using Answer = std::function<std::optional<std::string>(const std::string& request)>;

  // The address is zeroed, so the port is 0 and the system picks a free one; getsockname then
  // reads back which. The socket already listens when the constructor returns, so a client that
  // connects at once is queued even if the thread has not reached accept yet.
  explicit RawServer(Answer answer = {}) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(addr.sin_port);
    // Started in the body, not in the initialiser list: serve() uses mutex_ and received_, which
    // are declared after thread_ and would not be constructed yet.
    thread_ = std::thread([this] { serve(); });
  }
  ~RawServer() {
    ::shutdown(fd_, SHUT_RDWR);
    // The shutdown above makes a blocked accept fail, which ends serve(). Closing comes only after
    // the join, so that the descriptor's number cannot be reused while the thread still accepts on
    // it. A client that is still connected with half a request sent would hold the join up.
    thread_.join();
    ::close(fd_);
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(std::string_view path) const { return origin() + std::string(path); }
  std::uint16_t port() const { return port_; }
  // Everything received so far, one entry per connection.
  std::vector<std::string> received() const {
    // Returns a copy made under the lock, because the server thread may be appending while a test
    // compares.
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  // Handles one connection at a time and one request on each, then closes it. A client that
  // follows a redirect back to this server therefore has to connect again, which is why the tests
  // can count requests by counting entries.
  void serve() {
    for (;;) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;  // shut down
      {
        std::lock_guard lock(mutex_);
        // The entry is made on accept, before any byte arrives. A client that connects and sends
        // nothing still leaves an empty string, so a test that expects an empty list also rules
        // out a bare connection.
        received_.emplace_back();
      }
      std::string request;
      char buffer[4096];
      while (!complete(request)) {
        // TCP may deliver a request in pieces, so the loop goes on until complete() agrees or the
        // client stops. Zero means the client closed, a negative value an error; what came so far
        // is kept either way.
        const auto n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
        {
          std::lock_guard lock(mutex_);
          // Stored after each piece, so that a test sees the bytes of a request that never gets
          // completed. Only this thread adds entries, so back() is still the current connection.
          received_.back() = request;
        }
        if (!answer_) break;  // not HTTP: hangs up on what it cannot read
      }
      // A connection that brought no bytes gets no answer. MSG_NOSIGNAL keeps a client that has
      // already hung up from ending the test process with SIGPIPE.
      if (answer_ && !request.empty())
        if (auto response = answer_(request)) ::send(client, response->data(), response->size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }
  // True once the head and as many body bytes as Content-Length names have arrived. With the blank
  // line found at offset 50 and a length of 9, that is at 50 + 4 + 9 = 63 bytes. A request without
  // that header counts as having no body, so a chunked one would be taken as complete after its
  // head.
  static bool complete(const std::string& request) {
    const auto end = request.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::size_t length = 0;
    std::string head = request.substr(0, end);
    // Header names are case-insensitive. Only this copy of the head is lowered; the request that
    // is recorded and passed to the answer keeps its bytes.
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The leading line break ties the match to the start of a header line, so that a name merely
    // ending in "content-length" does not count. The pattern is 17 characters long, and stoul
    // skips the space after it.
    if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
      length = std::stoul(head.substr(at + 17));
    return request.size() >= end + 4 + length;
  }
  Answer answer_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  // Guards received_, the one member that both the server thread and the test's thread use after
  // construction.
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
};

// Each test gets its own channel, pool and temporary folder; the fake services are started once
// for the suite and reset before each test, so rules and logged requests do not carry over.
class HttpChannelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fakes_ = new FakeServices(); }
  static void TearDownTestSuite() {
    delete fakes_;
    fakes_ = nullptr;
  }

  void SetUp() override {
    fakes_->reset();
    std::string pattern = (fs::temp_directory_path() / "vd-channel-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
    // buffer.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    temp_ = pattern;
    make_channel({});
  }
  void TearDown() override {
    // The order matters. Destroying the channel cancels sends still in flight, so the tasks on the
    // pool can finish; the join waits for them; only then does the folder go that they may be
    // writing to.
    channel_.reset();
    pool_.join();
    fs::remove_all(temp_);
  }

  // The fake services stand in for the program's own services.
  void make_channel(HttpChannel::Options options) {
    // A test passes just what differs from the defaults. The folder and the executor are
    // overwritten, while the fakes' origin is added to the origins given, so the fakes stay
    // reachable over plain http in each channel made here.
    options.temp_root = temp_;
    options.plain_http_origins.push_back(fakes_->base_url());
    options.blocking = pool_.get_executor();
    // The new channel is built before the assignment destroys the former one, so for a moment both
    // exist on the same folder. Rids of the former channel mean nothing to the new one.
    channel_ = std::make_unique<HttpChannel>(client_, options);
  }

  static std::string url(std::string_view path) { return fakes_->base_url() + std::string(path); }

  // Runs one command as a task on the pool.
  std::future<vd::Result<json>> spawn(std::string command, json args) {
    // Shared between this function and the task, since either may finish with it first. Were
    // handle() to throw, the promise would be dropped unset, and get() on the future would throw
    // instead of waiting for ever.
    auto promise = std::make_shared<std::promise<vd::Result<json>>>();
    auto future = promise->get_future();
    asio::co_spawn(
        pool_,
        [channel = channel_.get(), promise, command = std::move(command),
         args = std::move(args)]() -> asio::awaitable<void> {
          auto result = co_await channel->handle(command, args);
          promise->set_value(std::move(result));
        },
        asio::detached);
    return future;
  }

  // Blocks the test's own thread, which is not one of the pool's, so it takes no thread from the
  // command it waits for. A command that hangs becomes an error the test can report.
  vd::Result<json> call(std::string command, json args) {
    auto f = spawn(std::move(command), std::move(args));
    if (f.wait_for(kHangGuard) != std::future_status::ready) return vd::err("test: the command hung");
    return f.get();
  }

  // fetch + fetch_send + fetch_read_body; the reply of fetch_send with the
  // decoded body under "bytes".
  json round_trip(json fetch_args) {
    // A failed step is recorded with EXPECT and returns JSON null, since gtest's ASSERT macros
    // work only in functions returning void. Callers must therefore check is_object() before they
    // look inside the reply.
    auto rid = call("fetch", std::move(fetch_args));
    EXPECT_TRUE(rid.ok()) << rid.error();
    if (!rid.ok()) return nullptr;
    auto head = call("fetch_send", {{"rid", *rid}});
    EXPECT_TRUE(head.ok()) << head.error();
    if (!head.ok()) return nullptr;
    auto body = call("fetch_read_body", {{"rid", *rid}});
    EXPECT_TRUE(body.ok()) << body.error();
    if (!body.ok()) return nullptr;
    json out = *head;
    out["bytes"] = unb64(body->at("base64").get<std::string>());
    return out;
  }

  // Files the channel left behind under its temporary root.
  std::vector<fs::path> leftover_files() const {
    // Counts regular files only, so a folder that the channel keeps for bodies while it lives does
    // not count as left over.
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(temp_))
      if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
  }

  // Waits until a request has really arrived at the fakes, by polling their log. The path is
  // compared whole, query included. Tests need this before they cancel: otherwise the cancellation
  // could come before the request was sent and prove less.
  bool wait_for_request(std::string_view path) const {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& entry : fakes_->request_log())
        if (entry.at("path") == path) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  static FakeServices* fakes_;
  // Declared before channel_, and so destroyed after it: the channel uses this client until its
  // end.
  vd::http::HttpClient client_;
  asio::thread_pool pool_{4};
  fs::path temp_;
  std::unique_ptr<HttpChannel> channel_;
};

FakeServices* HttpChannelTest::fakes_ = nullptr;

TEST_F(HttpChannelTest, GetRoundTripCarriesHeadersAndBody) {
  // Mixes a line break, a 2-byte and a 3-byte UTF-8 character and two control bytes. Each hex
  // escape is followed by a character that is not a hex digit, since the escape would otherwise
  // swallow it.
  const std::string body = "line one\nna\xc3\xafve \xe2\x98\x83 \x01\x7f end";
  fakes_->add_rule({{"path", "/files/readme"}, {"status", 200}, {"body", body}});

  const json reply = round_trip({{"method", "GET"},
                                 {"url", url("/files/readme?sig=abc")},
                                 {"headers", header_list({{"X-Trace", "t-1"}, {"Accept", "text/plain"}})},
                                 {"body", nullptr}});
  ASSERT_TRUE(reply.is_object());
  EXPECT_EQ(reply.at("status"), 200);
  EXPECT_EQ(reply.at("statusText"), "OK");
  EXPECT_EQ(reply.at("url"), url("/files/readme?sig=abc"));
  EXPECT_EQ(header(reply, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(reply.at("bytes"), body);

  const json log = fakes_->request_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].at("method"), "GET");
  // The rule above names the path without its query and still matches; the log keeps the query,
  // which shows that the channel passed it on.
  EXPECT_EQ(log[0].at("path"), "/files/readme?sig=abc");
  EXPECT_EQ(log[0].at("headers").at("x-trace"), "t-1");
  EXPECT_EQ(log[0].at("headers").at("accept"), "text/plain");

  // Reading the body released the rid.
  auto again = call("fetch_read_body", {{"rid", reply.at("rid")}});
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().find("no HTTP request with id"), std::string::npos) << again.error();
  EXPECT_EQ(channel_->outstanding(), 0u);
  EXPECT_TRUE(leftover_files().empty());
}

TEST_F(HttpChannelTest, PostBodyReachesTheServerByteExactly) {
  // Text with NUL, controls and 2-, 3- and 4-byte characters: the fake logs
  // bodies as UTF-8 text, so this is what it can compare exactly.
  const std::string body = std::string("{\"a\":\"\0\x01\x1f", 7) + "\xc5\xbe\xe2\x82\xac\xf0\x9d\x84\x9e\"}\r\n";
  for (const std::string method : {"POST", "PUT", "PATCH"}) {
    SCOPED_TRACE(method);
    // Empties the log, so that the size of 1 below holds for each method on its own.
    fakes_->reset();
    const json reply = round_trip({{"method", method},
                                   {"url", url("/upload")},
                                   {"headers", header_list({{"Content-Type", "application/json"}})},
                                   {"body", b64(body)}});
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply.at("status"), 404);  // no such route; the answer still arrives
    const json log = fakes_->request_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].at("method"), method);
    EXPECT_EQ(log[0].at("body").get<std::string>(), body);
    EXPECT_EQ(log[0].at("headers").at("content-type"), "application/json");
    // The length is that of the decoded bytes, not of the Base64 text handed to "fetch".
    EXPECT_EQ(log[0].at("headers").at("content-length"), std::to_string(body.size()));
  }
}

TEST_F(HttpChannelTest, EveryByteValueRoundTripsBothWays) {
  vd::http::test::TestServer server;
  make_channel({.plain_http_origins = {server.url("")}});
  // Three rounds are needed because Base64 works in groups of three: 256 leaves a remainder of 1,
  // so each round shifts a value to the next place in its group. Apart from the last byte, which
  // is dropped, each value is thus coded in all three places.
  std::string bytes;
  for (int round = 0; round < 3; ++round)
    for (int b = 255; b >= 0; --b) bytes += char(b);
  bytes.pop_back();  // 767 bytes: the Base64 text ends in padding

  const json reply = round_trip({{"method", "POST"},
                                 {"url", server.url("/echo")},
                                 {"headers", header_list({{"Content-Type", "application/octet-stream"}})},
                                 {"body", b64(bytes)}});
  ASSERT_TRUE(reply.is_object());
  EXPECT_EQ(reply.at("status"), 200);
  EXPECT_EQ(reply.at("bytes").get<std::string>(), bytes);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].body, bytes);
}

TEST_F(HttpChannelTest, ErrorStatusesAreResponsesWithTheirReasonPhrase) {
  // An error status is still a successful send; only a failure to get an answer is an error. 299
  // has no standard phrase, and its text is expected to be empty rather than invented.
  const struct {
    int status;
    std::string_view text;
  } cases[] = {{404, "Not Found"}, {500, "Internal Server Error"}, {201, "Created"}, {299, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const std::string path = "/status/" + std::to_string(c.status);
    fakes_->add_rule({{"path", path}, {"status", c.status}, {"body", "answer " + std::to_string(c.status)}});
    const json reply = round_trip({{"method", "GET"}, {"url", url(path)}});
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply.at("status"), c.status);
    EXPECT_EQ(reply.at("statusText"), c.text);
    EXPECT_EQ(reply.at("bytes"), "answer " + std::to_string(c.status));
  }
}

TEST_F(HttpChannelTest, CancelEndsAHeldSendAtOnceAndReleasesTheRid) {
  fakes_->add_rule({{"path", "/held"}, {"hold", true}});
  auto rid = call("fetch", {{"method", "GET"}, {"url", url("/held")}});
  ASSERT_TRUE(rid.ok()) << rid.error();
  auto send = spawn("fetch_send", {{"rid", *rid}});
  // From here the send is surely in flight, which is the state both the second send and the
  // cancellation are meant to meet.
  ASSERT_TRUE(wait_for_request("/held"));

  // A rid can be sent once. The refusal must leave the first send alone, which the cancellation
  // below confirms by ending it.
  auto twice = call("fetch_send", {{"rid", *rid}});
  ASSERT_FALSE(twice.ok());
  EXPECT_NE(twice.error().find("already sent"), std::string::npos) << twice.error();

  // The fake never answers /held: only the cancellation can end the send.
  auto cancelled = call("fetch_cancel", {{"rid", *rid}});
  ASSERT_TRUE(cancelled.ok()) << cancelled.error();
  EXPECT_TRUE(cancelled->is_null());
  ASSERT_EQ(send.wait_for(kHangGuard), std::future_status::ready);
  auto result = send.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "cancelled");

  for (const char* command : {"fetch_read_body", "fetch_cancel", "fetch_send"}) {
    auto r = call(command, {{"rid", *rid}});
    ASSERT_FALSE(r.ok()) << command;
    EXPECT_NE(r.error().find("no HTTP request with id"), std::string::npos) << r.error();
  }
  EXPECT_EQ(channel_->outstanding(), 0u);
  EXPECT_TRUE(leftover_files().empty());
}

TEST_F(HttpChannelTest, CancelBeforeOrAfterTheAnswerReleasesTheRid) {
  // Never sent: nothing reaches the server.
  auto unsent = call("fetch", {{"method", "GET"}, {"url", url("/never")}});
  ASSERT_TRUE(unsent.ok());
  ASSERT_TRUE(call("fetch_cancel", {{"rid", *unsent}}).ok());
  EXPECT_FALSE(call("fetch_send", {{"rid", *unsent}}).ok());

  // Answered but not read: the stored body goes.
  auto answered = call("fetch", {{"method", "GET"}, {"url", url("/answered")}});
  ASSERT_TRUE(answered.ok());
  // After the send the body waits in a file under the temporary folder until it is read. The file
  // must be there before the cancellation, or its absence afterwards would show nothing.
  ASSERT_TRUE(call("fetch_send", {{"rid", *answered}}).ok());
  EXPECT_FALSE(leftover_files().empty());
  ASSERT_TRUE(call("fetch_cancel", {{"rid", *answered}}).ok());
  EXPECT_FALSE(call("fetch_read_body", {{"rid", *answered}}).ok());

  EXPECT_EQ(channel_->outstanding(), 0u);
  EXPECT_TRUE(leftover_files().empty());
  const json log = fakes_->request_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].at("path"), "/answered");
}

TEST_F(HttpChannelTest, UnknownRidsAndCommandsAreClearErrors) {
  // A well-formed number that is not open is told apart from a value that cannot be a rid at all,
  // such as -1 or the text "1". The command name is also taken with the "plugin:http|" prefix.
  // Errors are compared by their beginning, so they may go on with more detail.
  const struct {
    std::string command;
    json args;
    std::string_view error;
  } cases[] = {
      {"fetch_send", {{"rid", 999}}, "there is no HTTP request with id 999"},
      {"fetch_read_body", {{"rid", 999}}, "there is no HTTP request with id 999"},
      {"plugin:http|fetch_cancel", {{"rid", 999}}, "there is no HTTP request with id 999"},
      {"fetch_send", {{"rid", -1}}, "\"rid\" must be a request id"},
      {"fetch_send", {{"rid", "1"}}, "\"rid\" must be a request id"},
      {"fetch_cancel", json::object(), "\"rid\" must be a request id"},
      {"fetch_read_body", json::array(), "the arguments must be a JSON object"},
      {"fetch_stream", {{"rid", 1}}, "unknown HTTP command \"fetch_stream\""},
  };
  for (const auto& c : cases) {
    auto r = call(c.command, c.args);
    ASSERT_FALSE(r.ok()) << c.command << " " << c.args;
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << r.error();
  }
}

TEST_F(HttpChannelTest, RefusedRequestsSendNothing) {
  // Lays the changes over a request that would be accepted, so that a case is refused for what it
  // changes and not for something it forgot.
  const auto get = [&](json changes) {
    json args = {{"method", "GET"}, {"url", url("/x")}, {"headers", json::array()}, {"body", nullptr}};
    args.update(changes);
    return args;
  };
  // The message names the header but not its value, which may be a secret. A NUL in the value is
  // refused with the same words.
  constexpr std::string_view kLineBreak = "the value of request header \"X-A\" contains a line break";
  // The cases with port 99999 and port 0 name origins that plain http may not reach either, so
  // they also fix that the port is checked first. Among the bodies, "QUJ" lacks its fourth
  // character, and "QR==" has a bit set that belongs to no byte: R is 17, binary 010001, whose
  // last four bits must be zero, as in "QQ==".
  const struct {
    json args;
    std::string_view error;
  } cases[] = {
      {get({{"url", "ftp://127.0.0.1/file.txt"}}), "only http and https addresses can be fetched"},
      {get({{"url", "file:///etc/passwd"}}), "only http and https addresses can be fetched"},
      {get({{"url", "javascript:alert(1)"}}), "only http and https addresses can be fetched"},
      {get({{"url", "http:///no-host"}}), "the request address has no host"},
      {get({{"url", "no address at all"}}), "the request address is not a valid URL"},
      {get({{"url", url("/x y")}}), "the request address is not a valid URL"},
      {get({{"headers", header_list({{"X-A", "evil\r\nX-Injected: 1"}})}}), kLineBreak},
      {get({{"headers", header_list({{"X-A", "evil\nX-Injected: 1"}})}}), kLineBreak},
      {get({{"headers", header_list({{"X-A", std::string("evil\0", 5)}})}}), kLineBreak},
      {get({{"headers", header_list({{"X-A\r\nX-Injected", "1"}})}}), "a request header has an invalid name"},
      {get({{"headers", header_list({{"X A", "1"}})}}), "a request header has an invalid name"},
      {get({{"headers", header_list({{"content-length", "0"}})}}),
       "the request header \"content-length\" is set by the channel"},
      {get({{"headers", header_list({{"Transfer-Encoding", "chunked"}})}}),
       "the request header \"Transfer-Encoding\" is set by the channel"},
      {get({{"headers", header_list({{"host", "evil.example"}})}}),
       "the request header \"host\" is set by the channel"},
      {get({{"url", "http://127.0.0.1:99999/x"}}), "the request address has an invalid port"},
      {get({{"url", "http://127.0.0.1:0/x"}}), "the request address has an invalid port"},
      {get({{"headers", json::array({json::array({"X-A"})})}}), "\"headers\" must be a list of [name, value] pairs"},
      {get({{"headers", header_list({{"X-A", 1}})}}), "\"headers\" must be a list of [name, value] pairs"},
      {get({{"method", "GET /x HTTP/1.1"}}), "the request method is not valid"},
      {get({{"method", ""}}), "the request method is not valid"},
      {get({{"method", "GET"}, {"body", "QUJD"}}), "a GET request cannot have a body"},
      {get({{"method", "POST"}, {"body", "not base64!"}}), "the request body is not valid Base64"},
      {get({{"method", "POST"}, {"body", "QUJ"}}), "the request body is not valid Base64"},
      {get({{"method", "POST"}, {"body", "QR=="}}), "the request body is not valid Base64"},
      {get({{"method", "POST"}, {"body", 12}}), "\"body\" must be Base64 text or null"},
  };
  for (const auto& c : cases) {
    auto r = call("fetch", c.args);
    ASSERT_FALSE(r.ok()) << c.args;
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << r.error();
    EXPECT_EQ(r.error().find("evil"), std::string::npos) << "the error repeats a header value";
  }
  EXPECT_EQ(channel_->outstanding(), 0u);
  // All refusals happen in "fetch", so no rid is handed out and there is nothing to cancel.
  EXPECT_TRUE(fakes_->request_log().empty());
}

TEST_F(HttpChannelTest, TransportFailureFailsTheSendWithoutTheQueryAndReleasesTheRid) {
  // Nothing listens on port 1.
  make_channel({.plain_http_origins = {"http://127.0.0.1:1"}});
  // The query stands for a signed address, whose signature must not reach an error message or a
  // log. "fetch" accepts the request, since it does not connect; the failure appears in the send.
  auto rid = call("fetch", {{"method", "GET"}, {"url", "http://127.0.0.1:1/x?sig=secret-token"}});
  ASSERT_TRUE(rid.ok()) << rid.error();
  auto r = call("fetch_send", {{"rid", *rid}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().find("secret-token"), std::string::npos) << r.error();
  EXPECT_EQ(channel_->outstanding(), 0u);
  EXPECT_TRUE(leftover_files().empty());
}

TEST_F(HttpChannelTest, BodiesOverTheLimitAreRefused) {
  // The limit holds for request and response bodies alike and is inclusive: 16 bytes pass and 17
  // do not.
  make_channel({.max_body_bytes = 16});
  fakes_->add_rule({{"path", "/sixteen"}, {"body", std::string(16, 'x')}});
  fakes_->add_rule({{"path", "/seventeen"}, {"body", std::string(17, 'x')}});

  const json at_limit = round_trip({{"method", "GET"}, {"url", url("/sixteen")}});
  ASSERT_TRUE(at_limit.is_object());
  EXPECT_EQ(at_limit.at("bytes"), std::string(16, 'x'));

  auto rid = call("fetch", {{"method", "GET"}, {"url", url("/seventeen")}});
  ASSERT_TRUE(rid.ok());
  auto over = call("fetch_send", {{"rid", *rid}});
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "the HTTP response body is larger than the limit of 16 bytes");
  EXPECT_FALSE(call("fetch_read_body", {{"rid", *rid}}).ok());

  // 16 and 17 bytes both become 24 characters of Base64, so only a limit on the decoded size can
  // tell these two requests apart.
  EXPECT_TRUE(call("fetch", {{"method", "POST"}, {"url", url("/up")}, {"body", b64(std::string(16, 'y'))}}).ok());
  auto big = call("fetch", {{"method", "POST"}, {"url", url("/up")}, {"body", b64(std::string(17, 'y'))}});
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), "the request body is larger than the limit of 16 bytes");
  // The one left is the accepted 16-byte POST, which was never sent. The response that was too
  // large released its rid by itself.
  EXPECT_EQ(channel_->outstanding(), 1u);
  EXPECT_TRUE(leftover_files().empty());
}

TEST_F(HttpChannelTest, OpenRequestsAreBoundedAndIdsNeverReused) {
  make_channel({.max_outstanding = 3});
  const json args = {{"method", "GET"}, {"url", url("/x")}};
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 3; ++i) {
    auto rid = call("fetch", args);
    ASSERT_TRUE(rid.ok()) << rid.error();
    ids.push_back(*rid);
  }
  auto refused = call("fetch", args);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "too many HTTP requests are open (3); read or cancel some first");

  // Frees a place in the middle, not at the end, so that a channel which hands out the lowest free
  // id would repeat ids[1] and fail the comparison below.
  ASSERT_TRUE(call("fetch_cancel", {{"rid", ids[1]}}).ok());
  auto next = call("fetch", args);
  ASSERT_TRUE(next.ok()) << next.error();
  ids.push_back(*next);
  for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_GT(ids[i], ids[i - 1]);
}

TEST_F(HttpChannelTest, ManySendsRunInParallel) {
  // The server answers none of them until all are waiting at once, so a
  // channel that sent one at a time would never finish.
  constexpr int kCount = 64;
  // The second argument is how many requests the server gathers before it answers. It is far more
  // than the pool's four threads, so a send that kept a thread while waiting would also block the
  // test, not just sends made in sequence.
  vd::http::test::TestServer server(nullptr, kCount);
  make_channel({.plain_http_origins = {server.url("")}});
  std::vector<std::future<vd::Result<json>>> tasks;
  for (int i = 0; i < kCount; ++i) {
    auto promise = std::make_shared<std::promise<vd::Result<json>>>();
    tasks.push_back(promise->get_future());
    // The three commands run in one coroutine, because call() would wait for each answer and no
    // second request would ever start. A step that fails hands its error to the promise and ends
    // the task, so the future gets exactly one value.
    asio::co_spawn(
        pool_,
        [channel = channel_.get(), promise,
         u = server.url("/barrier?" + std::to_string(i))]() -> asio::awaitable<void> {
          json args = {{"method", "GET"}, {"url", u}};
          auto rid = co_await channel->handle("fetch", args);
          if (!rid.ok()) {
            promise->set_value(std::move(rid));
            co_return;
          }
          json rid_args = {{"rid", *rid}};
          auto head = co_await channel->handle("fetch_send", rid_args);
          if (!head.ok()) {
            promise->set_value(std::move(head));
            co_return;
          }
          auto body = co_await channel->handle("fetch_read_body", rid_args);
          promise->set_value(std::move(body));
        },
        asio::detached);
  }
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(tasks[i].wait_for(kHangGuard), std::future_status::ready) << "request " << i;
    auto r = tasks[i].get();
    ASSERT_TRUE(r.ok()) << r.error();
    // The server answers with the number in the query, so this also shows that parallel requests
    // do not get each other's bodies.
    EXPECT_EQ(unb64(r->at("base64").get<std::string>()), std::to_string(i));
  }
  EXPECT_EQ(channel_->outstanding(), 0u);
  EXPECT_TRUE(leftover_files().empty());
}

TEST_F(HttpChannelTest, DestroyingTheChannelCancelsSendsInFlight) {
  fakes_->add_rule({{"path", "/held"}, {"hold", true}});
  auto rid = call("fetch", {{"method", "GET"}, {"url", url("/held")}});
  ASSERT_TRUE(rid.ok());
  auto send = spawn("fetch_send", {{"rid", *rid}});
  ASSERT_TRUE(wait_for_request("/held"));
  // The task still holds a plain pointer to the channel and is suspended inside handle(), so the
  // send has to end without needing the channel any more.
  channel_.reset();
  ASSERT_EQ(send.wait_for(kHangGuard), std::future_status::ready);
  auto r = send.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "cancelled");
  // Stricter than leftover_files(): once the channel is gone, even an empty folder of its own must
  // not remain.
  EXPECT_TRUE(fs::is_empty(temp_)) << "the body folder was left behind";
}

// ---- Where plain http may go ----

constexpr std::string_view kPlainHttpRefused = "plain http is allowed only to the program's own services";

TEST_F(HttpChannelTest, PlainHttpReachesOnlyTheProgramsOwnServices) {
  RawServer local_service;  // say, a database on a local port
  const std::string port = std::to_string(local_service.port());
  // The port is what follows the last colon of the fakes' address.
  const std::string fake_port = fakes_->base_url().substr(fakes_->base_url().rfind(':') + 1);
  const json body = b64("SET key value\r\n");
  // Only an exact origin counts: scheme, host and port. The address with '@' begins with the
  // allowed origin as text, but that part is a user name and the host comes after it, so a
  // comparison of prefixes would let it through. "localhost" may lead to the same machine and is
  // still another host.
  for (const std::string& target : std::vector<std::string>{
           local_service.url("/"), "HTTP://127.0.0.1:" + port + "/",
           "http://127.0.0.1:" + fake_port + "@127.0.0.1:" + port + "/",  // the fakes' address as user name
           "http://localhost:" + fake_port + "/x",                        // the fakes, not as configured
           "http://127.0.0.1/x",                                          // port 80
       }) {
    SCOPED_TRACE(target);
    auto rid = call("fetch", {{"method", "POST"}, {"url", target}, {"body", body}});
    // Sent on only if "fetch" wrongly accepts the address, so that the check on local_service
    // below can show whether the request would really have arrived.
    if (rid.ok()) (void)call("fetch_send", {{"rid", *rid}});  // whatever it does, it must not get here
    ASSERT_FALSE(rid.ok());
    EXPECT_EQ(rid.error(), kPlainHttpRefused);
  }
  EXPECT_EQ(local_service.received(), std::vector<std::string>{}) << "the local service was reached";

  // The program's services, however written, and https anywhere.
  for (const std::string& target :
       std::vector<std::string>{fakes_->base_url() + "/x", "HTTP://127.0.0.1:" + fake_port + "/x",
                                "https://127.0.0.1:" + port + "/", "https://elsewhere.example/"}) {
    SCOPED_TRACE(target);
    // Being accepted here says only that the address may be tried; the request is cancelled
    // unsent, so the https addresses are not contacted.
    auto rid = call("fetch", {{"method", "POST"}, {"url", target}, {"body", body}});
    ASSERT_TRUE(rid.ok()) << rid.error();
    ASSERT_TRUE(call("fetch_cancel", {{"rid", *rid}}).ok());
  }
  const json reply = round_trip({{"method", "POST"}, {"url", url("/allowed")}, {"body", body}});
  ASSERT_TRUE(reply.is_object());
  EXPECT_EQ(reply.at("status"), 404);
}

TEST_F(HttpChannelTest, LocalPortsAreNotReachedOverHttpsEitherWhenTheClientGuardsThem) {
  // The program's client: only its own services may be on local addresses.
  vd::http::HttpClient guarded(vd::http::HttpClient::Options{
      .local_network_origins = std::vector<std::string>{*vd::http::origin_of(fakes_->base_url())}});
  // Put together by hand because make_channel() always uses client_, which was made without these
  // options.
  HttpChannel::Options options;
  options.temp_root = temp_;
  options.plain_http_origins.push_back(fakes_->base_url());
  options.blocking = pool_.get_executor();
  channel_ = std::make_unique<HttpChannel>(guarded, options);

  vd::test::SilentPort local_service;
  // The second address is a redirect served by the fakes, so the client's check must hold for the
  // target of a redirect as well as for the first address.
  for (const std::string& target :
       {local_service.url("https", "/"), url("/redirect?to=" + local_service.url("https", "/x"))}) {
    SCOPED_TRACE(target);
    auto rid = call("fetch", {{"method", "GET"}, {"url", target}});
    ASSERT_TRUE(rid.ok()) << rid.error();
    auto sent = call("fetch_send", {{"rid", *rid}});
    ASSERT_FALSE(sent.ok());
    // "fetch" accepts an https address; it is the client that refuses during the send, when it
    // knows the server's address.
    EXPECT_TRUE(sent.error().starts_with("request refused: the server's address 127.0.0.1 ")) << sent.error();
    EXPECT_FALSE(local_service.was_connected()) << "a handshake was started with the local port";
  }
  const json reply = round_trip({{"method", "GET"}, {"url", url("/bytes/3")}});
  ASSERT_TRUE(reply.is_object());
  EXPECT_EQ(reply.at("status"), 200);
  EXPECT_EQ(channel_->outstanding(), 0u);
  channel_.reset();  // before the client it uses
}

// A server whose /start answers with a redirect; anything else 200 "landed".
RawServer redirector(int status, std::string location) {
  // The object is built directly in the caller's variable. It must be returned like this, since a
  // RawServer can be neither copied nor moved: it holds a mutex, and its thread keeps a pointer to
  // it.
  return RawServer([status, location](const std::string& request) -> std::optional<std::string> {
    // The space before the path matches it where the request line has it, after the method.
    if (request.find(" /start") != std::string::npos)
      return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location +
             "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved";
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nlanded");
  });
}

TEST_F(HttpChannelTest, RedirectsAreFollowedHopByHopLikeABrowser) {
  struct Case {
    const char* name;
    int status;
    std::string method;
    std::string expected_method;  // at the target
    bool keeps_body;
  };
  // 301 and 302 turn a POST into a GET but leave other methods alone; 303 turns all but HEAD into
  // a GET; 307 and 308 repeat the request as it was, body included.
  const Case cases[] = {
      {"301 GET", 301, "GET", "GET", false},      {"302 POST", 302, "POST", "GET", false},
      {"302 PUT", 302, "PUT", "PUT", true},       {"303 PUT", 303, "PUT", "GET", false},
      {"303 HEAD", 303, "HEAD", "HEAD", false},   {"307 POST", 307, "POST", "POST", true},
      {"308 PATCH", 308, "PATCH", "PATCH", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes_->reset();
    // To another origin: the fakes log what arrives.
    RawServer from = redirector(c.status, url("/landed"));
    // The redirecting server and the fakes are both allowed, so plain http is not what these cases
    // test. They differ in port, which makes them different origins.
    make_channel({.plain_http_origins = {from.origin()}});
    json args = {
        {"method", c.method},
        {"url", from.url("/start")},
        {"headers",
         header_list(
             {{"Authorization", "Bearer t"}, {"Cookie", "c=1"}, {"Content-Type", "text/plain"}, {"X-Kept", "1"}})}};
    if (c.method != "GET" && c.method != "HEAD") args["body"] = b64("the body");
    const json reply = round_trip(args);
    ASSERT_TRUE(reply.is_object());
    // The reply names the address that answered last, not the one asked for; the 404 is the fakes'
    // answer to a path without a rule.
    EXPECT_EQ(reply.at("url"), url("/landed"));
    EXPECT_EQ(reply.at("status"), 404);
    const json log = fakes_->request_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].at("method"), c.expected_method);
    const json& headers = log[0].at("headers");
    EXPECT_EQ(headers.value("x-kept", ""), "1");
    EXPECT_FALSE(headers.contains("authorization")) << "credentials went to another origin";
    EXPECT_FALSE(headers.contains("cookie")) << "credentials went to another origin";
    EXPECT_EQ(log[0].at("body"), c.keeps_body ? "the body" : "");
    // Headers about the body go with the body.
    EXPECT_EQ(headers.contains("content-type"), c.keeps_body || c.method == c.expected_method);
  }

  // Within one origin, by a relative address: the credentials stay.
  RawServer same([](const std::string& request) -> std::optional<std::string> {
    // "next" is resolved against /start and so means /next on the same server.
    if (request.find(" /start") != std::string::npos)
      return std::string("HTTP/1.1 307 Moved\r\nLocation: next\r\nContent-Length: 0\r\n\r\n");
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nlanded");
  });
  make_channel({.plain_http_origins = {same.origin()}});
  const json reply = round_trip({{"method", "POST"},
                                 {"url", same.url("/start")},
                                 {"headers", header_list({{"Authorization", "Bearer t"}})},
                                 {"body", b64("again")}});
  ASSERT_TRUE(reply.is_object());
  EXPECT_EQ(reply.at("url"), same.url("/next"));
  EXPECT_EQ(reply.at("bytes"), "landed");
  const auto received = same.received();
  // One entry for the redirect and one for its target, as the server closes after each answer.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].rfind("POST /next ", 0), 0u) << received[1];
  EXPECT_NE(received[1].find("Authorization: Bearer t"), std::string::npos) << received[1];
  // The body is sent a second time in full, so the channel has to keep it until the last redirect
  // is done.
  EXPECT_TRUE(received[1].ends_with("\r\n\r\nagain")) << received[1];
}

TEST_F(HttpChannelTest, RedirectsTheChannelMayNotFollowFailTheSendBeforeAnythingIsSent) {
  RawServer local_service;
  const struct {
    const char* name;
    std::string location;
    std::string_view error;
  } cases[] = {
      {"plain http elsewhere", local_service.url("/"),
       "the server redirected to plain http, which is allowed only to the program's own services"},
      {"another scheme", "file:///etc/passwd", "the server redirected to an address that cannot be fetched"},
      {"no address", "http://[::1", "the server redirected to an address that is not a valid URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer from = redirector(307, c.location);
    make_channel({.plain_http_origins = {from.origin()}});
    auto rid = call("fetch", {{"method", "POST"}, {"url", from.url("/start")}, {"body", b64("SET key value")}});
    ASSERT_TRUE(rid.ok()) << rid.error();
    // The first request is allowed and answered; the send fails at the redirect, where the new
    // address is checked before a connection to it is made. The rid goes with the failure.
    auto sent = call("fetch_send", {{"rid", *rid}});
    ASSERT_FALSE(sent.ok()) << sent->dump();
    EXPECT_EQ(sent.error(), c.error);
    EXPECT_EQ(channel_->outstanding(), 0u);
    EXPECT_TRUE(leftover_files().empty());
  }
  EXPECT_EQ(local_service.received(), std::vector<std::string>{}) << "the local service was reached";

  // A loop ends after ten redirects.
  RawServer loop = redirector(302, "/start");
  make_channel({.plain_http_origins = {loop.origin()}});
  auto rid = call("fetch", {{"method", "GET"}, {"url", loop.url("/start")}});
  ASSERT_TRUE(rid.ok());
  auto sent = call("fetch_send", {{"rid", *rid}});
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "too many redirects");
  // The first request and ten followed redirects; the eleventh answer redirects again and ends the
  // send.
  EXPECT_EQ(loop.received().size(), 11u);

  // https is not limited: the hop is made (here to a server that speaks no
  // TLS, so it fails there).
  RawServer not_tls;
  RawServer to_https = redirector(307, "https://127.0.0.1:" + std::to_string(not_tls.port()) + "/");
  make_channel({.plain_http_origins = {to_https.origin()}});
  rid = call("fetch", {{"method", "GET"}, {"url", to_https.url("/start")}});
  ASSERT_TRUE(rid.ok());
  sent = call("fetch_send", {{"rid", *rid}});
  ASSERT_FALSE(sent.ok());
  // The error has to come from the failed handshake and not from a refused redirect, whose
  // messages contain this word.
  EXPECT_EQ(sent.error().find("redirected"), std::string::npos) << sent.error();
  // The listener took the start of the handshake, recorded it and hung up, so the single entry
  // shows that the hop was really made.
  EXPECT_EQ(not_tls.received().size(), 1u);
}

}  // namespace
