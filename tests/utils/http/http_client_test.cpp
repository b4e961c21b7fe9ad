/*
 * Runs HttpClient against test servers, from plain round trips through redirects, time limits,
 * body files and cancellation to TLS and the rules for local addresses. The fixture keeps an
 * io_context running on a thread of its own: a test hands a request to fetch or spawn_fetch, a
 * coroutine on that thread awaits the client, and a promise carries the outcome back to the test's
 * thread. Many checks look at both sides, the Result the caller gets and the requests the server
 * recorded. Failures arrive as error text, which the tests compare or search, also for parts of a
 * URL or header that must not show up in it.
 */
#include "utils/http/http_client.hpp"
#include "utils/http/local_networks.hpp"

#include "support/silent_port.hpp"
#include "test_certs.hpp"
#include "test_server.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <thread>

namespace asio = boost::asio;
namespace fs = std::filesystem;
using vd::http::HttpClient;
using vd::http::Request;
using vd::http::Response;
using vd::http::test::TestServer;

namespace {

// Only a guard against hanging the whole run; no test depends on timing.
constexpr auto kHangGuard = std::chrono::seconds(60);

// Gives the first header whose name matches without regard to case. A missing header is nullopt
// and a present one without a value is "", a difference the X-Empty check relies on. The casts are
// needed because tolower is undefined for negative char values.
std::optional<std::string> header(const Response& r, std::string_view name) {
  for (const auto& [n, v] : r.headers)
    if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return v;
  return std::nullopt;
}

// A file that cannot be opened comes back as an empty string, the same as an empty file.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// False means the guard ran out. Callers assert on this before get(), which has no limit of its
// own and would block the run.
template <typename T>
bool ready(const std::future<T>& f) {
  return f.wait_for(kHangGuard) == std::future_status::ready;
}
bool ready(const std::shared_future<void>& f) { return f.wait_for(kHangGuard) == std::future_status::ready; }

// A port that listens but whose accept queue is full and never drained: the
// kernel drops every further SYN, so no connection to it can complete.
class UnconnectablePort {
 public:
  UnconnectablePort() {
    // Port 0 lets the kernel pick a free one. getsockname, last in the chain below, writes the
    // choice back into address, which the fillers then connect to.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 0) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("could not set up the listening socket");
    port_ = ntohs(address.sin_port);
    // A backlog of 0 still queues one connection; the others only make sure.
    for (int i = 0; i < 3; ++i) {
      // Non-blocking, since a connect that finds the queue full would otherwise wait right here.
      // An unfinished connect is expected, so its result is not looked at.
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers_.push_back(fd);
    }
  }
  ~UnconnectablePort() {
    for (const int fd : fillers_) ::close(fd);
    ::close(listener_);
  }
  unsigned short port() const { return port_; }

 private:
  int listener_ = -1;
  unsigned short port_ = 0;
  std::vector<int> fillers_;
};

// An io_context on its own thread for the awaiting side.
class HttpClientTest : public ::testing::Test {
 protected:
  // The thread may enter run() at once. io_ and work_ are declared before thread_ and so are
  // already built, and the work guard keeps run() from returning while no coroutine is pending.
  // Keep that order of members.
  HttpClientTest() : thread_([this] { io_.run(); }) {}
  // Without the guard run() returns as soon as the coroutines still under way have ended, and the
  // join waits for that; io_ must not be destroyed while the thread uses it.
  ~HttpClientTest() override {
    work_.reset();
    thread_.join();
  }

  // Starts a fetch on the fixture's thread and returns at once. The client is captured by
  // reference and has to outlive the coroutine; request and token are moved into the lambda, which
  // co_spawn keeps for as long as the coroutine runs.
  std::future<vd::Result<Response>> spawn_fetch(HttpClient& client, Request request, vd::CancellationToken token = {}) {
    // Result has no default value, which co_spawn's own future needs; hand
    // the outcome over through a promise instead.
    auto promise = std::make_shared<std::promise<vd::Result<Response>>>();
    auto future = promise->get_future();
    asio::co_spawn(
        io_,
        [&client, promise, request = std::move(request), token = std::move(token)]() mutable -> asio::awaitable<void> {
          promise->set_value(co_await client.fetch(std::move(request), std::move(token)));
        },
        asio::detached);
    return future;
  }

