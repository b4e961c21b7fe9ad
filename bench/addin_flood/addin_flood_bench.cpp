// A flood of the add-in link, as a local process can send it, against the
// program's WebSocket server (with the real registry and dispatch behind it)
// on a loopback port: the server's process reports its peak resident memory
// per flood, the clients run in a child process of their own so their
// buffers are not counted.
//
//   vd_bench_addin_flood [--no-limits] [--frames=30] [--frame-mib=63]
//                        [--idle=1000] [--half=3000] [--states=0]
//                        [--state-kib=8192] [--state-repeat=1]
//
//   frames  N connections upgrade, then each sends one text frame of
//           frame-mib MiB (not JSON: the dispatch refuses it at once)
//   idle    N connections upgrade and then say nothing, all held open
//   half    N connections send half an upgrade request and wait
//   states  N connections each send state-repeat valid document states of
//           state-kib KiB of text, as many views as the registry keeps
//           (their names as long as the size needs): the registry keeps the
//           last state of every instance and every instance list carries
//           them all, so this is what a flood can make the program keep
//           after the server has let the bytes go. Past the registry's
//           limits (2 MiB, say) the states are dropped as they come.
//
// Each flood starts a fresh server; the peak resident set is reset before it
// (/proc/self/clear_refs) and read after it (VmHWM). --no-limits runs the
// same server with every connection and byte limit lifted, which is what
// the server did before it had them. The program's own lines go to
// /dev/null; the report goes to standard output.
#include "app/app.hpp"
#include "config/app_config.hpp"
#include "revit/dispatch.hpp"
#include "revit/registry.hpp"
#include "revit/websocket_server/server.hpp"
#include "shell/shell_api.hpp"
#include "telemetry/log.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The shell as the server sees it: like the program's, events wait in a
// queue for one "main" thread, which turns each into its text (as the
// program does before handing it to the page) and drops it; the largest
// instance list emitted is kept.
class NullShell : public vd::ShellApi {
 public:
  NullShell() : main_([this] { drain(); }) {}
  ~NullShell() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    main_.join();
  }
  void post_main(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
    }
    wake_.notify_one();
  }
  void build_window(const vd::WindowSpec&) override {}
  bool window_exists(const std::string&) override { return true; }
  void close_window(const std::string&) override {}
  std::optional<bool> window_visible(const std::string&) override { return true; }
  void show_window(const std::string&) override {}
  void unminimize_and_focus(const std::string&) override {}
  void open_with_system(const std::string&, std::function<void(std::string)> done) override {
    if (done) done("not in the bench");
  }
  void emit_to(const std::string&, const std::string& event, nlohmann::ordered_json payload) override {
    post_main([this, event, payload = std::move(payload)] {
      const std::string text = payload.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
      if (event != "revit-document-state") return;
      most_listed = std::max<std::size_t>(most_listed, payload.size());
    });
  }
  std::atomic<std::size_t> most_listed{0};

 private:
  void drain() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread main_;
};

class NullLog : public vd::log::Sink {
 public:
  void on_event(const vd::log::Event&) override {}
};

std::uint64_t status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::stoull(line.substr(prefix.size()));
  return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void raise_descriptor_limit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// ---------------------------------------------------------------------------
// The client side (the child process): blocking sockets, a thread each where
// a connection must send while others do.

