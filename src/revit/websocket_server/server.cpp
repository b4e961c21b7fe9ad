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

#include <algorithm>
#include <deque>
#include <exception>
#include <optional>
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
// The first read of a message: small messages (most of them) need no more.
constexpr std::size_t kFirstRead = 16 * 1024;
// Bytes read from the socket at a time into a message's room, so the pages
// of a large frame's room are touched as its bytes arrive, not before.
constexpr std::size_t kReadPiece = 1024 * 1024;
// How often a message waiting for room looks again: short against the time
// a message of megabytes takes to be handled.
constexpr auto kBudgetPoll = std::chrono::milliseconds(10);

// "Unknown" unless every byte is visible ASCII or a tab.
std::string read_revit_header(const http::request<http::empty_body>& request, std::string_view name) {
  auto it = request.find(name);  // the first of repeated headers
  if (it == request.end()) return "Unknown";
  const std::string_view value = it->value();
  for (unsigned char c : value)
    if (c != '\t' && (c < 32 || c > 126)) return "Unknown";
  return std::string(value);
}

// The bytes of add-in messages the server holds, against its bound. What a
// connection holds is its own up to its share; beyond that it is drawn from
// the room every connection shares. A connection that holds none of that
// room waits in line for it (first come, first served, so a large message
// is not passed over for ever by smaller ones); one that holds some and
// needs more than is free is refused, as is any need beyond the whole room:
// waiting while holding room could leave every holder waiting on the others.
class MessageBudget {
 public:
  enum class Answer { granted, wait, refused };
  struct Holding {
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> ticket;  // its place in line, while it waits
  };

  MessageBudget(std::uint64_t share, std::uint64_t shared) : share_(share), shared_(shared) {}

  // Makes `holding` hold `to` bytes; less is always granted.
  Answer resize(Holding& holding, std::uint64_t to) {
    std::lock_guard lock(mutex_);
    const std::uint64_t before = beyond_share(holding.bytes), after = beyond_share(to);
    if (after <= before) return apply(holding, to);
    if (after > shared_) return refuse(holding);
    const bool fits = shared_used_ - before + after <= shared_;
    if (before > 0) return fits ? apply(holding, to) : refuse(holding);
    if (!holding.ticket) {
      if (line_.empty() && fits) return apply(holding, to);
      holding.ticket = next_ticket_++;
      line_.push_back(*holding.ticket);
      return Answer::wait;
    }
    if (line_.front() != *holding.ticket || !fits) return Answer::wait;
    line_.pop_front();
    holding.ticket.reset();
    return apply(holding, to);
  }

  // Gives up a place in line (the connection is ending).
  void leave_line(Holding& holding) {
    std::lock_guard lock(mutex_);
    leave(holding);
  }

  // What each holder has before it draws on the shared room.
  std::uint64_t share() const { return share_; }

  std::uint64_t held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }
  std::uint64_t peak() const {
    std::lock_guard lock(mutex_);
    return peak_;
  }

 private:
  std::uint64_t beyond_share(std::uint64_t bytes) const { return bytes > share_ ? bytes - share_ : 0; }
  Answer apply(Holding& holding, std::uint64_t to) {
    shared_used_ = shared_used_ - beyond_share(holding.bytes) + beyond_share(to);
    held_ = held_ - holding.bytes + to;
    peak_ = std::max(peak_, held_);
    holding.bytes = to;
    return Answer::granted;
  }
  Answer refuse(Holding& holding) {
    leave(holding);
    return Answer::refused;
  }
  void leave(Holding& holding) {
    if (!holding.ticket) return;
    std::erase(line_, *holding.ticket);
    holding.ticket.reset();
  }

  const std::uint64_t share_, shared_;
  mutable std::mutex mutex_;
  std::uint64_t shared_used_ = 0, held_ = 0, peak_ = 0, next_ticket_ = 0;
  std::deque<std::uint64_t> line_;
};