  // The blocking form for tests that need one transfer at a time. A fetch that does not finish
  // within the guard turns into an ordinary error, so the caller's own assertions report it.
  vd::Result<Response> fetch(HttpClient& client, Request request) {
    auto f = spawn_fetch(client, std::move(request));
    if (!ready(f)) return vd::err("test: fetch hung");
    return f.get();
  }

  // mkdtemp writes the chosen name over the X's, hence the mutable string. Each call makes a new
  // directory, so two calls in one test never share a file name by accident.
  fs::path temp_dir() {
    std::string pattern = (fs::temp_directory_path() / "vd-http-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    dirs_.emplace_back(made);
    return dirs_.back();
  }
  // remove_all deletes a symbolic link itself and not what it points to, so the links some tests
  // create are no danger to their targets.
  void TearDown() override {
    for (const auto& d : dirs_) fs::remove_all(d);
  }

  asio::io_context io_;

 private:
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  std::thread thread_;
  std::vector<fs::path> dirs_;
};

// The /echo answer holds the body it was sent and reports the method and the X- headers as
// response headers. One round trip thus checks both directions, and the server's own record is
// compared as well.
TEST_F(HttpClientTest, RequestsRoundTripMethodHeadersAndBody) {
  struct Case {
    const char* method;
    std::optional<std::string> body;
    std::optional<std::string> content_type;
  };
  std::string big(2 * 1024 * 1024, 'x');  // large enough that curl would otherwise ask for 100-continue
  // A zero byte near the start: a client that took the body for a C string would send only the
  // first 10 bytes.
  big[10] = '\0';
  // POST without a body and PUT with an empty one differ for the client, nullopt against "", yet
  // both must reach the server as an empty body.
  const Case cases[] = {
      {"GET", std::nullopt, std::nullopt},        {"POST", big, "application/octet-stream"},
      {"POST", std::nullopt, std::nullopt},       {"PUT", std::string(), std::nullopt},
      {"PATCH", "{\"a\":1}", "application/json"}, {"DELETE", std::nullopt, std::nullopt},
  };
  TestServer server;
  HttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + (c.body ? " with body" : ""));
    Request request{.method = c.method, .url = server.url("/echo")};
    // libcurl takes a header line with nothing after the colon as an order to drop that header, so
    // an empty value needs a form of its own. X-Empty checks that it still arrives.
    request.headers = {{"X-Test", "hello world"}, {"X-Empty", ""}};
    if (c.content_type) request.headers.emplace_back("Content-Type", *c.content_type);
    request.body = c.body;

    auto result = fetch(client, request);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(header(*result, "X-Method"), c.method);
    EXPECT_EQ(header(*result, "X-Echo-X-Test"), "hello world");
    EXPECT_EQ(header(*result, "X-Echo-X-Empty"), "");
    EXPECT_EQ(result->body, c.body.value_or(""));
    EXPECT_EQ(result->effective_url, server.url("/echo"));

    // The cases run one after another, so the last recorded request is this case's.
    const auto seen = server.requests().back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.body, c.body.value_or(""));
    EXPECT_FALSE(seen.has_header("Expect"));
    // libcurl labels a POST body as a web form unless told otherwise; a type the caller did not
    // give must not appear.
    EXPECT_EQ(seen.has_header("Content-Type"), c.content_type.has_value());
  }
}

// ok() says that a response came back, not that the server was pleased: a 404 arrives with its
// body, and the caller has to look at the status.
TEST_F(HttpClientTest, ErrorStatusIsAResponse) {
  TestServer server;
  HttpClient client;
  auto result = fetch(client, {.url = server.url("/status/404")});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->status, 404);
  EXPECT_EQ(result->body, "not here");
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyWhenAsked) {
  TestServer server;
  HttpClient client;
  // The server answers this with a 302 to /echo. Following is the default, so the first request
  // below does not set it and ends at 200, while the second asks to keep the 302.
  const std::string start = server.url("/redirect?to=/echo");

  auto followed = fetch(client, {.url = start});
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->effective_url, server.url("/echo"));
  EXPECT_FALSE(header(*followed, "Location")) << "headers must be the final response's";

  auto kept = fetch(client, {.url = start, .follow_redirects = false});
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept->status, 302);
  EXPECT_EQ(header(*kept, "Location"), "/echo");
  EXPECT_EQ(kept->effective_url, start);
}

