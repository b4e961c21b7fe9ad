#include "revit/websocket_server/server.hpp"

#include "revit/dispatch.hpp"
#include "revit/registry.hpp"
#include "telemetry/log.hpp"
#include "utils/async_mutex.hpp"
#include "utils/console.hpp"
#include "utils/net/close_on_exec.hpp"
#include "utils/uuid.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <exception>
#include <list>
#include <thread>
#include <vector>

namespace vd::revit {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kRoute = "/ws";

// "Unknown" unless every byte is visible ASCII or a tab.
std::string read_revit_header(const http::request<http::empty_body>& request, std::string_view name) {
  auto it = request.find(name);  // the first of repeated headers
  if (it == request.end()) return "Unknown";
  const std::string_view value = it->value();
  for (unsigned char c : value)
    if (c != '\t' && (c < 32 || c > 126)) return "Unknown";
  return std::string(value);
}

// One add-in connection. The session reads; senders write through
// send_text. Both run on the connection's strand (the socket's executor).
class Connection : public AddinSender, public std::enable_shared_from_this<Connection> {
 public:
  Connection(beast::tcp_stream stream, std::chrono::milliseconds write_limit)
      : ws_(std::move(stream)), write_limit_(write_limit) {}

  asio::awaitable<Result<void>> send_text(std::string frame) override {
    auto strand = ws_.get_executor();
    auto write = write_frame(shared_from_this(), std::move(frame));
    auto on_strand = asio::co_spawn(strand, std::move(write), asio::use_awaitable);
    co_return co_await std::move(on_strand);
  }

  // Ends the connection at once; the session then runs its disconnection.
  void close_now() {
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  websocket::stream<beast::tcp_stream> ws_;

 private:
  static asio::awaitable<Result<void>> write_frame(std::shared_ptr<Connection> self, std::string frame) {
    auto turn = co_await self->writing_.async_lock();
    // An add-in that stops reading fills the socket's buffers and the write
    // never completes: past the limit the connection is given up.
    auto finished = std::make_shared<bool>(false);
    asio::steady_timer limit(self->ws_.get_executor(), self->write_limit_);
    limit.async_wait([weak = std::weak_ptr<Connection>(self), finished](error_code ec) {
      if (ec || *finished) return;  // a write that completed as the limit ran out keeps its connection
      if (auto connection = weak.lock()) connection->close_now();
    });
    self->ws_.text(true);
    auto [ec, written] = co_await self->ws_.async_write(asio::buffer(frame), kAwait);
    *finished = true;
    limit.cancel();
    if (ec) co_return err(ec.message());
    co_return Result<void>{};
  }

  AsyncMutex writing_;
  std::chrono::milliseconds write_limit_;
};

}  // namespace

struct WebSocketServer::Impl : std::enable_shared_from_this<WebSocketServer::Impl> {
  Impl(AppHandle a, ServerOptions o) : app(std::move(a)), options(std::move(o)), acceptor(asio::make_strand(io)) {}

  AppHandle app;
  ServerOptions options;
  asio::io_context io;
  tcp::acceptor acceptor;
  std::mutex mutex;
  std::condition_variable finished;
  bool running = false;
  bool stopped = false;
  int live_sessions = 0;  // under `mutex`
  // Live connections, so stop() can end them.
  std::list<std::weak_ptr<Connection>> connections;

  asio::awaitable<void> accept_loop() {
    auto self = shared_from_this();
    for (;;) {
      // Named first: g++ 12 destroys an owning temporary inside co_await twice.
      const asio::any_io_executor strand = asio::make_strand(io);
      auto [ec, socket] = co_await net::accept(acceptor, strand);
      if (!acceptor.is_open()) co_return;
      if (ec) {
        // Out of descriptors, say: wait a little instead of spinning.
        asio::steady_timer pause(io, std::chrono::milliseconds(100));
        co_await pause.async_wait(kAwait);
        continue;
      }
      auto executor = socket.get_executor();
      asio::co_spawn(executor, session(self, std::move(socket)), asio::detached);
    }
  }

