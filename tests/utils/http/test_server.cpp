/*
 * Runs a real HTTP or HTTPS server on a loopback port, with paths that make it answer normally,
 * stall, trickle, cut a reply short or read slowly. One background thread runs the io_context, and
 * each accepted connection is a coroutine on it that reads a request, records it and answers,
 * until the client or the path ends the connection. The test's own thread reads the recorded
 * requests and sets canned replies under a mutex. Two futures report when a held request has
 * arrived and when its connection has closed.
 */
#include "test_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace vd::http::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
// Awaited operations return their error code as the first tuple element and do not throw, so a
// client that disconnects simply ends its coroutine.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// Header names compare without regard to case, as HTTP requires.
bool SeenRequest::has_header(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return beast::iequals(h.first, name); });
}

namespace {

// The number after "name=" in the target's query, or `fallback`.
std::size_t query_number(std::string_view target, std::string_view name, std::size_t fallback) {
  const auto query = target.find('?');
  if (query == std::string_view::npos) return fallback;
  // For "/drip?n=5&ms=10" and "ms", the pair "n=5" does not match, the rest becomes "ms=10", and
  // the result is 10.
  for (std::string_view rest = target.substr(query + 1); !rest.empty();) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    // The size test keeps the index in range, and the '=' test stops "n" from matching a longer
    // name such as "next=1".
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
      std::size_t value = fallback;
      // from_chars leaves value untouched when there are no digits or the number is too large, so
      // the fallback is returned then too.
      std::from_chars(pair.data() + name.size() + 1, pair.data() + pair.size(), value);
      return value;
    }
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
  }
  return fallback;
}

// A flat_buffer that keeps a copy of every byte read into it, so that a
// request can be recorded exactly as it came: the parser consumes from the
// front, and what it has consumed since the last take() is one request.
class RecordingBuffer {
 public:
  using const_buffers_type = beast::flat_buffer::const_buffers_type;
  using mutable_buffers_type = beast::flat_buffer::mutable_buffers_type;

  std::size_t size() const { return inner_.size(); }
  std::size_t max_size() const { return inner_.max_size(); }
  std::size_t capacity() const { return inner_.capacity(); }
  const_buffers_type data() const { return inner_.data(); }
  mutable_buffers_type prepare(std::size_t n) { return inner_.prepare(n); }
  void commit(std::size_t n) {
    // The size before the commit marks where the new bytes begin, so bytes still waiting in the
    // buffer are not recorded twice.
    const std::size_t before = inner_.size();
    inner_.commit(n);
    const auto readable = inner_.data();
    arrived_.append(static_cast<const char*>(readable.data()) + before, inner_.size() - before);
  }
  void consume(std::size_t n) {
    // A caller may ask to consume more than is there; the clamp keeps consumed_ in step with the
    // bytes really removed.
    n = std::min(n, inner_.size());
    inner_.consume(n);
    consumed_ += n;
  }

  // The bytes consumed since the last call.
  std::string take() {
    // Bytes of a following request stay behind. If 90 bytes arrive at once and the first request
    // takes 40, this returns those 40 and leaves 50 for the next call.
    std::string taken = arrived_.substr(0, consumed_);
    arrived_.erase(0, consumed_);
    consumed_ = 0;
    return taken;
  }

 private:
  beast::flat_buffer inner_;
  std::string arrived_;  // from the first byte not yet taken
  std::size_t consumed_ = 0;
};

struct CannedReply {
  unsigned status;
  std::string body;
  std::string content_type;
};

}  // namespace

std::string byte_pattern(std::size_t size) {
  std::string out(size, '\0');
  // The i / 251 term breaks the 256-byte cycle of i * 31: byte 0 is 0 and byte 256 is 1. Data
  // shifted or repeated by 256 bytes therefore does not compare equal.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 31 + i / 251) & 0xff);
  return out;
}