// The scheme rule has to hold for a redirect's target as well as for the URL the caller gives, and
// both are refused in the same words. The query stays out of the text because it can carry a
// signature.
TEST_F(HttpClientTest, RedirectToAnotherSchemeIsRefusedWithoutLeakingTheQuery) {
  TestServer server;
  HttpClient client;
  auto result = fetch(client, {.url = server.url("/redirect-file?sig=SECRET123")});
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("only http and https"), std::string::npos) << result.error();
  EXPECT_EQ(result.error().find("SECRET123"), std::string::npos) << result.error();

  auto direct = fetch(client, {.url = "file:///etc/hostname"});
  ASSERT_FALSE(direct.ok());
  EXPECT_NE(direct.error().find("only http and https"), std::string::npos) << direct.error();
}

TEST_F(HttpClientTest, ConnectionFailureIsASentenceWithoutTheQuery) {
  unsigned short closed_port = 0;
  {
    // Binding to port 0 and closing the acceptor again gives a port number nobody listens on, so
    // the connection is refused and does not run into a time limit.
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
    closed_port = probe.local_endpoint().port();
  }
  HttpClient client;
  auto result = fetch(client, {.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/x?sig=SECRET123"});
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("connection failed: ")) << result.error();
  EXPECT_EQ(result.error().find("SECRET123"), std::string::npos) << result.error();
}

TEST_F(HttpClientTest, ConnectLimitEndsAConnectionThatCannotComplete) {
  UnconnectablePort port;
  HttpClient client;
  Request request{.url = "http://127.0.0.1:" + std::to_string(port.port()) + "/x?sig=SECRET123"};
  request.connect_timeout = std::chrono::milliseconds(300);
  // Shorter than the connect limit: the stall clock must wait for a connection.
  request.stall_timeout = std::chrono::milliseconds(50);
  auto result = fetch(client, request);
  ASSERT_FALSE(result.ok());
  // The wording tells which clock ended the request. Had the stall clock run from the start, its
  // 50 ms would have passed long before the 300 ms connect limit and the error would be a
  // different one.
  EXPECT_TRUE(result.error().starts_with("connection timed out: ")) << result.error();
  EXPECT_EQ(result.error().find("SECRET123"), std::string::npos) << result.error();
}

// Each case would outlast the stall limit several times over if it were a
// limit on the whole transfer.
TEST_F(HttpClientTest, StallLimitEndsSilenceButNotASlowSteadyTransfer) {
  struct Case {
    const char* what;
    std::string path;
    std::optional<std::string> upload;
    std::string error;          // its start; empty when the transfer must succeed
    std::string response_body;  // when it succeeds
  };
  const std::string upload(8 * 1024 * 1024, 'u');  // beyond what socket buffers absorb at once
  // The trickling download spreads 40 bytes over about 40 * 25 = 1000 ms, more than three times
  // the 300 ms limit, but each gap is far below it. The first two cases fall silent at different
  // points, before and after the body has begun, and each has its own error text.
  const Case cases[] = {
      {"silent after the request", "/hold", std::nullopt, "no response from the server: no data moved for 300 ms", ""},
      {"silent after some of the body", "/drip?n=40&ms=10&stop=5", std::nullopt,
       "the server stopped sending data: no data moved for 300 ms", ""},
      {"a trickling download", "/drip?n=40&ms=25", std::nullopt, "", vd::http::test::byte_pattern(40)},
      {"a crawling upload", "/slow-read", upload, "", std::to_string(upload.size())},
  };
  TestServer server;
  HttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Request request{.method = c.upload ? "POST" : "GET", .url = server.url(c.path), .body = c.upload};
    request.stall_timeout = std::chrono::milliseconds(300);
    auto result = fetch(client, request);
    if (c.error.empty()) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(result->status, 200);
      EXPECT_TRUE(result->body == c.response_body) << result->body.size() << " bytes";
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.error);
    }
  }
  // Reporting the stall is not enough: the client must also close the connection, which the server
  // sees on its /hold request.
  EXPECT_TRUE(ready(server.hold_closed)) << "the stalled connection was left open";
}