  // Answers a request that is not an upgrade to "/ws", then closes.
  static asio::awaitable<void> refuse(beast::tcp_stream& stream, const http::request<http::empty_body>& request,
                                      http::status status) {
    http::response<http::string_body> response{status, request.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    if (status == http::status::method_not_allowed) response.set(http::field::allow, "GET");
    response.body() = std::string(http::obsolete_reason(status));
    response.keep_alive(false);
    response.prepare_payload();
    co_await http::async_write(stream, response, kAwait);
    error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  // Counts a session while it lives; the last one to end after stop() ends
  // the server's run.
  struct SessionCount {
    std::shared_ptr<Impl> self;
    explicit SessionCount(std::shared_ptr<Impl> s) : self(std::move(s)) {
      std::lock_guard lock(self->mutex);
      ++self->live_sessions;
    }
    ~SessionCount() {
      std::lock_guard lock(self->mutex);
      if (--self->live_sessions == 0 && self->stopped) self->io.stop();
    }
  };

  static asio::awaitable<void> session(std::shared_ptr<Impl> self, tcp::socket socket) {
    SessionCount counted(self);
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    http::request_parser<http::empty_body> parser;
    stream.expires_after(self->options.request_limit);
    auto [read_error, read] = co_await http::async_read(stream, buffer, parser, kAwait);
    if (read_error) co_return;
    const auto& request = parser.get();
    const std::string_view target = request.target();
    if (target.substr(0, target.find('?')) != kRoute)
      co_return co_await refuse(stream, request, http::status::not_found);
    if (request.method() != http::verb::get)
      co_return co_await refuse(stream, request, http::status::method_not_allowed);
    if (!websocket::is_upgrade(request)) co_return co_await refuse(stream, request, http::status::bad_request);
    if (request.find(http::field::origin) != request.end())
      co_return co_await refuse(stream, request, http::status::forbidden);
    stream.expires_never();

    auto connection = std::make_shared<Connection>(std::move(stream), self->options.write_limit);
    auto& ws = connection->ws_;
    ws.read_message_max(self->options.max_message_bytes);
    // Every message to an add-in goes out as one frame, as add-ins read them.
    ws.auto_fragment(false);
    // The upgrade answer and a closing handshake are bounded; an idle add-in
    // is not (it may have nothing to say for hours).
    websocket::stream_base::timeout limits{};
    limits.handshake_timeout = self->options.request_limit;
    limits.idle_timeout = websocket::stream_base::none();
    limits.keep_alive_pings = false;
    ws.set_option(limits);
    // Pings, pongs and closes are the connection's own: Beast answers them,
    // and what they carry is never an add-in message (no control callback).
    // The request has been read already; the upgrade answers it.
    auto [accept_error] = co_await ws.async_accept(request, kAwait);
    if (accept_error) co_return;
    {
      std::lock_guard lock(self->mutex);
      if (self->stopped) co_return;
      std::erase_if(self->connections, [](const auto& weak) { return weak.expired(); });
      self->connections.push_back(connection);
    }
    co_await serve_connection(self, connection, request);
  }

  static asio::awaitable<void> serve_connection(std::shared_ptr<Impl> self, std::shared_ptr<Connection> connection,
                                                const http::request<http::empty_body>& request) {
    App& app = *self->app;
    console::out("new websocket connection");
    const std::string instance_id = new_uuid_v4();
    AddinHeaders headers{read_revit_header(request, "x-revit-version"),
                         read_revit_header(request, "x-revit-version-build"),
                         read_revit_header(request, "x-revit-language")};
    co_await on_revit_connected(app, instance_id, std::move(headers), connection);

    try {
      for (;;) {
        beast::flat_buffer frame;
        auto [ec, size] = co_await connection->ws_.async_read(frame, kAwait);
        // A close completed, the connection broke, or the add-in broke the
        // protocol (an oversize message included).
        if (ec) break;
        AddinMessage message{connection->ws_.got_text() ? AddinMessage::Kind::text : AddinMessage::Kind::binary,
                             beast::buffers_to_string(frame.data())};
        frame.clear();
        co_await process(app, message, instance_id);
      }
    } catch (const std::exception& e) {
      // Out of memory for a huge message, say: the connection ends, and its
      // record must not stay listed.
      console::err(std::string("add-in connection failed: ") + e.what());
      connection->close_now();
    }

    auto listed = co_await on_revit_disconnected(app, instance_id);
    if (!listed) console::out("Failed to emit document state: " + listed.error());
    console::out("Client disconnected");
  }

  static asio::awaitable<void> process(App& app, const AddinMessage& message, const std::string& instance_id) {
    auto handled = co_await handle_revit_message(message, app, instance_id);
    if (handled) co_return;
    const std::string text = "Failed to process message: " + handled.error();
    log::error({{"message", text}, {"endpoint", "websocket_request"}});
    console::out(text);
  }
};

WebSocketServer::WebSocketServer(AppHandle app, ServerOptions options)
    : impl_(std::make_shared<Impl>(std::move(app), options)), options_(std::move(options)) {}

WebSocketServer::~WebSocketServer() { stop(); }

Result<tcp::endpoint> WebSocketServer::bind() {
  auto& acceptor = impl_->acceptor;
  error_code ec = net::open_listening(acceptor, options_.address, true);
  if (ec) return err(ec.message());
  auto bound = acceptor.local_endpoint(ec);
  if (ec) return err(ec.message());
  return bound;
}

void WebSocketServer::run(unsigned extra_threads) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopped) return;
    impl_->running = true;
  }
  auto impl = impl_;
  // However run() ends, stop() stops waiting for it.
  struct Finished {
    std::shared_ptr<Impl> impl;
    ~Finished() {
      std::lock_guard lock(impl->mutex);
      impl->running = false;
      impl->finished.notify_all();
    }
  } finished{impl};
  asio::co_spawn(impl->acceptor.get_executor(), impl->accept_loop(), asio::detached);
  auto serve = [impl] {
    try {
      impl->io.run();
    } catch (const std::exception& e) {
      console::err(e.what());
      impl->io.stop();
    }
  };
  std::vector<std::thread> threads;
  try {
    for (unsigned i = 0; i < extra_threads; ++i) threads.emplace_back(serve);
  } catch (const std::exception&) {
    console::err("Failed building the Runtime");
    impl->io.stop();
  }
  serve();
  for (auto& t : threads) t.join();
}

