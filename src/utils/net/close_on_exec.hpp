#pragma once
// TCP sockets whose descriptors are closed when the process starts another
// program. Asio creates and accepts sockets without that flag, and a child
// started by a launcher that hands its descriptors on (WebKit starts its web
// and network processes so) would keep the program's listening port and its
// connections open for as long as it lives. The flag is set when the
// descriptor is made, so no child started meanwhile on another thread can
// catch one without it.
//
//   error_code ec = open_listening(acceptor, {address, port}, true);
//   auto [ec, socket] = co_await accept(acceptor, executor);   // as async_accept
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <functional>
#include <tuple>

namespace vd::net {

// Opens the acceptor, binds it to `at` and listens, as open, bind and listen
// would; on failure the acceptor is closed again.
boost::system::error_code open_listening(boost::asio::ip::tcp::acceptor& acceptor,
                                         const boost::asio::ip::tcp::endpoint& at, bool reuse_address);

// The next connection, with its socket on `executor`: what
// acceptor.async_accept(executor) gives. operation_aborted once the acceptor
// is closed. The acceptor must have been opened by open_listening.
boost::asio::awaitable<std::tuple<boost::system::error_code, boost::asio::ip::tcp::socket>> accept(
    boost::asio::ip::tcp::acceptor& acceptor, boost::asio::any_io_executor executor);

// socket(2) with the flag, for libraries that let their caller make their
// sockets (curl's open-socket hook). -1 with errno set on failure.
int open_socket(int family, int type, int protocol);

// Runs `make` and closes on exec the sockets it left open without the flag,
// for libraries that make sockets of their own the caller cannot reach
// (curl's multi handle keeps a socket pair to wake its loop). Only for a
// step that runs before the process starts children: one started while
// `make` runs could still catch them.
void close_on_exec_sockets_made_by(const std::function<void()>& make);

}  // namespace vd::net