TEST_F(HttpClientTest, SkipErrorBodyStopsAtTheFinalErrorHeadAndStoresNothing) {
  struct Case {
    std::string path;
    bool follow_redirects;
    long status;
    std::string body;
    std::string effective_path;
  };
  using vd::http::test::byte_pattern;
  // A 302 that is not followed is itself the final head, so the last case expects an empty body
  // just like the 4xx and 5xx ones. A followed redirect that ends in 200 keeps its body in full.
  const Case cases[] = {
      // The body would fail half-way ("connection lost") if it were read.
      {"/cut/404", true, 404, "", "/cut/404"},
      {"/cut/500", true, 500, "", "/cut/500"},
      // A redirect on the way is not the answer.
      {"/redirect?to=/cut/503", true, 503, "", "/cut/503"},
      {"/redirect?to=/bytes/100", true, 200, byte_pattern(100), "/bytes/100"},
      {"/redirect?to=/bytes/100", false, 302, "", "/redirect?to=/bytes/100"},
  };
  TestServer server;
  HttpClient client;
  // One file serves all the cases. The 200 case leaves 100 bytes in it and the 302 case after it
  // expects none, so a response whose body is skipped must not leave the earlier bytes behind.
  const fs::path file = temp_dir() / "body.bin";
  for (const auto& c : cases) {
    for (const bool to_file : {false, true}) {
      SCOPED_TRACE(c.path + (c.follow_redirects ? "" : " not followed") + (to_file ? " to a file" : ""));
      Request request{.url = server.url(c.path), .follow_redirects = c.follow_redirects, .skip_error_body = true};
      if (to_file) request.body_to_file = file;
      auto result = fetch(client, request);
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(result->status, c.status);
      EXPECT_EQ(result->effective_url, server.url(c.effective_path));
      EXPECT_TRUE(header(*result, "Content-Length")) << "the head is kept";
      EXPECT_TRUE((to_file ? read_file(file) : result->body) == c.body);
    }
  }
}

TEST_F(HttpClientTest, UnsafeHeadersAndMethodsAreRefusedBeforeAnyConnection) {
  struct Case {
    std::string method, name, value;
  };
  // CR and LF are tried together and apart, since a line break inside a value could start a header
  // line of its own. The length 16 counts SECRETVALUE (11), the zero byte and "more" (4); without
  // it the string would end at the zero byte and be a valid value. In the last case the header is
  // valid, so only the method can be the cause.
  const Case cases[] = {
      {"GET", "X-A", "ok\r\nX-Injected: SECRETVALUE"},
      {"GET", "X-A", "SECRETVALUE\nmore"},
      {"GET", "X-A", "SECRETVALUE\rmore"},
      {"GET", "X-A", std::string("SECRETVALUE\0more", 16)},
      {"GET", "Bad Name", "SECRETVALUE"},
      {"GET", "X-A:", "SECRETVALUE"},
      {"GET", "", "SECRETVALUE"},
      {"GET\r\nX", "X-A", "SECRETVALUE"},
  };
  TestServer server;
  HttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE("header name '" + c.name + "'");
    Request request{.method = c.method, .url = server.url("/echo"), .headers = {{c.name, c.value}}};
    auto result = fetch(client, request);
    ASSERT_FALSE(result.ok());
    // The refusal must not quote the value, which in a real request could be a credential.
    EXPECT_EQ(result.error().find("SECRETVALUE"), std::string::npos) << result.error();
  }
  // Checked once after the loop: a request let through by any of the cases would still be on
  // record here.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, BodyToFileStreamsToDiskAndTruncates) {
  TestServer server;
  HttpClient client;
  const fs::path target = temp_dir() / "download.bin";
  // Without truncation the last 1,000,000 of these bytes would remain behind the 3,000,000
  // downloaded ones. The temporary stream closes at the end of the statement, so the file is
  // complete before the fetch starts.
  std::ofstream(target) << std::string(4'000'000, 'z');  // longer than the download

  constexpr std::size_t kSize = 3'000'000;
  auto result = fetch(client, {.url = server.url("/bytes/" + std::to_string(kSize)), .body_to_file = target});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->status, 200);
  EXPECT_TRUE(result->body.empty());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of both strings.
  EXPECT_TRUE(read_file(target) == vd::http::test::byte_pattern(kSize));

  // By now target is a regular file, so no path below it can be opened.
  auto unwritable = fetch(client, {.url = server.url("/bytes/10"), .body_to_file = target / "not-a-dir" / "x"});
  ASSERT_FALSE(unwritable.ok());
  EXPECT_TRUE(unwritable.error().starts_with("could not open the response file")) << unwritable.error();

  // Something another program put at the name: a link is not followed (its
  // target keeps its bytes) and a FIFO without a reader does not hold the
  // client's thread.
  const fs::path outside = temp_dir() / "outside.txt";
  std::ofstream(outside) << "keep";
  const fs::path link = temp_dir() / "link.bin";
  fs::create_symlink(outside, link);
  const fs::path fifo = temp_dir() / "fifo.bin";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& trap : {link, fifo}) {
    auto refused = fetch(client, {.url = server.url("/bytes/10"), .body_to_file = trap});
    ASSERT_FALSE(refused.ok()) << trap;
    EXPECT_TRUE(refused.error().starts_with("could not open the response file")) << refused.error();
  }
  EXPECT_EQ(read_file(outside), "keep");
}

