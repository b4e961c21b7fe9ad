#pragma once
// The local WebSocket server the Revit add-ins connect to: 127.0.0.1:8080,
// GET "/ws" with a WebSocket upgrade. Each connection is one Revit instance:
// registered with a fresh id, its messages handled one at a time in arrival
// order, removed when it ends.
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
// not a valid upgrade (400), and any upgrade that carries an Origin header
// (403): add-ins send none, and a web page in a browser on this machine must
// not be able to drive Revit through the program.
#include "app/app.hpp"
#include "utils/result.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vd::revit {

struct ServerOptions {
  boost::asio::ip::tcp::endpoint address{boost::asio::ip::make_address_v4("127.0.0.1"), 8080};
  // How long a frame to an add-in may take to go out; an add-in that stops
  // reading for longer loses its connection instead of stalling its senders.
  std::chrono::milliseconds write_limit = std::chrono::seconds(60);
  // Largest message read; a larger one closes that connection (1009).
  std::uint64_t max_message_bytes = 64ull * 1024 * 1024;
  // How long a new connection has to send its upgrade request.
  std::chrono::milliseconds request_limit = std::chrono::seconds(30);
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