int connect_to(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

const char kUpgrade[] =
    "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nx-revit-version: flood\r\n\r\n";

// Sends the upgrade; true when the answer is 101.
bool upgrade(int fd) {
  if (!send_all(fd, kUpgrade, sizeof kUpgrade - 1)) return false;
  std::string answer;
  char c;
  while (answer.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) answer += c;
  return answer.rfind("HTTP/1.1 101", 0) == 0;
}

// Open connections are reported on standard output as "upgraded=N refused=M".
int run_client(const std::string& flood, std::uint16_t port, std::size_t count, std::size_t size_kib,
               std::size_t repeat) {
  raise_descriptor_limit();
  std::atomic<std::size_t> upgraded{0}, refused{0}, closed{0};
  std::vector<int> held;
  if (flood == "frames" || flood == "states") {
    const std::uint64_t wanted = std::uint64_t(size_kib) << 10;
    std::string payload;
    if (flood == "frames") {
      payload.assign(wanted, 'x');
    } else {
      // The state's text, then the envelope that carries it as a string.
      const std::size_t views = vd::revit::kMaxDocumentViews, per_view = wanted / views;
      std::string state = R"({"active_document":"Flood.rvt","views":[)";
      for (std::size_t i = 0; i < views && state.size() + per_view + 2 <= wanted; ++i) {
        std::string view = std::string(i ? "," : "") + R"({"id":)" + std::to_string(300000 + i) +
                           R"(,"name":"Level 3 - Working view )" + std::to_string(i);
        if (view.size() + 2 < per_view) view.append(per_view - 2 - view.size(), 'x');
        state += view + R"("})";
      }
      state += "]}";
      payload = R"({"id":"s","message_type_id":"c46c5d83-e3ed-4f18-b538-546793c9fa15","payload":")";
      for (char c : state) {
        if (c == '"') payload += '\\';
        payload += c;
      }
      payload += R"("})";
    }
    const std::uint64_t size = payload.size();
    std::string frame = {'\x81', '\xff'};  // a text frame, masked, 64-bit length
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xff);
    frame += std::string(4, '\0');  // a mask of zeros: the payload goes as it is
    std::vector<std::thread> senders;
    for (std::size_t i = 0; i < count; ++i)
      senders.emplace_back([&] {
        const int fd = connect_to(port);
        if (fd < 0) return;
        if (!upgrade(fd)) {
          ++refused;
          close(fd);
          return;
        }
        ++upgraded;
        for (std::size_t sent = 0; sent < (flood == "states" ? repeat : 1); ++sent)
          if (!send_all(fd, frame.data(), frame.size()) || !send_all(fd, payload.data(), payload.size())) {
            ++closed;
            break;
          }
        // Until the server has read it all (or closed): a close of ours
        // would drop what it has not read yet.
        shutdown(fd, SHUT_WR);
        char sink[4096];
        while (recv(fd, sink, sizeof sink, 0) > 0) {
        }
        close(fd);
      });
    for (auto& t : senders) t.join();
  } else if (flood == "idle") {
    for (std::size_t i = 0; i < count; ++i) {
      const int fd = connect_to(port);
      if (fd < 0) continue;
      if (upgrade(fd)) {
        ++upgraded;
        held.push_back(fd);
      } else {
        ++refused;
        close(fd);
      }
    }
    std::this_thread::sleep_for(2s);
  } else if (flood == "half") {
    const std::string half(kUpgrade, 60);
    for (std::size_t i = 0; i < count; ++i) {
      const int fd = connect_to(port);
      if (fd < 0) continue;
      send_all(fd, half.data(), half.size());
      held.push_back(fd);
    }
    std::this_thread::sleep_for(2s);
    // Those the server has closed by now read an end (or a reset).
    for (int fd : held) {
      char c;
      const ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN)) ++closed;
    }
  }
  for (int fd : held) close(fd);
  std::printf("upgraded=%zu refused=%zu closed=%zu\n", upgraded.load(), refused.load(), closed.load());
  return 0;
}

// ---------------------------------------------------------------------------
// The server side.

struct Figures {
  std::uint64_t base_kib = 0, peak_kib = 0;
  vd::revit::ServerStats stats;
  std::size_t most_listed = 0;
  std::string client;
  double seconds = 0;
};

Figures flood(const char* self, const std::string& kind, std::size_t count, std::size_t size_kib, std::size_t repeat,
              bool limits) {
  NullShell shell;
  auto app = std::make_shared<vd::App>(shell, vd::app_config());
  vd::revit::manage_link_states(*app);
  vd::revit::ServerOptions options;
  options.address = {boost::asio::ip::make_address_v4("127.0.0.1"), 0};
  if (!limits) {
    options.max_connections = 1'000'000;
    options.max_pending_upgrades = 1'000'000;
    options.upgrade_limit = 30s;
    options.shared_message_bytes = 1ull << 40;
  }
  auto server = std::make_shared<vd::revit::WebSocketServer>(app, options);
  auto bound = server->bind();
  if (!bound) throw std::runtime_error("bind: " + bound.error());
  std::thread serving([server] { server->run(); });

  Figures figures;
  std::this_thread::sleep_for(200ms);
  reset_peak();
  figures.base_kib = status_kib("VmRSS");
  const auto began = std::chrono::steady_clock::now();
  // The clients: this program again, in client mode; its one line back.
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // Made before the fork: the child may not allocate before it execs.
  const std::string port = std::to_string(bound->port()), n = std::to_string(count), kib = std::to_string(size_kib),
                    times = std::to_string(repeat);
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    execl(self, self, "--client", kind.c_str(), port.c_str(), n.c_str(), kib.c_str(), times.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char buffer[256];
  ssize_t got;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0) figures.client.append(buffer, static_cast<std::size_t>(got));
  close(out[0]);
  waitpid(child, nullptr, 0);
  // What the server still has to handle (frames read before the clients
  // ended) is part of the flood.
  for (int i = 0; i < 600 && server->stats().buffered_bytes > server->stats().connections * 16 * 1024; ++i)
    std::this_thread::sleep_for(50ms);
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  figures.peak_kib = status_kib("VmHWM");
  figures.stats = server->stats();
  figures.most_listed = shell.most_listed.load();
  if (!figures.client.empty() && figures.client.back() == '\n') figures.client.pop_back();

  server->stop();
  serving.join();
  app->shutdown();
  return figures;
}