TEST_F(HttpClientTest, BodyFromFileIsSentFromDiskWithItsLength) {
  TestServer server;
  HttpClient client;
  const fs::path source = temp_dir() / "upload.bin";
  const std::string bytes = vd::http::test::byte_pattern(3'000'000);
  std::ofstream(source, std::ios::binary) << bytes;
  // Gives each request a descriptor of its own, opened anew. The shared pointer keeps it open
  // until the last holder lets go, also after the request has been moved into the client.
  auto open = [&] {
    auto file = vd::open_regular_file(source);
    return std::make_shared<const vd::UniqueFd>(std::move(file->fd));
  };

  struct Case {
    const char* method;
    std::string path;
  };
  // A redirect that keeps the method sends the body again from its start.
  const Case cases[] = {{"PUT", "/echo"}, {"POST", "/echo"}, {"PUT", "/redirect?to=/echo"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    Request request{.method = c.method, .url = server.url(c.path)};
    request.body_from_file = Request::FileBody{open(), bytes.size()};
    auto result = fetch(client, std::move(request));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->status, 200);
    // The redirect case makes two requests; the last one is the hop to /echo, and it must carry
    // the whole body again, not what was left after the first sending.
    const auto seen = server.requests().back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_TRUE(seen.body == bytes) << "received " << seen.body.size() << " bytes";
    EXPECT_FALSE(seen.has_header("Content-Type"));
    EXPECT_FALSE(seen.has_header("Expect"));
  }

  // A file that is shorter than announced ends the transfer with a reason.
  Request shorter{.method = "PUT", .url = server.url("/echo")};
  // Announces 3,000,010 bytes for a file of 3,000,000, so reading meets the end of the file 10
  // bytes early.
  shorter.body_from_file = Request::FileBody{open(), bytes.size() + 10};
  auto cut = fetch(client, std::move(shorter));
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), "could not read the file to upload: the file to upload got shorter while it was sent");
}

TEST_F(HttpClientTest, CancellationDropsAHeldRequestAtOnce) {
  // The two ways to end a transfer: a token handed to fetch, or the id that start returns to users
  // of the callback form. Both must give the same error and close the connection.
  enum class Form { Token, CallbackId };
  for (const Form form : {Form::Token, Form::CallbackId}) {
    SCOPED_TRACE(form == Form::Token ? "token" : "callback id");
    TestServer server;
    HttpClient client;
    std::future<vd::Result<Response>> result;
    std::promise<vd::Result<Response>> callback_result;
    vd::CancellationToken token;
    HttpClient::TransferId id = 0;
    if (form == Form::Token) {
      result = spawn_fetch(client, {.url = server.url("/hold")}, token);
    } else {
      result = callback_result.get_future();
      id = client.start({.url = server.url("/hold")},
                        [&](vd::Result<Response> r) { callback_result.set_value(std::move(r)); });
    }
    // Once the request has reached the server, the cancel is sure to meet a transfer under way and
    // not one that has yet to connect.
    ASSERT_TRUE(ready(server.hold_arrived));
    // The server never answers /hold, so only the cancellation can end it.
    if (form == Form::Token)
      token.cancel();
    else
      client.cancel(id);

    ASSERT_TRUE(ready(result));
    auto r = result.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "cancelled");
    EXPECT_TRUE(ready(server.hold_closed)) << "the connection was left open";
  }
}