void WebSocketServer::stop() {
  auto impl = impl_;
  std::unique_lock lock(impl->mutex);
  if (!impl->stopped) {
    impl->stopped = true;
    asio::post(impl->acceptor.get_executor(), [impl] {
      error_code ignored;
      impl->acceptor.close(ignored);
      std::lock_guard inner(impl->mutex);
      for (auto& weak : impl->connections)
        if (auto c = weak.lock()) asio::post(c->ws_.get_executor(), [c] { c->close_now(); });
      impl->connections.clear();
      if (impl->live_sessions == 0) impl->io.stop();
    });
    // A connection that has not finished its upgrade request holds on until
    // its own limit; do not wait for it.
    auto grace = std::make_shared<asio::steady_timer>(impl->io, std::chrono::seconds(1));
    grace->async_wait([weak = std::weak_ptr<Impl>(impl), grace](error_code) {
      if (auto alive = weak.lock()) alive->io.stop();
    });
  }
  impl->finished.wait(lock, [&] { return !impl->running; });
}

void run_websocket_server(std::shared_ptr<WebSocketServer> server) {
  auto bound = server->bind();
  if (!bound) {
    const auto& address = server->options().address;
    console::err("error binding to " + address.address().to_string() + ":" + std::to_string(address.port()) + ": " +
                 bound.error());
    return;
  }
  try {
    server->run();
  } catch (const std::exception& e) {
    console::err(e.what());
  }
}

}  // namespace vd::revit
