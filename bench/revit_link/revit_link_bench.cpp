// The add-in link under load: the program's WebSocket server, with the real
// registry and dispatch behind it, next to a bare Beast WebSocket server
// written in the same style (coroutines, a strand per connection, two
// threads), both driven by the same Beast client on loopback in one run.
//
//   RoundTrip/program   a request frame goes out through the registry
//                       record's sender; the client answers with a progress
//                       report; done when "command-progress" is emitted
//   RoundTrip/echo      the bare server writes the same frame; done when it
//                       has read the same answer
//   Upload/program_document_state  the client streams ~1 MiB document
//                       states; done per message when "revit-document-state"
//                       is emitted
//   Upload/program_unknown_kind    the same frames under a kind the program
//                       does not know; done when the failure is logged
//   Upload/echo         the bare server reads the same frames
//   UploadSteps/*       the program's steps for one such document state,
//                       each alone on the bench thread
//   ListInstances/idle, /streaming  list_revit_instances awaited from the
//                       runtime, with 10 add-ins connected, quiet or each
//                       sending progress reports as fast as it can
//   ListInstances/streaming_document_states  the same with the 10 sending
//                       small document states (these take the registry lock)
//
// The program writes a line on standard output per message it handles; that
// is part of its cost, so the lines are kept but moved off the report:
// --program-output=pipe (default) hands them to a pipe drained by a thread
// of this process, as a terminal or the session journal would read them;
// --program-output=null sends them to /dev/null, --program-output=<file>
// keeps them (an upload writes a ~1 MiB line per message). The report itself
// goes to the original standard output.
#include "app/app.hpp"
#include "config/app_config.hpp"
#include "events/names.hpp"
#include "addin_messages/protocol.hpp"
#include "revit/dispatch.hpp"
#include "revit/instances.hpp"
#include "revit/open_requests.hpp"
#include "revit/registry.hpp"
#include "revit/websocket_server/server.hpp"
#include "shell/shell_api.hpp"
#include "telemetry/log.hpp"
#include "utils/text/utf8.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <ext/stdio_filebuf.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
// Longest any single wait may take before the run is declared broken.
constexpr auto kStuck = 30s;

// ---------------------------------------------------------------------------
// A counter one side bumps and the bench thread waits on. Both servers and
// every benchmark use the same one, so the wake-up cost is the same on both
// sides of a comparison: a futex wake only when someone sleeps on it.

class Signal {
 public:
  std::uint32_t now() const { return count_.load(); }

  void bump() {
    count_.fetch_add(1);
    if (sleepers_.load() != 0) syscall(SYS_futex, word(), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
  }

  // Until the count reaches `target` (wrapping), or kStuck passes.
  bool wait_for(std::uint32_t target) {
    const auto give_up = Clock::now() + kStuck;
    for (;;) {
      std::uint32_t seen = count_.load();
      if (reached(seen, target)) return true;
      if (Clock::now() > give_up) return false;
      sleepers_.fetch_add(1);
      seen = count_.load();
      if (!reached(seen, target)) {
        timespec slice{0, 100'000'000};
        syscall(SYS_futex, word(), FUTEX_WAIT_PRIVATE, seen, &slice, nullptr, 0);
      }
      sleepers_.fetch_sub(1);
    }
  }

 private:
  static bool reached(std::uint32_t seen, std::uint32_t target) {
    return static_cast<std::int32_t>(seen - target) >= 0;
  }
  std::uint32_t* word() { return reinterpret_cast<std::uint32_t*>(&count_); }

  std::atomic<std::uint32_t> count_{0};
  std::atomic<std::uint32_t> sleepers_{0};
};
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

// ---------------------------------------------------------------------------
// The shell as the server sees it: emit_to counts the event and queues the
// payload for a "main thread", which only drops it. The desktop shell does
// the same on the emitting thread (a queued closure) and serialises on its
// main thread, which is not the link's cost.

class BenchShell : public vd::ShellApi {
 public:
  BenchShell() : main_([this] { drain(); }) {}
  ~BenchShell() override {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_one();
    main_.join();
  }

