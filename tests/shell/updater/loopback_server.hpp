#pragma once
// A plain HTTP/1.1 server on 127.0.0.1 (port 0) that plays a hostile update
// host: besides whole answers it can send a body that never ends or drip
// one byte at a time. One thread per connection; every answer closes its
// connection.
//
//   LoopbackServer server;
//   server.set("/releases.json", {.body = "{...}"});
//   server.set("/package", {.pace = LoopbackServer::Pace::Endless});
//   http.fetch(server.url("/package"));
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vd::updater::testing {

class LoopbackServer {
 public:
  enum class Pace {
    Whole,    // Content-Length and the body at once
    Endless,  // no length, the body repeated until the client hangs up
    Drip,     // Content-Length, then one byte of the body every `every`
  };
  struct Route {
    std::string body;
    Pace pace = Pace::Whole;
    std::chrono::milliseconds every{0};
  };

  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void set(const std::string& path, Route route);  // unknown paths answer 404
  std::string url(const std::string& path) const;
  int hits(const std::string& path) const;  // requests seen for the path

 private:
  void accept_loop();
  void serve(int fd);
  bool send_all(int fd, const char* data, std::size_t size);

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable wake_;  // ends drip waits at shutdown
  std::map<std::string, Route> routes_;
  std::map<std::string, int> hits_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace vd::updater::testing