struct TestServer::Impl {
  // Declared first so that it is destroyed after the acceptor and the timer, which are built on
  // it.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::shared_ptr<asio::ssl::context> tls;
  unsigned short port = 0;

  // Guards seen and replies, which the test's thread and the io thread share. Mutable because
  // const methods lock it as well.
  mutable std::mutex mutex;
  std::vector<SeenRequest> seen;
  std::map<std::string, CannedReply> replies;

  std::promise<void> arrived, closed;
  std::size_t barrier_size = 0;
  std::size_t barrier_count = 0;  // io thread only
  // With an expiry at the end of time this timer does not fire by itself; cancelling it is what
  // wakes its waiters.
  asio::steady_timer barrier_open{io, asio::steady_timer::time_point::max()};
  std::thread thread;

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kNoThrow);
      if (ec) co_return;
      if (tls) {
        // Each connection runs detached, so a stalled one does not keep the next from being
        // accepted.
        asio::co_spawn(io, serve_tls(std::move(socket)), asio::detached);
      } else {
        asio::co_spawn(io, serve(beast::tcp_stream(std::move(socket))), asio::detached);
      }
    }
  }

  asio::awaitable<void> serve_tls(tcp::socket socket) {
    beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *tls);
    auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kNoThrow);
    // A client that rejects the certificate ends up here, with no request recorded.
    if (ec) co_return;
    co_await serve(std::move(stream));
  }

  template <typename Stream>
  asio::awaitable<void> serve(Stream stream) {
    // The buffer outlives the single request, because one read may already bring in part of the
    // next. The parser below is made anew each time, as it handles one message.
    RecordingBuffer buffer;
    for (;;) {
      bhttp::request_parser<bhttp::string_body> parser;
      // Beast's default limit for request bodies is far lower and would reject the larger uploads.
      parser.body_limit(64 * 1024 * 1024);
      // The header is read on its own, so that /slow-read can take over before the body is pulled
      // in.
      auto [head_error, head_size] = co_await bhttp::async_read_header(stream, buffer, parser, kNoThrow);
      if (head_error) co_return;
      if (parser.get().target() == "/slow-read") {
        co_await read_body_slowly(stream, buffer, parser.content_length().value_or(0));
        co_return;
      }
      auto [ec, n] = co_await bhttp::async_read(stream, buffer, parser, kNoThrow);
      if (ec) co_return;
      auto request = parser.release();
      // Recording comes before the answer, so a client that has its response can rely on
      // requests() containing this request. /slow-read branches off earlier and is not recorded.
      record(request, buffer.take());

      const std::string target(request.target());
      if (target == "/hold") {
        // A promise takes one value, so a server can handle one /hold request in its lifetime.
        arrived.set_value();
        co_await wait_for_close(stream);
        closed.set_value();
        co_return;
      }
      if (target.starts_with("/cut/")) {
        // A head announcing far more body than follows, then the connection closes.
        const std::string head = "HTTP/1.1 " + target.substr(5) + " Failed\r\nContent-Type: text/plain\r\n" +
                                 "Content-Length: 100000\r\n\r\n";
        // The joined string is a temporary, but it lives until the whole co_await expression ends
        // and so outlasts the write.
        co_await asio::async_write(stream, asio::buffer(head + std::string(1000, 'e')), kNoThrow);
        co_return;
      }
      if (target.starts_with("/drip")) {
        co_await drip(stream, target);
        co_return;
      }
      if (target.starts_with("/barrier")) {
        // With a barrier_size of 3, two requests wait and the third cancels the timer, which
        // releases them, and goes on itself. Later requests pass straight through. A waiting
        // request occupies its connection, so the requests must come over separate connections.
        if (++barrier_count >= barrier_size)
          barrier_open.cancel();
        else
          co_await barrier_open.async_wait(kNoThrow);
      }

      bhttp::response<bhttp::string_body> response{bhttp::status::ok, request.version()};
      respond(request, target, response);
      response.keep_alive(request.keep_alive());
      // Sets Content-Length from the body, so it has to follow respond().
      response.prepare_payload();
      auto [write_error, written] = co_await bhttp::async_write(stream, response, kNoThrow);
      if (write_error || !request.keep_alive()) co_return;
    }
  }

  template <typename Stream>
  static asio::awaitable<void> wait_for_close(Stream& stream) {
    char byte;
    for (;;) {
      // Whatever arrives is discarded; the end of the stream is reported as an error, which ends
      // the loop.
      auto [read_error, got] = co_await stream.async_read_some(asio::buffer(&byte, 1), kNoThrow);
      if (read_error) co_return;
    }
  }

  // /drip?n=N&ms=M[&stop=K]: announces N bytes of byte_pattern() and sends
  // them one at a time, M ms apart; with `stop`, falls silent after K bytes
  // and waits for the client to give up.
  template <typename Stream>
  asio::awaitable<void> drip(Stream& stream, std::string_view target) {
    const std::size_t size = query_number(target, "n", 0);
    const auto gap = std::chrono::milliseconds(query_number(target, "ms", 0));
    // Without "stop" the whole body is sent. "/drip?n=5&ms=10&stop=2" announces 5 bytes, sends 2
    // and then waits.
    const std::size_t stop = query_number(target, "stop", size);
    const std::string body = byte_pattern(size);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
    auto [head_error, head_written] = co_await asio::async_write(stream, asio::buffer(head), kNoThrow);
    if (head_error) co_return;
    for (std::size_t i = 0; i < stop; ++i) {
      asio::steady_timer pause(io, gap);
      co_await pause.async_wait(kNoThrow);
      auto [error, written] = co_await asio::async_write(stream, asio::buffer(&body[i], 1), kNoThrow);
      if (error) co_return;
    }
    if (stop < size) co_await wait_for_close(stream);
  }

  // /slow-read: takes the first 4 MiB of the request body in small bites
  // with pauses between, so the client's upload crawls, and the rest at once,
  // so what the client's socket buffer still holds then drains quickly.
  // Answers with the byte count.
  template <typename Stream>
  asio::awaitable<void> read_body_slowly(Stream& stream, RecordingBuffer& buffer, std::uint64_t size) {
    constexpr std::uint64_t kSlowPart = 4 * 1024 * 1024;
    // Part of the body may have come in with the header; it sits in the buffer and has to be
    // counted before reading from the stream.
    std::uint64_t got = std::min<std::uint64_t>(buffer.size(), size);
    buffer.consume(got);
    std::vector<char> bite(64 * 1024);
    while (got < size) {
      // At best 64 KiB arrive per read, so the first 4 MiB take at least 64 reads and 640 ms of
      // pauses.
      if (got < kSlowPart) {
        asio::steady_timer pause(io, std::chrono::milliseconds(10));
        co_await pause.async_wait(kNoThrow);
      }
      // Capped at what is left, so got cannot pass size and the loop ends exactly at the end of
      // the body.
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(bite.size(), size - got));
      auto [error, n] = co_await stream.async_read_some(asio::buffer(bite.data(), want), kNoThrow);
      if (error) co_return;
      got += n;
    }
    const std::string count = std::to_string(got);
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(count.size()) + "\r\n\r\n" + count;
    co_await asio::async_write(stream, asio::buffer(reply), kNoThrow);
  }

  void record(const bhttp::request<bhttp::string_body>& request, std::string raw) {
    SeenRequest s{
        std::string(request.method_string()), std::string(request.target()), {}, request.body(), std::move(raw)};
    // Repeated headers stay separate entries, in the order they came.
    for (const auto& field : request) s.headers.emplace_back(field.name_string(), field.value());
    std::lock_guard lock(mutex);
    seen.push_back(std::move(s));
  }

  // The answer set by reply() for the longest prefix of `target`.
  std::optional<CannedReply> canned(const std::string& target) const {
    // The answer is returned as a copy, so it stays valid if reply() replaces the entry after the
    // lock is released.
    std::lock_guard lock(mutex);
    std::optional<CannedReply> found;
    std::size_t longest = 0;
    // With "/a" and "/a/b" set, "/a/b/c" gets the answer for "/a/b". The !found test lets an empty
    // prefix match as well, since its length does not exceed 0.
    for (const auto& [prefix, answer] : replies)
      if (target.starts_with(prefix) && (!found || prefix.size() > longest)) {
        found = answer;
        longest = prefix.size();
      }
    return found;
  }

  void respond(const bhttp::request<bhttp::string_body>& request, const std::string& target,
               bhttp::response<bhttp::string_body>& response) const {
    // Canned answers come first and so override the built-in paths below. The paths that serve()
    // handles itself, such as /hold and /drip, do not get here.
    if (auto answer = canned(target)) {
      response.result(answer->status);
      response.set(bhttp::field::content_type, answer->content_type);
      response.body() = std::move(answer->body);
    } else if (target == "/echo") {
      response.set("X-Method", request.method_string());
      for (const auto& field : request)
        if (field.name_string().starts_with("X-"))
          response.set("X-Echo-" + std::string(field.name_string()), field.value());
      response.body() = request.body();
    } else if (target == "/status/404") {
      response.result(bhttp::status::not_found);
      response.body() = "not here";
    } else if (target.starts_with("/redirect?to=")) {
      response.result(bhttp::status::found);
      // 13 is the length of "/redirect?to="; the rest is used as the location unchanged, without
      // percent-decoding.
      response.set(bhttp::field::location, target.substr(13));
    } else if (target.starts_with("/redirect-file")) {
      response.result(bhttp::status::found);
      response.set(bhttp::field::location, "file:///etc/hostname");
    } else if (target.starts_with("/bytes/")) {
      response.body() = byte_pattern(std::stoul(target.substr(7)));
    } else if (target.starts_with("/barrier")) {
      // "/barrier?7" answers "7", so a client can match answers to requests. Without a '?', npos +
      // 1 wraps to 0 and the whole target comes back.
      response.body() = target.substr(target.find('?') + 1);
    } else {
      response.result(bhttp::status::not_found);
    }
  }
};