  void post_main(std::function<void()> fn) override { fn(); }
  void build_window(const vd::WindowSpec&) override {}
  bool window_exists(const std::string&) override { return true; }
  void close_window(const std::string&) override {}
  std::optional<bool> window_visible(const std::string&) override { return true; }
  void show_window(const std::string&) override {}
  void unminimize_and_focus(const std::string&) override {}
  void open_with_system(const std::string&, std::function<void(std::string)> done) override {
    if (done) done("not in the bench");
  }
  void emit_to(const std::string& label, const std::string& event, nlohmann::ordered_json payload) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(payload));
    }
    wake_.notify_one();
    if (label != "main") return;
    if (event == vd::events::kCommandProgress)
      progress.bump();
    else if (event == vd::events::kRevitDocumentState)
      document_state.bump();
    else if (event == vd::events::kRevitConnected)
      connected.bump();
    else if (event == vd::events::kRevitDisconnected)
      disconnected.bump();
  }

  Signal progress, document_state, connected, disconnected;

 private:
  void drain() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;
      std::deque<nlohmann::ordered_json> taken;
      taken.swap(queue_);
      lock.unlock();
      taken.clear();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<nlohmann::ordered_json> queue_;
  bool closing_ = false;
  std::thread main_;
};

// Failures the dispatch logs; the unknown-kind upload ends on these.
class CountingLog : public vd::log::Sink {
 public:
  void on_event(const vd::log::Event&) override { errors.bump(); }
  Signal errors;
};

// ---------------------------------------------------------------------------
// The messages.

const std::string kAnswerId = "rt";

// What the program sends in the round trip: a family load request.
std::string request_frame() {
  vd::revit::LoadRevitFamilyCommand command{kAnswerId, R"(C:\Families\Doors\Single-Flush.rfa)", std::nullopt};
  return vd::revit::to_json(
      vd::revit::WebSocketRequest{kAnswerId, std::string(vd::revit::kLoadRevitFamily), vd::revit::to_json(command)});
}

std::string progress_frame() {
  return R"({"id":")" + kAnswerId + R"(","message_type_id":")" + std::string(vd::revit::kCommandProgress) +
         R"(","payload":"{\"command_progress\":\"Received\"}"})";
}

// A document state of about 1 MiB on the wire: a project with many views.
std::string large_frame(std::string_view kind) {
  nlohmann::json views = nlohmann::json::array();
  nlohmann::json state;
  std::string text;
  for (int i = 0;; ++i) {
    views.push_back(
        {{"id", 300000 + i},
         {"name", "Level " + std::to_string(i % 40) + " - Floor Plan - Working view " + std::to_string(i)}});
    if (i % 500 != 499) continue;
    state = {{"active_document", R"(C:\Projects\Tower B\Tower B - Central.rvt)"}, {"views", views}};
    text = nlohmann::json{{"id", "state"}, {"message_type_id", kind}, {"payload", state.dump()}}.dump();
    if (text.size() >= (1u << 20)) return text;
  }
}

const std::string& large_document_state() {
  static const std::string frame = large_frame(vd::revit::kDocumentState);
  return frame;
}

// ---------------------------------------------------------------------------
// The client, one per simulated add-in, on a thread of its own.

class Client {
 public:
  // Connects and upgrades before returning; `tag` goes out as the
  // x-revit-version header so the program's record can be found by it.
  Client(std::uint16_t port, const std::string& tag) : ws_(io_), wake_(io_) {
    beast::get_lowest_layer(ws_).connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    ws_.set_option(websocket::stream_base::decorator(
        [tag](websocket::request_type& request) { request.set("x-revit-version", tag); }));
    // Whole frames in large writes, so the client is not what limits an
    // upload (the default masks and writes 4 KiB at a time).
    ws_.auto_fragment(false);
    ws_.write_buffer_bytes(256 * 1024);
    ws_.read_message_max(64ull * 1024 * 1024);
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws");
    ws_.text(true);
  }
  ~Client() { close(); }