// A connection that is still sending its upgrade request; `done` (on the
// connection's strand) once the request is read, after which the stream
// belongs to the session alone.
struct PendingUpgrade {
  explicit PendingUpgrade(tcp::socket socket) : stream(std::move(socket)) {}
  beast::tcp_stream stream;
  bool done = false;
};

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
  Impl(AppHandle a, ServerOptions o)
      : app(std::move(a)),
        options(std::move(o)),
        acceptor(asio::make_strand(io)),
        budget(std::max<std::uint64_t>(options.message_share_bytes, kFirstRead), options.shared_message_bytes) {}

  AppHandle app;
  ServerOptions options;
  asio::io_context io;
  tcp::acceptor acceptor;
  MessageBudget budget;
  mutable std::mutex mutex;
  std::condition_variable finished;
  bool running = false;
  bool stopped = false;
  int live_sessions = 0;  // under `mutex`
  // Live connections, so stop() can end them.
  std::list<std::weak_ptr<Connection>> connections;
  // Connections still sending their upgrade request, oldest first, and the
  // connections past it (answered, upgraded or being refused); under `mutex`.
  std::list<std::shared_ptr<PendingUpgrade>> pending;
  std::size_t open = 0;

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
      auto upgrade = std::make_shared<PendingUpgrade>(std::move(socket));
      {
        std::lock_guard lock(mutex);
        if (pending.size() >= std::max<std::size_t>(options.max_pending_upgrades, 1)) {
          close_pending(pending.front());
          pending.pop_front();
        }
        pending.push_back(upgrade);
      }
      asio::co_spawn(executor, session(self, std::move(upgrade)), asio::detached);
    }
  }

  // Closes a connection that has not finished its upgrade request (unless
  // it has, by the time its strand runs this). Called under `mutex` while
  // the connection is listed, so its session has not yet taken the stream.
  static void close_pending(const std::shared_ptr<PendingUpgrade>& upgrade) {
    asio::post(upgrade->stream.get_executor(), [upgrade] {
      if (!upgrade->done) upgrade->stream.close();
    });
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

  // A connection's slot among the open ones, from its upgrade request on.
  struct OpenSlot {
    std::shared_ptr<Impl> self;
    bool taken = false;
    bool take() {
      std::lock_guard lock(self->mutex);
      if (self->open >= self->options.max_connections) return false;
      ++self->open;
      return taken = true;
    }
    ~OpenSlot() {
      if (!taken) return;
      std::lock_guard lock(self->mutex);
      --self->open;
    }
  };

  static asio::awaitable<void> session(std::shared_ptr<Impl> self, std::shared_ptr<PendingUpgrade> upgrade) {
    SessionCount counted(self);
    beast::flat_buffer buffer;
    http::request_parser<http::empty_body> parser;
    upgrade->stream.expires_after(self->options.upgrade_limit);
    auto [read_error, read] = co_await http::async_read(upgrade->stream, buffer, parser, kAwait);
    {
      std::lock_guard lock(self->mutex);
      upgrade->done = true;
      self->pending.remove(upgrade);
    }
    beast::tcp_stream stream(std::move(upgrade->stream));
    upgrade.reset();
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
    OpenSlot slot{self};
    if (!slot.take()) co_return co_await refuse(stream, request, http::status::service_unavailable);
    stream.expires_never();

    auto connection = std::make_shared<Connection>(std::move(stream), self->options.write_limit);
    auto& ws = connection->ws_;
    ws.read_message_max(self->options.max_message_bytes);
    // Every message to an add-in goes out as one frame, as add-ins read them.
    ws.auto_fragment(false);
    // The upgrade answer and a closing handshake are bounded; an idle add-in
    // is not (it may have nothing to say for hours).
    websocket::stream_base::timeout limits{};
    limits.handshake_timeout = self->options.upgrade_limit;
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

  // The bytes a connection holds for its message, given back however the
  // message ends.
  struct Held {
    MessageBudget& budget;
    MessageBudget::Holding holding;
    ~Held() { release(); }
    void release() {
      budget.leave_line(holding);
      budget.resize(holding, 0);
    }
  };

  static asio::awaitable<void> serve_connection(std::shared_ptr<Impl> self, std::shared_ptr<Connection> connection,
                                                const http::request<http::empty_body>& request) {
    App& app = *self->app;
    console::out("new websocket connection");
    const std::string instance_id = new_uuid_v4();
    AddinHeaders headers{read_revit_header(request, "x-revit-version"),
                         read_revit_header(request, "x-revit-version-build"),
                         read_revit_header(request, "x-revit-language")};
    co_await on_revit_connected(app, instance_id, std::move(headers), connection);

    Held held{self->budget, {}};
    try {
      for (;;) {
        {
          AddinMessage message;
          // A close completed, the connection broke, the add-in broke the
          // protocol (an oversize message included), or its message did not
          // fit the server's room.
          if (!co_await read_message(self, connection, held.holding, message.data)) break;
          message.kind = connection->ws_.got_text() ? AddinMessage::Kind::text : AddinMessage::Kind::binary;
          co_await process(app, message, instance_id);
        }
        held.release();
      }
    } catch (const std::exception& e) {
      // Out of memory for a huge message, say: the connection ends, and its
      // record must not stay listed.
      console::err(std::string("add-in connection failed: ") + e.what());
      connection->close_now();
    }
    held.release();

    auto listed = co_await on_revit_disconnected(app, instance_id);
    if (!listed) console::out("Failed to emit document state: " + listed.error());
    console::out("Client disconnected");
  }

  // Reads one message into `text`. Room for its bytes is charged to the
  // budget before it is allocated: once a frame's header has been read, the
  // rest of the frame at once, so a large frame waits for room (or is
  // refused) before its bytes are read. Once the message holds shared room
  // it has `shared_room_limit` to arrive whole. False when the connection
  // ends.
  static asio::awaitable<bool> read_message(std::shared_ptr<Impl> self, std::shared_ptr<Connection> connection,
                                            MessageBudget::Holding& holding, std::string& text) {
    auto& ws = connection->ws_;
    SharedRoomDeadline deadline{ws.get_executor()};
    do {
      // Before a message: a first piece; within a frame: what it still has.
      const std::size_t rest = ws.read_size_hint(kFirstRead);
      if (text.size() + rest > text.capacity()) {
        // Doubling (up to the largest message) keeps a message of many small
        // frames from being copied once per frame.
        const std::size_t room = std::max<std::size_t>(
            text.size() + rest, std::min<std::uint64_t>(2 * text.capacity(), self->options.max_message_bytes));
        // The old room and the new both exist while the bytes move over.
        if (!co_await take_room(self, *connection, holding, text.capacity() + room)) co_return false;
        if (holding.bytes > self->budget.share()) deadline.arm(connection, self->options.shared_room_limit);
        std::string larger;
        larger.reserve(room);
        larger.append(text);
        text.swap(larger);
        larger = std::string();
        self->budget.resize(holding, text.capacity());
      }
      const std::size_t piece = std::min(rest, kReadPiece);
      const std::size_t at = text.size();
      text.resize(at + piece);
      auto [ec, n] = co_await ws.async_read_some(asio::buffer(text.data() + at, piece), kAwait);
      text.resize(at + n);
      if (ec) co_return false;
    } while (!ws.is_message_done());
    co_return true;
  }

  // The time a message holding shared room has left. When it runs out
  // before the message is whole, the connection is closed with 1008: the
  // closing handshake ends the read under way, and a sender that answers
  // nothing loses its socket at the handshake's own limit (upgrade_limit).
  struct SharedRoomDeadline {
    asio::steady_timer timer;
    std::shared_ptr<bool> finished = std::make_shared<bool>(false);
    bool armed = false;
    explicit SharedRoomDeadline(const asio::any_io_executor& strand) : timer(strand) {}
    // Set (on the connection's strand) before the timer's handler can run
    // there, so a message completed as the limit ran out keeps its connection.
    ~SharedRoomDeadline() {
      *finished = true;
      timer.cancel();
    }
    void arm(const std::shared_ptr<Connection>& connection, std::chrono::milliseconds limit) {
      if (armed) return;
      armed = true;
      timer.expires_after(limit);
      timer.async_wait([connection, finished = finished](error_code ec) {
        // Nothing to do when the message completed meanwhile, or the
        // connection is already closing (refused for room, say).
        if (ec || *finished || !connection->ws_.is_open()) return;
        console::err("add-in message closed: not whole within the limit for shared room");
        connection->ws_.async_close(websocket::close_reason(websocket::close_code::policy_error, "message too slow"),
                                    [connection](error_code) {});
      });
    }
  };

  // Charges `bytes` in all to the connection: at once, after waiting in line
  // (not reading meanwhile, so the add-in's sending waits in its socket), or
  // never: then the connection is closed with 1009 and false returned.
  static asio::awaitable<bool> take_room(std::shared_ptr<Impl> self, Connection& connection,
                                         MessageBudget::Holding& holding, std::uint64_t bytes) {
    asio::steady_timer poll(connection.ws_.get_executor());
    for (;;) {
      switch (self->budget.resize(holding, bytes)) {
        case MessageBudget::Answer::granted:
          co_return true;
        case MessageBudget::Answer::refused: {
          console::err("add-in message refused: no room for " + std::to_string(bytes) + " bytes");
          co_await connection.ws_.async_close(
              websocket::close_reason(websocket::close_code::too_big, "message too big"), kAwait);
          co_return false;
        }
        case MessageBudget::Answer::wait:
          break;
      }
      if (!beast::get_lowest_layer(connection.ws_).socket().is_open()) {
        self->budget.leave_line(holding);
        co_return false;
      }
      poll.expires_after(kBudgetPoll);
      co_await poll.async_wait(kAwait);
    }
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
      for (auto& upgrade : impl->pending) Impl::close_pending(upgrade);
      impl->pending.clear();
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

ServerStats WebSocketServer::stats() const {
  ServerStats stats;
  {
    std::lock_guard lock(impl_->mutex);
    stats.connections = impl_->open;
    stats.pending_upgrades = impl_->pending.size();
  }
  stats.buffered_bytes = impl_->budget.held();
  stats.peak_buffered_bytes = impl_->budget.peak();
  return stats;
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
