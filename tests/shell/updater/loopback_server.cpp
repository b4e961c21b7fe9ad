/*
 * Answers HTTP requests from preset routes on a loopback port. The constructor listens before it
 * starts the acceptor thread, which hands each connection to a thread of its own; that thread
 * reads one request head, counts the hit, copies the route and sends the reply at the route's
 * pace. One mutex guards the routes, the hit counts and the drip waits. Shutdown is signalled
 * through stopping_, which the loops look at between short timeouts.
 */
#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace vd::updater::testing {

LoopbackServer::LoopbackServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // sin_port stays 0, so bind picks a free port; getsockname then writes the chosen one back into
  // addr for port_.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("loopback server: cannot listen");
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  wake_.notify_all();
  // The acceptor goes first: it alone adds to connections_, so once it has ended the list can be
  // walked without the mutex.
  acceptor_.join();
  for (auto& t : connections_) t.join();
  ::close(listen_fd_);
}

void LoopbackServer::set(const std::string& path, Route route) {
  std::lock_guard lock(mutex_);
  // A reply already under way keeps its own copy of the route, so a replacement affects later
  // requests only.
  routes_[path] = std::move(route);
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int LoopbackServer::hits(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

void LoopbackServer::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // Returns after 50 ms at the latest, so stopping_ is noticed even when no client connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Sends and receives give up now and then so that shutdown is noticed
    // even when the client has gone quiet.
    timeval tv{0, 100'000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

bool LoopbackServer::send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    if (stopping_) return false;
    // Without MSG_NOSIGNAL, writing to a client that hung up would raise SIGPIPE and end the test
    // process.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return false;  // the client hung up
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void LoopbackServer::serve(int fd) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && !stopping_) continue;
    if (n <= 0) return;
    head.append(buf, static_cast<std::size_t>(n));
  }
  // "GET /path HTTP/1.1"
  auto start = head.find(' ') + 1;
  // For "GET /package HTTP/1.1" start is 4 and the next space is at 12, which leaves the 8
  // characters of "/package".
  std::string path = head.substr(start, head.find(' ', start) - start);

  Route route;
  bool found = false;
  {
    // Copying under the lock and sending after its release keeps a slow reply from blocking set(),
    // hits() and other connections. Unknown paths are counted too.
    std::lock_guard lock(mutex_);
    ++hits_[path];
    if (auto it = routes_.find(path); it != routes_.end()) {
      route = it->second;
      found = true;
    }
  }
  if (!found) {
    const std::string reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    send_all(fd, reply.data(), reply.size());
    return;
  }

  std::string reply_head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
  if (route.pace != Pace::Endless) reply_head += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
  reply_head += "\r\n";
  if (!send_all(fd, reply_head.data(), reply_head.size())) return;

  switch (route.pace) {
    case Pace::Whole:
      send_all(fd, route.body.data(), route.body.size());
      return;
    case Pace::Endless: {
      // Doubling an empty string would never reach 64 KiB, so an empty body starts as a single
      // 'x'.
      std::string chunk = route.body.empty() ? std::string(1, 'x') : route.body;
      while (chunk.size() < 64 * 1024) chunk += chunk;
      while (send_all(fd, chunk.data(), chunk.size())) {
      }
      return;
    }
    case Pace::Drip:
      for (char c : route.body) {
        if (!send_all(fd, &c, 1)) return;
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, route.every, [this] { return stopping_.load(); })) return;
      }
      return;
  }
}

}  // namespace vd::updater::testing