  // Answers every frame it reads with `reply`, at once.
  void answer_with(std::string reply) { start(answer(this, std::move(reply))); }
  // Sends `frame` once per credit granted.
  void send_on_credit(std::string frame) { start(credited(this, std::move(frame))); }
  void grant(int n) {
    asio::post(io_, [this, n] {
      credits_ += n;
      wake_.cancel();
    });
  }
  // Sends `frame` over and over until closed.
  void flood(std::string frame) { start(flooding(this, std::move(frame))); }
  std::uint64_t sent() const { return sent_.load(); }

  // Drops the connection (no closing handshake: both servers treat a broken
  // connection as its end) and waits for the thread.
  void close() {
    if (thread_.joinable()) {
      asio::post(io_, [this] { drop(); });
      thread_.join();
    } else {
      drop();  // a quiet client never started its thread
    }
  }

 private:
  void start(asio::awaitable<void> task) {
    asio::co_spawn(io_, std::move(task), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }

  void drop() {
    closing_ = true;
    wake_.cancel();
    error_code ignored;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    if (!socket.is_open()) return;
    // A reset, so the server drops what is still queued for it instead of
    // handling a flood's backlog first.
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
  }

  static asio::awaitable<void> answer(Client* self, std::string reply) {
    for (;;) {
      beast::flat_buffer frame;
      auto reading = self->ws_.async_read(frame, kAwait);
      auto [read_error, n] = co_await std::move(reading);
      if (read_error) co_return;
      auto writing = self->ws_.async_write(asio::buffer(reply), kAwait);
      auto [write_error, written] = co_await std::move(writing);
      if (write_error) co_return;
      ++self->sent_;
    }
  }

  static asio::awaitable<void> credited(Client* self, std::string frame) {
    for (;;) {
      while (self->credits_ == 0) {
        if (self->closing_) co_return;
        self->wake_.expires_at(asio::steady_timer::time_point::max());
        auto waiting = self->wake_.async_wait(kAwait);
        co_await std::move(waiting);
      }
      if (self->closing_) co_return;
      --self->credits_;
      auto writing = self->ws_.async_write(asio::buffer(frame), kAwait);
      auto [ec, written] = co_await std::move(writing);
      if (ec) co_return;
      ++self->sent_;
    }
  }

  static asio::awaitable<void> flooding(Client* self, std::string frame) {
    while (!self->closing_) {
      auto writing = self->ws_.async_write(asio::buffer(frame), kAwait);
      auto [ec, written] = co_await std::move(writing);
      if (ec) co_return;
      ++self->sent_;
    }
  }

  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_;
  asio::steady_timer wake_;
  int credits_ = 0;       // on the client's thread
  bool closing_ = false;  // on the client's thread
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

// ---------------------------------------------------------------------------
// The baseline: the least a Beast WebSocket server does to write a frame to
// a connection and read what comes back, in the program's own style.

class EchoServer {
 public:
  struct Session {
    explicit Session(tcp::socket socket) : ws(std::move(socket)) {}
    websocket::stream<beast::tcp_stream> ws;
  };

  EchoServer() : acceptor_(io_) {
    const tcp::endpoint any(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor_.open(any.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(any);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(io_, accept_loop(this), asio::detached);
    threads_.emplace_back([this] { io_.run(); });
    threads_.emplace_back([this] { io_.run(); });
  }
  ~EchoServer() {
    asio::post(io_, [this] {
      error_code ignored;
      acceptor_.close(ignored);
      std::lock_guard lock(mutex_);
      for (auto& s : sessions_)
        asio::post(s->ws.get_executor(), [s] {
          error_code e;
          beast::get_lowest_layer(s->ws).socket().close(e);
        });
    });
    // Every benchmark has dropped its connections by now, so the threads
    // run out of work once the listener is closed.
    for (auto& t : threads_) t.join();
  }

  std::uint16_t port() const { return port_; }
  // The newest connection that finished its upgrade.
  std::shared_ptr<Session> newest() {
    std::lock_guard lock(mutex_);
    return sessions_.empty() ? nullptr : sessions_.back();
  }

  // Writes `frame` on the session's strand.
  static void write(const std::shared_ptr<Session>& session, std::string frame) {
    asio::co_spawn(session->ws.get_executor(), write_frame(session, std::move(frame)), asio::detached);
  }

  Signal accepted, read, ended;

 private:
  static asio::awaitable<void> write_frame(std::shared_ptr<Session> session, std::string frame) {
    session->ws.text(true);
    auto writing = session->ws.async_write(asio::buffer(frame), kAwait);
    co_await std::move(writing);
  }

  static asio::awaitable<void> accept_loop(EchoServer* self) {
    for (;;) {
      auto strand = asio::make_strand(self->io_);
      auto accepting = self->acceptor_.async_accept(strand, kAwait);
      auto [ec, socket] = co_await std::move(accepting);
      if (!self->acceptor_.is_open()) co_return;
      if (ec) continue;
      auto executor = socket.get_executor();
      asio::co_spawn(executor, session(self, std::make_shared<Session>(std::move(socket))), asio::detached);
    }
  }

  static asio::awaitable<void> session(EchoServer* self, std::shared_ptr<Session> s) {
    s->ws.read_message_max(64ull * 1024 * 1024);
    auto accepting = s->ws.async_accept(kAwait);
    auto [accept_error] = co_await std::move(accepting);
    if (!accept_error) {
      {
        std::lock_guard lock(self->mutex_);
        self->sessions_.push_back(s);
      }
      self->accepted.bump();
      for (;;) {
        beast::flat_buffer frame;
        auto reading = s->ws.async_read(frame, kAwait);
        auto [ec, n] = co_await std::move(reading);
        if (ec) break;
        self->read.bump();
      }
      std::lock_guard lock(self->mutex_);
      self->sessions_.remove(s);
    }
    self->ended.bump();
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::list<std::shared_ptr<Session>> sessions_;
  std::vector<std::thread> threads_;
};

// ---------------------------------------------------------------------------
// The program's side: an application object and its add-in server on a free
// loopback port, served as run_websocket_server serves it (two threads).

struct Program {
  Program() {
    vd::log::set_sink_for_testing(log);
    vd::revit::ServerOptions options;
    options.address = {asio::ip::make_address_v4("127.0.0.1"), 0};
    server = std::make_shared<vd::revit::WebSocketServer>(app, options);
    auto bound = server->bind();
    if (!bound) throw std::runtime_error("bind: " + bound.error());
    port = bound->port();
    thread = std::thread([s = server] { s->run(); });
  }
  ~Program() {
    server->stop();
    thread.join();
    app->shutdown();
    vd::log::set_sink_for_testing(nullptr);
  }

  BenchShell shell;
  std::shared_ptr<CountingLog> log = std::make_shared<CountingLog>();
  vd::AppHandle app = [this] {
    auto made = std::make_shared<vd::App>(shell, vd::app_config());
    vd::revit::manage_link_states(*made);
    return made;
  }();
  std::shared_ptr<vd::revit::WebSocketServer> server;
  std::uint16_t port = 0;
  std::thread thread;
};

// Made on first use, ended in main() before standard output is put back.
std::unique_ptr<Program> the_program;
std::unique_ptr<EchoServer> the_echo;

Program& program() {
  if (!the_program) the_program = std::make_unique<Program>();
  return *the_program;
}
EchoServer& echo() {
  if (!the_echo) the_echo = std::make_unique<EchoServer>();
  return *the_echo;
}

// Runs `task` on the app's runtime and bumps `done` when it has finished.
template <typename T>
asio::awaitable<void> settle(asio::awaitable<T> task, T* out, Signal* done) {
  *out = co_await std::move(task);
  done->bump();
}

template <typename T>
bool on_runtime(asio::awaitable<T> task, T& out) {
  Signal done;
  const auto target = done.now() + 1;
  asio::co_spawn(program().app->runtime(), settle(std::move(task), &out, &done), asio::detached);
  return done.wait_for(target);
}

asio::awaitable<std::string> instance_id_of(vd::App& app, std::string tag) {
  auto locking = vd::revit::connected_instances(app).mutex.async_lock();
  auto guard = co_await std::move(locking);
  for (const auto& record : vd::revit::connected_instances(app).instances)
    if (record.revit_version == tag) co_return record.instance_id;
  co_return std::string();
}

// Connects add-ins to the program and waits until each is registered;
// dropping them waits until each is removed.
class ProgramClients {
 public:
  explicit ProgramClients(int n, const std::string& tag_prefix) {
    auto& p = program();
    const auto target = p.shell.connected.now() + static_cast<std::uint32_t>(n);
    for (int i = 0; i < n; ++i) clients_.push_back(std::make_unique<Client>(p.port, tag_prefix + std::to_string(i)));
    ok_ = p.shell.connected.wait_for(target);
  }
  ~ProgramClients() {
    auto& p = program();
    const auto target = p.shell.disconnected.now() + static_cast<std::uint32_t>(clients_.size());
    for (auto& c : clients_) c->close();
    p.shell.disconnected.wait_for(target);
  }
  bool ok() const { return ok_; }
  Client& operator[](std::size_t i) { return *clients_[i]; }
  std::size_t size() const { return clients_.size(); }

 private:
  std::vector<std::unique_ptr<Client>> clients_;
  bool ok_ = false;
};

class EchoClient {
 public:
  EchoClient() {
    auto& e = echo();
    const auto target = e.accepted.now() + 1;
    client = std::make_unique<Client>(e.port(), "echo");
    if (e.accepted.wait_for(target)) session = e.newest();
  }
  ~EchoClient() {
    auto& e = echo();
    const auto target = e.ended.now() + 1;
    client->close();
    e.ended.wait_for(target);
  }
  std::unique_ptr<Client> client;
  std::shared_ptr<EchoServer::Session> session;
};

// CPU time of the whole process (servers, clients, the shell's queue, the
// output reader) per iteration: where the wall time is not CPU, it is
// waiting on another thread.
class ProcessCpu {
 public:
  ProcessCpu() : start_(now()) {}
  void report(benchmark::State& state) const {
    if (state.iterations() == 0) return;
    state.counters["cpu_us"] = (now() - start_) / static_cast<double>(state.iterations());
  }

 private:
  static double now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto us = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
    return us(usage.ru_utime) + us(usage.ru_stime);
  }
  double start_;
};

// Per-iteration times, for the tail next to Google Benchmark's mean.
class Tail {
 public:
  void add(Clock::duration d) { samples_.push_back(d); }
  void report(benchmark::State& state) {
    if (samples_.empty()) return;
    std::sort(samples_.begin(), samples_.end());
    auto us = [&](double q) {
      const auto i = std::min(samples_.size() - 1, static_cast<std::size_t>(q * static_cast<double>(samples_.size())));
      return std::chrono::duration<double, std::micro>(samples_[i]).count();
    };
    state.counters["p50_us"] = us(0.50);
    state.counters["p99_us"] = us(0.99);
    state.counters["max_us"] = std::chrono::duration<double, std::micro>(samples_.back()).count();
  }

 private:
  std::vector<Clock::duration> samples_;
};

// ---------------------------------------------------------------------------
// 1. Round trip of a small message.

// What a command that talks to an add-in does: find the record under the
// registry lock, take its sender, write.
asio::awaitable<void> send_to_instance(vd::App& app, std::string instance_id, std::string frame,
                                       std::atomic<int>* failures) {
  std::shared_ptr<vd::revit::AddinSender> sender;
  {
    auto locking = vd::revit::connected_instances(app).mutex.async_lock();
    auto guard = co_await std::move(locking);
    for (const auto& record : vd::revit::connected_instances(app).instances)
      if (record.instance_id == instance_id) sender = record.sender;
  }
  if (!sender) {
    ++*failures;
    co_return;
  }
  auto sending = sender->send_text(std::move(frame));
  auto sent = co_await std::move(sending);
  if (!sent) ++*failures;
}

void RoundTrip_program(benchmark::State& state) {
  auto& p = program();
  ProgramClients clients(1, "bench-rt");
  if (!clients.ok()) return state.SkipWithError("the add-in was not registered");
  clients[0].answer_with(progress_frame());
  std::string id;
  if (!on_runtime(instance_id_of(*p.app, "bench-rt0"), id) || id.empty())
    return state.SkipWithError("no record for the add-in");
  // The program relays progress only for a request it has open on that
  // connection; "Received" leaves it open.
  vd::revit::open_requests(*p.app).open(kAnswerId, vd::revit::RequestKind::load_family, id);
  const std::string frame = request_frame();
  std::atomic<int> failures{0};
  Tail tail;
  ProcessCpu cpu;
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto target = p.shell.progress.now() + 1;
    asio::co_spawn(p.app->runtime(), send_to_instance(*p.app, id, frame, &failures), asio::detached);
    if (!p.shell.progress.wait_for(target)) return state.SkipWithError("no command-progress event");
    tail.add(Clock::now() - start);
  }
  cpu.report(state);
  if (failures != 0) return state.SkipWithError("send_text failed");
  tail.report(state);
}

void RoundTrip_echo(benchmark::State& state) {
  auto& e = echo();
  EchoClient c;
  if (!c.session) return state.SkipWithError("the echo server did not accept");
  c.client->answer_with(progress_frame());
  const std::string frame = request_frame();
  Tail tail;
  ProcessCpu cpu;
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto target = e.read.now() + 1;
    EchoServer::write(c.session, frame);
    if (!e.read.wait_for(target)) return state.SkipWithError("no answer read");
    tail.add(Clock::now() - start);
  }
  cpu.report(state);
  tail.report(state);
}

// ---------------------------------------------------------------------------
// 2. Throughput of ~1 MiB messages from the add-in to the program.

// Frames in flight ahead of the one being waited for, so the connection is
// never idle between two.
constexpr int kAhead = 3;

// One frame per iteration; `handled` bumps once per frame read and handled.
void upload(benchmark::State& state, Client& client, Signal& handled, const std::string& frame) {
  client.send_on_credit(frame);
  auto target = handled.now();
  client.grant(kAhead);
  ProcessCpu cpu;
  for (auto _ : state) {
    client.grant(1);
    if (!handled.wait_for(++target)) return state.SkipWithError("a frame was not handled");
  }
  cpu.report(state);
  // The frames granted ahead are drained outside the timing.
  if (!handled.wait_for(target + kAhead)) return state.SkipWithError("a frame was not handled");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
  state.counters["frame_bytes"] = static_cast<double>(frame.size());
}

void Upload_program_document_state(benchmark::State& state) {
  const std::string& frame = large_document_state();
  auto& p = program();
  ProgramClients clients(1, "bench-up");
  if (!clients.ok()) return state.SkipWithError("the add-in was not registered");
  upload(state, clients[0], p.shell.document_state, frame);
}

void Upload_program_unknown_kind(benchmark::State& state) {
  static const std::string frame = large_frame("00000000-0000-4000-8000-000000000000");
  auto& p = program();
  ProgramClients clients(1, "bench-up");
  if (!clients.ok()) return state.SkipWithError("the add-in was not registered");
  upload(state, clients[0], p.log->errors, frame);
}

void Upload_echo(benchmark::State& state) {
  const std::string& frame = large_document_state();
  EchoClient c;
  if (!c.session) return state.SkipWithError("the echo server did not accept");
  upload(state, *c.client, echo().read, frame);
}

// The program's steps for one ~1 MiB document state, one at a time on the
// bench thread, to see where an upload's time goes.

void UploadSteps_envelope_read(benchmark::State& state) {
  const auto& frame = large_document_state();
  for (auto _ : state) benchmark::DoNotOptimize(vd::revit::read_websocket_response(frame));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}

void UploadSteps_payload_utf8_check(benchmark::State& state) {
  const auto envelope = vd::revit::read_websocket_response(large_document_state());
  for (auto _ : state) benchmark::DoNotOptimize(vd::text::is_utf8(envelope->payload));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * envelope->payload.size()));
}

