// `login`: the browser sign-in attempt and the handling of the browser's
// return to the loopback listener.
#include "app/opened_with_system.hpp"
#include "auth/access_token.hpp"
#include "auth/callback_request.hpp"
#include "auth/keyring_call.hpp"
#include "auth/login_request.hpp"
#include "auth/refresh_token_store.hpp"
#include "auth/sign_in.hpp"
#include "auth/token_endpoint.hpp"
#include "auth/token_states.hpp"
#include "telemetry/log.hpp"
#include "utils/async/run_blocking.hpp"
#include "utils/console.hpp"
#include "utils/net/close_on_exec.hpp"
#include "utils/program_path.hpp"
#include "utils/safe_open.hpp"
#include "utils/strict_json.hpp"
#include "utils/text/utf8.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <openssl/crypto.h>

#include <deque>
#include <iterator>
#include <memory>

namespace vd::auth {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
// The attempt's strand, as coroutines carry it.
using Executor = asio::any_io_executor;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

// The browser's request line and headers fit; nothing beyond is read.
constexpr std::size_t kRequestReadLimit = 1024;
// Connections read at the same time. A further one closes the oldest, so a
// local program can neither exhaust the process's descriptors through the
// listener nor, by holding idle connections, lock the browser out.
constexpr std::size_t kMaxOpenConnections = 16;
constexpr std::string_view kCallbackPath = "/auth/callback";

// A connection that reached the listener, with the one read of its request.
struct Arrival {
  std::shared_ptr<tcp::socket> socket;
  std::string bytes;
};

// Whether the callback carries the attempt's state. Compared in constant
// time, so the time of a refusal says nothing about how much of a guess was
// right.
bool carries_state(const CallbackUrl& url, const std::string& state) {
  const auto sent = query_value(url, "state");
  return sent && sent->size() == state.size() && CRYPTO_memcmp(sent->data(), state.data(), state.size()) == 0;
}

// The attempt's one-shot listener on 127.0.0.1. Every connection is read
// once, at the same time as the others, so a browser's idle pre-connection
// or a local program that connects and says nothing cannot stand in for the
// browser's redirect. The first request for the callback path that returns
// the attempt's state is the attempt's callback; anything else (another
// path, a callback without the state or with another one, whatever it
// carries) is closed without an answer and the wait goes on. Everything here
// runs on the attempt's strand.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  explicit Listener(Executor executor)
      : executor_(executor), acceptor_(executor), arrivals_(executor, kMaxOpenConnections) {}

  // Binds 127.0.0.1 on a port the system picks; the system's error text on
  // failure.
  Result<std::uint16_t> bind() {
    error_code ec = net::open_listening(acceptor_, {asio::ip::address_v4::loopback(), 0}, false);
    if (ec) return err(ec.message());
    const auto endpoint = acceptor_.local_endpoint(ec);
    if (ec) return err(ec.message());
    return endpoint.port();
  }

  void start() { asio::co_spawn(executor_, accept_loop(shared_from_this()), asio::detached); }

  // The first connection that asks for the callback path with `state`; the
  // system's error text when accepting fails.
  asio::awaitable<Result<Arrival>> next_callback(const std::string& state) {
    for (;;) {
      auto [ec, arrival] = co_await arrivals_.async_receive(kAwait);
      if (ec) co_return err(ec.message());
      if (const auto target = read_request_target(arrival.bytes)) {
        const auto url = parse_callback_url(*target);
        if (url && url->path == kCallbackPath && carries_state(*url, state)) co_return arrival;
      }
      drop(arrival.socket);
    }
  }

  // Closes the connection without an answer.
  void drop(const std::shared_ptr<tcp::socket>& socket) {
    error_code ignored;
    socket->close(ignored);
    release(socket);
  }
  // The connection is no longer the listener's to close.
  void release(std::shared_ptr<tcp::socket> socket) { std::erase(open_, socket); }

  // Ends the attempt's listening: the port is freed, connections still open
  // are closed, waiting readers end.
  void close() {
    closed_ = true;
    error_code ignored;
    acceptor_.close(ignored);
    for (const auto& socket : open_) socket->close(ignored);
    open_.clear();
    arrivals_.close();
  }

 private:
  static asio::awaitable<void> accept_loop(std::shared_ptr<Listener> self) {
    for (;;) {
      // Named first: g++ 12 destroys an owning temporary inside co_await twice.
      const asio::any_io_executor executor = self->executor_;
      auto [ec, socket] = co_await net::accept(self->acceptor_, executor);
      if (self->closed_) co_return;
      if (ec) {
        // The attempt ends with the system's reason. (Named: g++ 12 destroys
        // a temporary inside a co_await expression twice.)
        Arrival none;
        co_await self->arrivals_.async_send(ec, std::move(none), kAwait);
        co_return;
      }
      if (self->open_.size() >= kMaxOpenConnections) {
        const auto oldest = self->open_.front();  // a copy: drop() erases the element
        self->drop(oldest);
      }
      auto connection = std::make_shared<tcp::socket>(std::move(socket));
      self->open_.push_back(connection);
      asio::co_spawn(self->executor_, read_request(self, connection), asio::detached);
    }
  }

