#pragma once
// The program's add-in server on a free loopback port, served by a thread of
// the test until stop() (or destruction).
#include "revit/websocket_server/server.hpp"

#include <memory>
#include <thread>

namespace vd::test {

class LoopbackServer {
 public:
  ~LoopbackServer() { stop(); }

  // Binds 127.0.0.1 on a free port (whatever `options.address` says) and
  // starts serving; the bind error otherwise.
  Result<void> start(AppHandle app, revit::ServerOptions options = {}) {
    options.address = {boost::asio::ip::make_address_v4("127.0.0.1"), 0};
    server_ = std::make_shared<revit::WebSocketServer>(std::move(app), options);
    auto bound = server_->bind();
    if (!bound) return err(bound.error());
    port_ = bound->port();
    thread_ = std::thread([server = server_] { server->run(); });
    return {};
  }

  void stop() {
    if (!server_) return;
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
  }

  std::uint16_t port() const { return port_; }
  revit::ServerStats stats() const { return server_->stats(); }

 private:
  std::shared_ptr<revit::WebSocketServer> server_;
  std::thread thread_;
  std::uint16_t port_ = 0;
};

}  // namespace vd::test