void UploadSteps_document_state_read(benchmark::State& state) {
  const auto envelope = vd::revit::read_websocket_response(large_document_state());
  for (auto _ : state) benchmark::DoNotOptimize(vd::revit::read_document_state(envelope->payload));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * envelope->payload.size()));
}

vd::revit::ConnectedRevitInstance large_record() {
  const auto envelope = vd::revit::read_websocket_response(large_document_state());
  auto document = vd::revit::read_document_state(envelope->payload);
  vd::revit::ConnectedRevitInstance record{"8d0e2f4a-4c1b-4e57-9a63-0b6f1d2c3e4f", "2024", document->active_document, {}, {}, {}};
  for (auto& view : document->views) record.views.push_back({view.id, std::move(view.name)});
  return record;
}

void UploadSteps_instance_dto(benchmark::State& state) {
  const auto record = large_record();
  for (auto _ : state) benchmark::DoNotOptimize(vd::revit::to_instance_dto(record));
  state.counters["views"] = static_cast<double>(record.views.size());
}

// emit_json hands the shell a copy of the list it built.
void UploadSteps_event_payload_copy(benchmark::State& state) {
  const auto list = nlohmann::ordered_json::array({vd::revit::to_instance_dto(large_record())});
  for (auto _ : state) {
    nlohmann::ordered_json copy = list;
    benchmark::DoNotOptimize(copy);
  }
}