  static asio::awaitable<void> read_request(std::shared_ptr<Listener> self, std::shared_ptr<tcp::socket> socket) {
    std::string bytes(kRequestReadLimit, '\0');
    auto [ec, n] = co_await socket->async_read_some(asio::buffer(bytes), kAwait);
    if (self->closed_) co_return;
    // A read that fails counts as a read of nothing.
    bytes.resize(ec ? 0 : n);
    Arrival arrival{socket, std::move(bytes)};
    co_await self->arrivals_.async_send(error_code{}, std::move(arrival), kAwait);
  }

  Executor executor_;
  tcp::acceptor acceptor_;
  asio::experimental::channel<void(error_code, Arrival)> arrivals_;
  std::deque<std::shared_ptr<tcp::socket>> open_;  // oldest first
  bool closed_ = false;
};

// The page the browser shows once signed in: empty when the file is missing,
// unreadable or not UTF-8.
std::string read_logged_in_page(const std::filesystem::path& path) {
  constexpr std::uintmax_t kMaxPageBytes = 1 << 20;
  auto file = open_regular_file(path);
  if (!file) return {};
  auto page = read_to_end(file->fd.get(), kMaxPageBytes);
  if (!page) return {};
  return text::is_utf8(*page) ? std::move(page).value() : std::string{};
}

asio::awaitable<void> close_connection_later(std::shared_ptr<tcp::socket> socket, std::chrono::milliseconds delay) {
  asio::steady_timer timer(socket->get_executor(), delay);
  co_await timer.async_wait(kAwait);
  error_code ignored;
  socket->close(ignored);
}

// What one competitor of the wait ended with.
struct Outcome {
  bool ok = false;
  std::string text;  // the AccessToken JSON text, or the error text
};

Outcome failed(std::string text) { return {false, std::move(text)}; }

constexpr const char* kTimedOut = "Login failed: timed out";

// Where the attempt stands, for its time limit; on the attempt's strand.
struct AttemptStage {
  // The refresh token is being written to the keyring. The time limit then
  // cancels the write, which ends the attempt with the keyring's own text:
  // that says where the time went (a locked keyring whose prompt nobody
  // answered), where "timed out" would blame the browser.
  bool storing = false;
  bool time_is_up = false;
};

// The callback's request, the code exchange, the stored refresh token, the
// answer to the browser and the new access token.
asio::awaitable<Outcome> handle_login_callback(Arrival arrival, const LoginRequest& request, AppHandle app,
                                               CancellationToken abandon, const LoginOptions& options,
                                               Listener& listener, AttemptStage& stage) {
  // Before the browser has been answered, every failure closes its
  // connection without an answer.
  auto fail = [&](std::string text) {
    listener.drop(arrival.socket);
    return failed(std::move(text));
  };
  const auto target = read_request_target(arrival.bytes);
  if (!target) co_return fail("Failed to get url from request");
  auto code = get_code_from_request(*target);
  if (!code) co_return fail(code.error());

  const AppConfig& config = app->config();
  FormPairs form = {{"grant_type", "authorization_code"},
                    {"client_id", config.oauth_client_id},
                    {"client_secret", config.oauth_client_secret},
                    {"redirect_uri", loopback_redirect_uri(request.port)},
                    {"scope", config.oauth_scope},
                    {"code", *code},
                    {"code_verifier", request.code_verifier}};
  auto body = co_await post_token_form(app->http(), config.token_url, std::move(form), abandon);
  if (!body) co_return fail(body.error());
  auto response = parse_json(*body);
  if (!response) co_return fail(response.error());
  const nlohmann::json& answer = *response;
  auto member = [&](const char* name) {
    return answer.is_object() ? answer.value(name, nlohmann::json()) : nlohmann::json();
  };
  const nlohmann::json refresh_token = member("refresh_token");
  if (!refresh_token.is_string()) co_return fail("No refresh token returned from identityserver");

  // From here on the new refresh token is the stored sign-in, whatever
  // happens to the attempt. A write still queued for a pool thread when the
  // attempt is abandoned does not start (an abandoned sign-in stores
  // nothing); one that waits on the keyring is cancelled; one that the
  // keyring has taken stands.
  auto store = [token = refresh_token.get<std::string>()](const KeyringCancel& cancel) {
    return RefreshTokenStore().set(token, cancel);
  };
  stage.storing = true;
  auto stored = co_await keyring_call(*app, std::move(store), options.wait, abandon);
  stage.storing = false;
  if (!stored) co_return fail("Failed to set refresh token in keyring: " + stored.error());
  if (stage.time_is_up) co_return fail(kTimedOut);

  std::filesystem::path page_path = program_path().parent_path() / "logged-in.html";
  if (options.logged_in_page) page_path = *options.logged_in_page;
  auto read_page = [page_path] { return read_logged_in_page(page_path); };
  const std::string page = co_await run_blocking(app->blocking(), std::move(read_page));
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page;
  co_await asio::async_write(*arrival.socket, asio::buffer(reply), kAwait);  // a failed write changes nothing
  listener.release(arrival.socket);
  asio::co_spawn(app->runtime(), close_connection_later(arrival.socket, options.close_after_answer), asio::detached);

  const nlohmann::json access_token = member("access_token");
  const AccessToken token = make_access_token(access_token, member("expires_in"));
  if (!access_token.is_string()) co_return failed("No access token returned from identityserver");
  {
    auto& state = app->state<AccessTokenState>();
    auto guard = co_await state.mutex.async_lock();
    state.token = access_token.get<std::string>();
  }
  auto json_text = to_json_text(token);
  if (!json_text) co_return failed(json_text.error());
  co_return Outcome{true, std::move(json_text).value()};
}