// A token cancelled beforehand gives the same error as one cancelled half-way, so callers need not
// tell the two apart.
TEST_F(HttpClientTest, AlreadyCancelledTokenSendsNothing) {
  TestServer server;
  HttpClient client;
  vd::CancellationToken token;
  token.cancel();
  auto f = spawn_fetch(client, {.url = server.url("/echo")}, token);
  ASSERT_TRUE(ready(f));
  auto r = f.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "cancelled");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, DestructionCancelsOutstandingTransfers) {
  TestServer server;
  std::optional<vd::Result<Response>> outcome;
  {
    HttpClient client;
    client.start({.url = server.url("/hold")}, [&](vd::Result<Response> r) { outcome.emplace(std::move(r)); });
    ASSERT_TRUE(ready(server.hold_arrived));
  }
  // Read without waiting: the client's destructor must have delivered the callback before it
  // returned. For the same reason a plain optional, declared outside the block so that it outlives
  // the client, is enough between the threads.
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->ok());
  EXPECT_EQ(outcome->error(), "cancelled");
  EXPECT_TRUE(ready(server.hold_closed));
}

TEST_F(HttpClientTest, FiftyTransfersRunInParallel) {
  // The server answers none of them until all fifty are waiting at once.
  constexpr int kCount = 50;
  // The first argument is the TLS context, null for plain http; the second is how many requests
  // /barrier waits for. Were the client to hold back even one, with 49 under way, none would be
  // answered and the first ready() would run into the guard.
  TestServer server(nullptr, kCount);
  HttpClient client;
  std::vector<std::future<vd::Result<Response>>> results;
  for (int i = 0; i < kCount; ++i)
    results.push_back(spawn_fetch(client, {.url = server.url("/barrier?" + std::to_string(i))}));
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(ready(results[i])) << "transfer " << i;
    auto r = results[i].get();
    ASSERT_TRUE(r.ok()) << r.error();
    // Each answer repeats the number from its own query, so a result handed to the wrong transfer
    // would show.
    EXPECT_EQ(r->body, std::to_string(i));
  }
}

TEST_F(HttpClientTest, TlsIsVerifiedAgainstTheGivenCa) {
  const auto pki = vd::http::test::make_test_pki();
  auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  tls->use_certificate_chain(asio::buffer(pki.server_cert_pem));
  tls->use_private_key(asio::buffer(pki.server_key_pem), asio::ssl::context::pem);
  TestServer server(tls);
  const fs::path ca = temp_dir() / "ca.pem";
  std::ofstream(ca) << pki.ca_pem;

  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    std::string url = server.url("/echo");
    url.replace(url.find("127.0.0.1"), 9, host);
    HttpClient trusting(HttpClient::Options{.ca_file = ca.string()});
    auto ok = fetch(trusting, {.url = url});
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok->status, 200);
  }

  // Default options name no CA file, so the certificate signed by the test's own CA must not
  // verify.
  HttpClient system_cas;
  auto refused = fetch(system_cas, {.url = server.url("/echo")});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("TLS verification failed: ")) << refused.error();
}

// ---- Addresses on this machine and local networks ----