// ---------------------------------------------------------------------------
// 3. Listing the instances while other add-ins are busy.

constexpr int kBusyAddins = 10;

// An ordinary document state: one project, 50 views (~2.6 kB).
std::string small_document_state_frame() {
  nlohmann::json views = nlohmann::json::array();
  for (int i = 0; i < 50; ++i)
    views.push_back(
        {{"id", 300000 + i}, {"name", "Level " + std::to_string(i % 5) + " - Floor Plan " + std::to_string(i)}});
  nlohmann::json state = {{"active_document", R"(C:\Projects\Clinic\Clinic - Central.rvt)"}, {"views", views}};
  return nlohmann::json{{"id", "state"}, {"message_type_id", vd::revit::kDocumentState}, {"payload", state.dump()}}
      .dump();
}

asio::awaitable<void> list_once(vd::App& app, Signal* done, std::size_t* listed) {
  auto listing = vd::revit::list_revit_instances(app);
  auto list = co_await std::move(listing);
  *listed = list.size();
  done->bump();
}

enum class Busy { quiet, progress, document_states };

void list_instances(benchmark::State& state, Busy busy) {
  auto& p = program();
  ProgramClients clients(kBusyAddins, "bench-busy");
  if (!clients.ok()) return state.SkipWithError("the add-ins were not registered");
  if (busy == Busy::progress) {
    // Their progress is on a request the program has open, so it is relayed.
    for (int i = 0; i < kBusyAddins; ++i) {
      std::string id;
      if (!on_runtime(instance_id_of(*p.app, "bench-busy" + std::to_string(i)), id) || id.empty())
        return state.SkipWithError("no record for an add-in");
      vd::revit::open_requests(*p.app).open(kAnswerId, vd::revit::RequestKind::load_family, id);
    }
  }
  if (busy != Busy::quiet) {
    const std::string frame = busy == Busy::progress ? progress_frame() : small_document_state_frame();
    for (std::size_t i = 0; i < clients.size(); ++i) clients[i].flood(frame);
    // Let the streams fill the connections before timing.
    std::this_thread::sleep_for(200ms);
  }
  Signal& handled = busy == Busy::document_states ? p.shell.document_state : p.shell.progress;
  Signal done;
  std::size_t listed = 0;
  Tail tail;
  const auto handled_before = handled.now();
  const auto began = Clock::now();
  ProcessCpu cpu;
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto target = done.now() + 1;
    asio::co_spawn(p.app->runtime(), list_once(*p.app, &done, &listed), asio::detached);
    if (!done.wait_for(target)) return state.SkipWithError("the listing did not finish");
    tail.add(Clock::now() - start);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  cpu.report(state);
  if (listed != static_cast<std::size_t>(kBusyAddins)) return state.SkipWithError("the list missed add-ins");
  tail.report(state);
  // Messages the busy add-ins got handled per second while the listing ran.
  state.counters["handled_per_s"] = static_cast<double>(handled.now() - handled_before) / seconds;
}

