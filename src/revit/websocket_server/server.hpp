#pragma once
// The local WebSocket server the Revit add-ins connect to: 127.0.0.1:8080,
// GET "/ws" with a WebSocket upgrade. Each connection is one Revit instance:
// registered with a fresh id as soon as it is upgraded (the add-in reports
// its document only afterwards, and the page lists it meanwhile), its
// messages handled one at a time in arrival order, removed when it ends.
//
//   auto server = std::make_shared<WebSocketServer>(app);        // 127.0.0.1:8080
//   std::thread(run_websocket_server, server).detach();         // prints its own failures
//   ...
//   server->stop();                                             // at exit
//
// The server has an io_context of its own, run by its own threads; the
// program's runtime and this one meet only in the registry and in events.
// Writes to a connection go through that connection's strand.
//
// Refused: other paths (404), other methods on "/ws" (405), a GET that is
// not a valid upgrade (400), any upgrade that carries an Origin header
// (403): add-ins send none, and a web page in a browser on this machine must
// not be able to drive Revit through the program; and an upgrade while
// `max_connections` are open (503). ServerOptions bounds what a flood of
// connections can make the server hold.
#include "app/app.hpp"
#include "utils/result.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vd::revit {

// The server's limits. Any local process can connect, so each resource a
// connection can make the server hold has a bound, and the bound of the
// whole is their sum: the bytes of add-in messages buffered (read, or being
// handled) never exceed
//     max_connections * message_share_bytes + shared_message_bytes
// (192 MiB with these values), whatever the peers send.
struct ServerOptions {
  boost::asio::ip::tcp::endpoint address{boost::asio::ip::make_address_v4("127.0.0.1"), 8080};
  // How long a frame to an add-in may take to go out; an add-in that stops
  // reading for longer loses its connection instead of stalling its senders.
  std::chrono::milliseconds write_limit = std::chrono::seconds(60);
  // Largest message read; a larger one closes that connection (1009).
  std::uint64_t max_message_bytes = 64ull * 1024 * 1024;
  // How long a new connection has for its upgrade request, and again for
  // the answer to go out (and, later, for a closing handshake). An add-in on
  // this machine sends its request at once; a connection that dawdles is
  // only holding a slot.
  std::chrono::milliseconds upgrade_limit = std::chrono::seconds(5);
  // Upgraded connections at once. A connection is a Revit instance listed
  // to the page; a designer runs a few, and 16 leaves room for add-ins that
  // reconnect while their old connection winds down. An upgrade beyond it is
  // answered 503.
  std::size_t max_connections = 16;
  // Connections still sending their upgrade request. When a new connection
  // finds them all taken, the oldest is closed: a real add-in's request
  // comes within milliseconds, so a flood of half-sent requests loses its
  // own connections first, not the add-ins'.
  std::size_t max_pending_upgrades = 16;
  // Bytes each connection may hold for the message it reads or has handled
  // without drawing on the shared room: a large project's document state or
  // a family's parse result (1 - 4 MiB) always fits, whatever other
  // connections send.
  std::uint64_t message_share_bytes = 4ull * 1024 * 1024;
  // Room shared by every connection for messages beyond their share: two
  // of the largest message at once. A frame whose header asks for more than
  // is free waits, unread, until it fits (the add-in's own sending then
  // waits in the socket); a message that already holds shared room and needs
  // more than is free, or that could never fit, closes its connection with
  // 1009 "message too big" (it cannot wait while holding room others wait
  // for).
  std::uint64_t shared_message_bytes = 128ull * 1024 * 1024;
  // How long a message that has drawn on the shared room has to arrive
  // whole, from its first byte beyond the connection's share. An add-in
  // writes a message it has built in one go, and tens of MiB cross the
  // loopback in well under a second; a sender that stops half-way would
  // otherwise keep the room, and the other add-ins' large messages waiting,
  // for as long as it likes. At the limit its connection is closed with 1008
  // "message too slow".
  std::chrono::milliseconds shared_room_limit = std::chrono::seconds(20);
};

// What the server holds now, and the most message bytes it has held.
struct ServerStats {
  std::size_t connections = 0;       // upgraded, or being answered
  std::size_t pending_upgrades = 0;  // accepted, upgrade not done
  std::uint64_t buffered_bytes = 0;  // message bytes held (capacity), every connection
  std::uint64_t peak_buffered_bytes = 0;
};

class WebSocketServer {
 public:
  explicit WebSocketServer(AppHandle app, ServerOptions options = {});
  ~WebSocketServer();
  WebSocketServer(const WebSocketServer&) = delete;
  WebSocketServer& operator=(const WebSocketServer&) = delete;

  // Binds and listens; the system's error text on failure.
  Result<boost::asio::ip::tcp::endpoint> bind();
  // Serves on the calling thread and `extra_threads` more until stop().
  void run(unsigned extra_threads = 1);
  // Closes the listener and every connection and waits for run() to
  // return (if it is running). Any thread but the server's own.
  void stop();

  const ServerOptions& options() const { return options_; }
  ServerStats stats() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
  ServerOptions options_;
};

// The server thread: binds, then serves until stopped. Writes "error binding
// to 127.0.0.1:8080: " + cause (or "Failed building the Runtime") to
// standard error and returns when it cannot; the program goes on without
// the add-in link.
void run_websocket_server(std::shared_ptr<WebSocketServer> server);

}  // namespace vd::revit
