/*
 * Runs an HTTP or HTTPS server on a free loopback port for client tests and keeps the requests it
 * could read. One background thread runs an accept loop and a coroutine per connection, which
 * shakes hands if TLS is on, then reads, records and answers requests in turn until the peer or an
 * error ends it. The answer depends on the target; "/hold" gets none and "/barrier" waits for a
 * number of requests. The constructor finishes its setup before the thread starts, so afterwards
 * the list of seen requests is what needs the mutex.
 */
#include "test_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <mutex>
#include <thread>

namespace vd::http::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
// Errors come back as the first value of the awaited tuple, so a dropped connection ends its
// coroutine with co_return and not with an exception.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

bool SeenRequest::has_header(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return beast::iequals(h.first, name); });
}

std::string byte_pattern(std::size_t size) {
  std::string out(size, '\0');
  // The second term breaks the period of 256: byte 0 is 0 and byte 256 is (7936 + 1) & 0xff = 1,
  // so data shifted by 256 shows up.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 31 + i / 251) & 0xff);
  return out;
}

struct TestServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::shared_ptr<asio::ssl::context> tls;
  unsigned short port = 0;

  mutable std::mutex mutex;
  std::vector<SeenRequest> seen;

  // Each can be set once, so one server takes one "/hold" request.
  std::promise<void> arrived, closed;
  std::size_t barrier_size = 0;
  std::size_t barrier_count = 0;  // io thread only
  // Does not expire by itself; cancel() is what wakes the waiters.
  asio::steady_timer barrier_open{io, asio::steady_timer::time_point::max()};
  std::thread thread;

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kNoThrow);
      if (ec) co_return;
      if (tls) {
        asio::co_spawn(io, serve_tls(std::move(socket)), asio::detached);
      } else {
        asio::co_spawn(io, serve(beast::tcp_stream(std::move(socket))), asio::detached);
      }
    }
  }

  asio::awaitable<void> serve_tls(tcp::socket socket) {
    beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *tls);
    auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kNoThrow);
    if (ec) co_return;
    co_await serve(std::move(stream));
  }

  template <typename Stream>
  asio::awaitable<void> serve(Stream stream) {
    // Kept across requests: bytes of the next request that were read early stay in it.
    beast::flat_buffer buffer;
    for (;;) {
      bhttp::request_parser<bhttp::string_body> parser;
      parser.body_limit(64 * 1024 * 1024);
      auto [ec, n] = co_await bhttp::async_read(stream, buffer, parser, kNoThrow);
      if (ec) co_return;
      auto request = parser.release();
      record(request);

      const std::string target(request.target());
      if (target == "/hold") {
        arrived.set_value();
        char byte;
        // Reading until an error is how the client's leaving is noticed.
        for (;;) {
          auto [read_error, got] = co_await stream.async_read_some(asio::buffer(&byte, 1), kNoThrow);
          if (read_error) break;
        }
        closed.set_value();
        co_return;
      }
      if (target.starts_with("/barrier")) {
        // With a size of 3 the first two requests wait and the third wakes them; later ones pass
        // at once.
        if (++barrier_count >= barrier_size) barrier_open.cancel();
        else co_await barrier_open.async_wait(kNoThrow);
      }

      bhttp::response<bhttp::string_body> response{bhttp::status::ok, request.version()};
      respond(request, target, response);
      response.keep_alive(request.keep_alive());
      // Sets the length from the body, so it comes after respond().
      response.prepare_payload();
      auto [write_error, written] = co_await bhttp::async_write(stream, response, kNoThrow);
      if (write_error || !request.keep_alive()) co_return;
    }
  }

  void record(const bhttp::request<bhttp::string_body>& request) {
    SeenRequest s{std::string(request.method_string()), std::string(request.target()), {}, request.body()};
    for (const auto& field : request) s.headers.emplace_back(field.name_string(), field.value());
    std::lock_guard lock(mutex);
    seen.push_back(std::move(s));
  }

  static void respond(const bhttp::request<bhttp::string_body>& request, const std::string& target,
                      bhttp::response<bhttp::string_body>& response) {
    if (target == "/echo") {
      response.set("X-Method", request.method_string());
      // "X-A: 1" returns as "X-Echo-X-A: 1"; the prefix is matched by case.
      for (const auto& field : request)
        if (field.name_string().starts_with("X-"))
          response.set("X-Echo-" + std::string(field.name_string()), field.value());
      response.body() = request.body();
    } else if (target == "/status/404") {
      response.result(bhttp::status::not_found);
      response.body() = "not here";
    } else if (target.starts_with("/redirect?to=")) {
      response.result(bhttp::status::found);
      response.set(bhttp::field::location, target.substr(13));
    } else if (target.starts_with("/redirect-file")) {
      response.result(bhttp::status::found);
      response.set(bhttp::field::location, "file:///etc/hostname");
    } else if (target.starts_with("/bytes/")) {
      response.body() = byte_pattern(std::stoul(target.substr(7)));
    } else if (target.starts_with("/barrier")) {
      // "/barrier?a" answers "a"; without a '?' npos + 1 is 0 and the whole target comes back.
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
  hold_arrived = impl_->arrived.get_future().share();
  hold_closed = impl_->closed.get_future().share();
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  // Spawned before run(), which would return at once without work.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

TestServer::~TestServer() {
  // Pending coroutines are not finished. The join must come before impl_ goes, since the thread
  // uses it.
  impl_->io.stop();
  impl_->thread.join();
}

std::string TestServer::url(const std::string& path) const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port) + path;
}

std::vector<SeenRequest> TestServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

}  // namespace vd::http::test