void ListInstances_idle(benchmark::State& state) { list_instances(state, Busy::quiet); }
void ListInstances_streaming(benchmark::State& state) { list_instances(state, Busy::progress); }
void ListInstances_streaming_document_states(benchmark::State& state) { list_instances(state, Busy::document_states); }

BENCHMARK(RoundTrip_program)->Name("RoundTrip/program")->UseRealTime();
BENCHMARK(RoundTrip_echo)->Name("RoundTrip/echo")->UseRealTime();
BENCHMARK(Upload_program_document_state)->Name("Upload/program_document_state")->UseRealTime();
BENCHMARK(Upload_program_unknown_kind)->Name("Upload/program_unknown_kind")->UseRealTime();
BENCHMARK(Upload_echo)->Name("Upload/echo")->UseRealTime();
BENCHMARK(UploadSteps_envelope_read)->Name("UploadSteps/envelope_read");
BENCHMARK(UploadSteps_payload_utf8_check)->Name("UploadSteps/payload_utf8_check");
BENCHMARK(UploadSteps_document_state_read)->Name("UploadSteps/document_state_read");
BENCHMARK(UploadSteps_instance_dto)->Name("UploadSteps/instance_dto");
BENCHMARK(UploadSteps_event_payload_copy)->Name("UploadSteps/event_payload_copy");
BENCHMARK(ListInstances_idle)->Name("ListInstances/idle")->UseRealTime();
BENCHMARK(ListInstances_streaming)->Name("ListInstances/streaming")->UseRealTime();
BENCHMARK(ListInstances_streaming_document_states)->Name("ListInstances/streaming_document_states")->UseRealTime();