std::size_t flag(int argc, char** argv, const std::string& name, std::size_t fallback) {
  const std::string prefix = "--" + name + "=";
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind(prefix, 0) == 0) return std::stoull(argv[i] + prefix.size());
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--client")
    return run_client(argv[2], static_cast<std::uint16_t>(std::stoul(argv[3])), std::stoul(argv[4]),
                      std::stoul(argv[5]), std::stoul(argv[6]));
  raise_descriptor_limit();
  bool limits = true;
  for (int i = 1; i < argc; ++i) limits &= std::string(argv[i]) != "--no-limits";
  const std::size_t frames = flag(argc, argv, "frames", 30), frame_mib = flag(argc, argv, "frame-mib", 63),
                    idle = flag(argc, argv, "idle", 1000), half = flag(argc, argv, "half", 3000),
                    states = flag(argc, argv, "states", 0), state_kib = flag(argc, argv, "state-kib", 8192),
                    state_repeat = flag(argc, argv, "state-repeat", 1);

  // The report on the original standard output; the program's lines away.
  FILE* report = fdopen(dup(1), "w");
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  dup2(null, 1);
  auto log = std::make_shared<NullLog>();
  vd::log::set_sink_for_testing(log);

  const vd::revit::ServerOptions defaults;
  std::fprintf(
      report, "limits: %s; bound on message bytes %llu MiB\n", limits ? "on" : "lifted",
      limits ? static_cast<unsigned long long>(
                   (defaults.max_connections * defaults.message_share_bytes + defaults.shared_message_bytes) >> 20)
             : 0ull);
  std::fprintf(report, "%-34s %10s %10s %12s %12s %7s  %s\n", "flood", "rss before", "peak rss", "peak buffered",
               "buffered end", "listed", "clients");
  struct Run {
    std::string kind;
    std::size_t count;
  };
  for (const Run& run : {Run{"frames", frames}, Run{"idle", idle}, Run{"half", half}, Run{"states", states}}) {
    if (run.count == 0) continue;
    const std::size_t kib = run.kind == "states" ? state_kib : frame_mib << 10;
    const Figures f = flood(argv[0], run.kind, run.count, kib, state_repeat, limits);
    const std::string name = run.kind == "frames"
                                 ? std::to_string(run.count) + " x " + std::to_string(frame_mib) + " MiB frames"
                             : run.kind == "states" ? std::to_string(run.count) + " x " + std::to_string(state_repeat) +
                                                          " x " + std::to_string(kib) + " KiB document states"
                             : run.kind == "idle" ? std::to_string(run.count) + " idle upgrades"
                                                  : std::to_string(run.count) + " half-sent upgrades";
    std::fprintf(report, "%-34s %7llu MiB %7llu MiB %8llu MiB %8llu KiB %7zu  %s (%.1f s)\n", name.c_str(),
                 static_cast<unsigned long long>(f.base_kib >> 10), static_cast<unsigned long long>(f.peak_kib >> 10),
                 static_cast<unsigned long long>(f.stats.peak_buffered_bytes >> 20),
                 static_cast<unsigned long long>(f.stats.buffered_bytes >> 10), f.most_listed, f.client.c_str(),
                 f.seconds);
    std::fflush(report);
  }
  vd::log::set_sink_for_testing(nullptr);
  return 0;
}
