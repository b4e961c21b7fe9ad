/*
 * Makes listening and accepted TCP sockets through direct system calls that set close-on-exec at
 * creation, then hands the descriptors to Asio objects. An acceptor goes through open_listening
 * first, which leaves it non-blocking, and accept then alternates between awaiting readiness and
 * trying to take a connection. For sockets made elsewhere, the process's descriptors are compared
 * before and after a callback and the new ones are flagged.
 */
#include "utils/net/close_on_exec.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace vd::net {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// Reads errno, so it has to run before another call can overwrite it.
error_code last_error() { return error_code(errno, boost::system::system_category()); }

// The process's open descriptors that are sockets.
std::set<int> open_sockets() {
  std::set<int> sockets;
  std::error_code ec;
  // The listing's own descriptor appears here too, but it is a directory and fails the socket
  // test.
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const int fd = std::atoi(name.c_str());
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) sockets.insert(fd);
  }
  return sockets;
}

}  // namespace

int open_socket(int family, int type, int protocol) { return ::socket(family, type | SOCK_CLOEXEC, protocol); }

error_code open_listening(tcp::acceptor& acceptor, const tcp::endpoint& at, bool reuse_address) {
  const int fd = open_socket(at.protocol().family(), SOCK_STREAM, IPPROTO_TCP);
  if (fd < 0) return last_error();
  error_code ec;
  acceptor.assign(at.protocol(), fd, ec);
  // The acceptor owns the descriptor only once assign succeeds, so here it is closed by hand;
  // later failures close it through the acceptor.
  if (ec) {
    ::close(fd);
    return ec;
  }
  // Has to precede bind, which is where the system consults this option.
  if (reuse_address) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(at, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  // accept() below must never wait in the system call: readiness is awaited.
  if (!ec) acceptor.non_blocking(true, ec);
  if (ec) {
    error_code ignored;
    acceptor.close(ignored);
  }
  return ec;
}

asio::awaitable<std::tuple<error_code, tcp::socket>> accept(tcp::acceptor& acceptor, asio::any_io_executor executor) {
  for (;;) {
    auto [waited] = co_await acceptor.async_wait(tcp::acceptor::wait_read, asio::as_tuple(asio::use_awaitable));
    if (waited) co_return std::tuple{waited, tcp::socket(executor)};
    // The acceptor can be closed between the wait completing and this coroutine resuming, and its
    // native handle would then be no valid descriptor.
    if (!acceptor.is_open()) co_return std::tuple{error_code(asio::error::operation_aborted), tcp::socket(executor)};
    const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Nothing after all (the peer gave up before it was taken): wait again.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR) continue;
      co_return std::tuple{last_error(), tcp::socket(executor)};
    }
    error_code ec;
    // The local endpoint tells whether the listener is IPv4 or IPv6, which assign needs to know.
    const tcp::endpoint local = acceptor.local_endpoint(ec);
    tcp::socket socket(executor);
    if (!ec) socket.assign(local.protocol(), fd, ec);
    if (ec) {
      ::close(fd);
      co_return std::tuple{ec, tcp::socket(executor)};
    }
    co_return std::tuple{error_code{}, std::move(socket)};
  }
}

void close_on_exec_sockets_made_by(const std::function<void()>& make) {
  const std::set<int> before = open_sockets();
  make();
  for (const int fd : open_sockets()) {
    if (before.contains(fd)) continue;
    // The current flags are read first so that setting this one keeps the others.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace vd::net