// ---------------------------------------------------------------------------
// Standard output: the program's lines one way, the report the other.

class ProgramOutput {
 public:
  explicit ProgramOutput(const std::string& where) {
    report_fd_ = ::dup(STDOUT_FILENO);
    if (where == "null") {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::close(null);
    } else if (where == "pipe") {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
      ::dup2(ends[1], STDOUT_FILENO);
      ::close(ends[1]);
      reader_ = std::thread([fd = ends[0]] {
        std::vector<char> chunk(64 * 1024);
        while (::read(fd, chunk.data(), chunk.size()) > 0) {
        }
        ::close(fd);
      });
    } else {
      const int file = ::open(where.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (file < 0) throw std::runtime_error("cannot open " + where);
      ::dup2(file, STDOUT_FILENO);
      ::close(file);
    }
    report_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(report_fd_, std::ios::out);
    previous_ = std::cout.rdbuf(report_.get());
    std::cout.setf(std::ios::unitbuf);
  }
  ~ProgramOutput() {
    std::cout.flush();
    std::cout.rdbuf(previous_);
    std::fflush(stdout);
    // Back to the original output; the pipe's reader then sees its end.
    ::dup2(report_fd_, STDOUT_FILENO);
    if (reader_.joinable()) reader_.join();
  }

 private:
  int report_fd_ = -1;
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> report_;
  std::streambuf* previous_ = nullptr;
  std::thread reader_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string where = "pipe";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--program-output="))
      where = std::string(arg.substr(std::strlen("--program-output=")));
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  ProgramOutput output(where);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("program_output", where);
  benchmark::RunSpecifiedBenchmarks();
  the_program.reset();
  the_echo.reset();
  benchmark::Shutdown();
  return 0;
}