asio::awaitable<Outcome> accept_login_callback(std::shared_ptr<Listener> listener, const LoginRequest& request,
                                               AppHandle app, CancellationToken abandon, const LoginOptions& options,
                                               AttemptStage& stage) {
  auto arrival = co_await listener->next_callback(request.state);
  if (!arrival) co_return failed(arrival.error());
  co_return co_await handle_login_callback(std::move(arrival).value(), request, app, abandon, options, *listener,
                                           stage);
}

// The other two competitors: each fires `abandon` when it wins, which drops a
// code exchange that is under way at once.
asio::awaitable<void> cancelled(CancellationToken cancel, CancellationToken abandon) {
  co_await cancel.async_wait(asio::use_awaitable);
  abandon.cancel();
}

asio::awaitable<void> timed_out(asio::steady_timer& timer, CancellationToken abandon, AttemptStage& stage) {
  co_await timer.async_wait(asio::use_awaitable);
  stage.time_is_up = true;
  abandon.cancel();
  if (!stage.storing) co_return;
  // The keyring write has been cancelled with the rest and ends the attempt
  // itself, with its own text; this competitor waits until it has.
  timer.expires_at(asio::steady_timer::time_point::max());
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<Outcome> wait_for_login_callback(CancellationToken cancel, AppHandle app, LoginOptions options) {
  using namespace asio::experimental::awaitable_operators;
  const Executor executor = co_await asio::this_coro::executor;
  auto listener = std::make_shared<Listener>(executor);
  const auto port = listener->bind();
  if (!port) co_return failed(port.error());
  LoginRequest request;
  try {
    request = new_login_request(*port, app->config());
  } catch (const std::exception& e) {
    listener->close();
    co_return failed(e.what());
  }
  // Bound before the browser opens, so a fast browser finds it; connections
  // wait in the backlog until the loop accepts them. The port is freed
  // however the attempt ends.
  listener->start();
  struct CloseOnExit {
    std::shared_ptr<Listener> listener;
    ~CloseOnExit() { listener->close(); }
  } close_on_exit{listener};
  std::string authorize = build_authorize_url(request);
  const std::string open_error = co_await opened_with_system(app->shell(), std::move(authorize));
  if (!open_error.empty()) co_return failed("Login failed: Could not open browser " + open_error);

  CancellationToken abandon;
  AttemptStage stage;
  asio::steady_timer timer(executor, options.wait);
  auto callback = accept_login_callback(listener, request, app, abandon, options, stage);
  auto cancellation = cancelled(cancel, abandon);
  auto time_limit = timed_out(timer, abandon, stage);
  auto race = std::move(callback) || std::move(cancellation) || std::move(time_limit);
  const auto outcome = co_await std::move(race);
  switch (outcome.index()) {
    case 0:
      co_return std::get<0>(outcome);
    case 1:
      console::out(kLoginCancelledLine);
      co_return failed("Login failed: cancelled");
    default:
      co_return failed(kTimedOut);
  }
}

}  // namespace

asio::awaitable<Result<std::string>> login(AppHandle app, LoginOptions options) {
  // A newer attempt ends the one still waiting for its browser.
  CancellationToken mine;
  {
    auto& running = app->state<LoginCancellation>();
    auto guard = co_await running.mutex.async_lock();
    running.token.cancel();
    running.token = mine;
  }
  // The attempt's listener, reads and timers share one strand.
  auto attempt = wait_for_login_callback(mine, app, std::move(options));
  auto on_strand =
      asio::co_spawn(asio::make_strand(app->runtime().get_executor()), std::move(attempt), asio::use_awaitable);
  const Outcome outcome = co_await std::move(on_strand);
  if (outcome.ok) co_return outcome.text;
  std::string text = "Failed to login: " + outcome.text;
  log::error({{"message", text}, {"endpoint", "login"}});
  co_return err(std::move(text));
}

}  // namespace vd::auth