TestServer::TestServer(std::shared_ptr<asio::ssl::context> tls, std::size_t barrier_size)
    : impl_(std::make_unique<Impl>()) {
  impl_->tls = std::move(tls);
  impl_->barrier_size = barrier_size;
  // The futures are taken before the thread starts, and are shared so that several waiters can use
  // them.
  hold_arrived = impl_->arrived.get_future().share();
  hold_closed = impl_->closed.get_future().share();
  // Port 0 lets the system pick a free port, which is read back after binding.
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  // A small receive buffer, so that a server reading slowly holds the
  // client's upload back (the kernel would otherwise take megabytes at once).
  impl_->acceptor.set_option(asio::socket_base::receive_buffer_size(64 * 1024));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  // The accept loop is queued before the thread starts, because run() returns at once when it has
  // no work.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

TestServer::~TestServer() {
  // stop() ends run() without waiting for open connections, so a held or dripping request does not
  // block the destructor. The join must come before impl_ is freed, as the thread still uses it.
  impl_->io.stop();
  impl_->thread.join();
}

std::string TestServer::url(const std::string& path) const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port) + path;
}

std::vector<SeenRequest> TestServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  // Returns a copy, which later requests do not change.
  return impl_->seen;
}

void TestServer::reply(std::string prefix, unsigned status, std::string body, std::string content_type) {
  std::lock_guard lock(impl_->mutex);
  // Setting the same prefix again replaces its answer, also while the server is running.
  impl_->replies[std::move(prefix)] = {status, std::move(body), std::move(content_type)};
}

}  // namespace vd::http::test