TEST_F(HttpClientTest, LocalAddressesAreReachedOnlyForTheOriginsAllowedThere) {
  const auto pki = vd::http::test::make_test_pki();
  auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  tls->use_certificate_chain(asio::buffer(pki.server_cert_pem));
  tls->use_private_key(asio::buffer(pki.server_key_pem), asio::ssl::context::pem);
  TestServer service;           // a configured service on loopback, as the local build's fakes
  TestServer tls_service(tls);  // the same over https
  vd::test::SilentPort other;   // say, a cache on another local port
  const fs::path ca = temp_dir() / "ca.pem";
  std::ofstream(ca) << pki.ca_pem;
  // An origin is scheme, host and port together. Listing these two therefore allows neither
  // another port on the same address nor the same server under another host name, as the refused
  // cases show.
  HttpClient client(HttpClient::Options{
      .ca_file = ca.string(),
      .local_network_origins =
          std::vector<std::string>{*vd::http::origin_of(service.url("")), *vd::http::origin_of(tls_service.url(""))}});
  // The configured service under a name that is not configured: looked up,
  // it is loopback like any other.
  std::string by_name = service.url("/echo");
  by_name.replace(by_name.find("127.0.0.1"), 9, "localhost");

  // Pairs the ways to get there: by the URL itself and by a redirect from an allowed service. A
  // check made only on the first URL would miss the second kind.
  const struct {
    const char* name;
    std::string url;
  } refused[] = {
      {"plain http to another port", other.url("http", "/")},
      {"https to another port: no handshake either", other.url("https", "/")},
      {"redirected there by a configured service", service.url("/redirect?to=" + other.url("http", "/x"))},
      {"redirected there over https", tls_service.url("/redirect?to=" + other.url("https", "/x"))},
      {"a configured service under another name", by_name},
      {"redirected to that name", service.url("/redirect?to=" + by_name)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    // The record also holds the requests of earlier cases, so each case counts from where it
    // starts.
    const auto before = service.requests().size();
    auto result = fetch(client, {.url = c.url});
    ASSERT_FALSE(result.ok()) << "status " << result->status;
    EXPECT_TRUE(result.error().starts_with("request refused: the server's address ")) << result.error();
    // The refusal has to come before the connect; for https this also means that no handshake is
    // begun.
    EXPECT_FALSE(other.was_connected()) << "the local port was connected to";
    // Only the hop to the configured service itself arrived there.
    EXPECT_LE(service.requests().size(), before + 1);
    // For the redirect to the localhost name the count rises by one, for /redirect itself. A
    // followed hop would add a second request, to /echo, and break both checks.
    EXPECT_TRUE(service.requests().size() == before || service.requests().back().target.starts_with("/redirect"));
  }

  // The configured services work as before, redirects among them too.
  for (const std::string& url :
       {service.url("/echo"), tls_service.url("/echo"), service.url("/redirect?to=" + tls_service.url("/echo"))}) {
    SCOPED_TRACE(url);
    // The third URL goes from the http service to the https one; every hop is judged by its own
    // origin, and both are listed.
    auto ok = fetch(client, {.url = url});
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok->status, 200);
  }
}

TEST_F(HttpClientTest, AProxyOnLoopbackIsStillUsed) {
  // A proxy the user runs on this machine (say, to reach a corporate
  // network): the connection goes to it, not to the service.
  TestServer proxy;
  ::setenv("http_proxy", proxy.url("").c_str(), 1);
  // An empty list is not the same as none: it allows no origin on a local address, while clients
  // built without the option, as in earlier tests, reach loopback freely. The proxy works here
  // only because the rule is not applied to the proxy's own address.
  HttpClient client(HttpClient::Options{.local_network_origins = std::vector<std::string>{}});
  // Names under .example are reserved and belong to no real host, so an answer can only come from
  // the proxy.
  auto result = fetch(client, {.url = "http://service.example/echo"});
  ::unsetenv("http_proxy");
  // Comes after the variable is unset again, because a failed ASSERT leaves the test and would
  // keep the proxy in place for later ones.
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_FALSE(proxy.requests().empty());
  // A proxy is sent the full URL as the request target, where a server addressed directly would
  // see only /echo.
  EXPECT_EQ(proxy.requests().back().target, "http://service.example/echo");
}

TEST_F(HttpClientTest, AProxyIsNotAWayToLocalAddresses) {
  // The proxy would make the connection itself: the target as written is
  // refused before anything is sent to the proxy.
  TestServer proxy;
  ::setenv("http_proxy", proxy.url("").c_str(), 1);
  HttpClient client(HttpClient::Options{.local_network_origins = std::vector<std::string>{}});
  for (const char* url : {"http://127.0.0.1:6379/x", "http://localhost:6379/", "http://Redis.LOCALHOST./",
                          "http://[::1]:6379/", "http://[::ffff:10.0.0.5]/", "http://10.0.0.5/admin",
                          "http://169.254.169.254/latest/meta-data", "http://2130706433:6379/"}) {
    auto result = fetch(client, {.url = url});
    // EXPECT with an if, not ASSERT: an early return would skip the unsetenv after the loop, and
    // the remaining spellings would go untested.
    EXPECT_FALSE(result.ok()) << url;
    if (!result.ok()) {
      EXPECT_NE(result.error().find("request refused"), std::string::npos) << url << ": " << result.error();
    }
  }
  ::unsetenv("http_proxy");
  EXPECT_TRUE(proxy.requests().empty());
}

}  // namespace
