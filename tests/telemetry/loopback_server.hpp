/*
 * Accepts HTTP connections on a background thread, stores each request under a mutex and answers
 * it with a fixed success body. Tests point a client at url(), block in wait_for() until enough
 * requests are in, and call release_held() to let a held one be answered. The mutex guards the
 * request list and both flags, and one condition variable signals changes in either direction.
 */
#pragma once
// A one-connection-at-a-time HTTP listener on 127.0.0.1 (port 0) that records
// every request and can hold the first one unanswered until released.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recording_transport.hpp"

namespace vd::telemetry::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::string content_type;
  std::string body;
};

class LoopbackServer {
 public:
  explicit LoopbackServer(bool hold_first_request = false)
      : acceptor_(ioc_, {boost::asio::ip::make_address("127.0.0.1"), 0}), hold_first_(hold_first_request) {
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackServer() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      // Released as well, so that serve() leaves its wait for a held request; with stopping_ set
      // it then returns without answering.
      released_ = true;
    }
    cv_.notify_all();
    // Wake the blocking accept with a connection of our own.
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket poke(ioc_);
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }

  std::string url() const {
    // The acceptor was bound to port 0, so the real port is known only from its endpoint.
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/v2/track";
  }

  std::vector<ReceivedRequest> wait_for(std::size_t n) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, kHangGuard, [&] { return received_.size() >= n; }))
      ADD_FAILURE() << "only " << received_.size() << " of " << n << " requests arrived";
    return received_;
  }

  void release_held() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }

 private:
  void serve() {
    namespace http = boost::beast::http;
    for (;;) {
      boost::asio::ip::tcp::socket socket(ioc_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      {
        std::lock_guard lock(mu_);
        // Checked straight after accept, since the connection may be the destructor's own poke.
        if (stopping_) return;
      }
      if (ec) continue;
      // Lives as long as the connection: a read may pull in bytes of the next request, which the
      // next round must find here.
      boost::beast::flat_buffer buffer;
      for (;;) {
        http::request<http::string_body> req;
        http::read(socket, buffer, req, ec);
        if (ec) break;
        {
          std::unique_lock lock(mu_);
          received_.push_back({std::string(req.method_string()), std::string(req.target()),
                               std::string(req[http::field::content_type]), req.body()});
          // The list spans all connections, so size 1 means the first request since the server
          // started.
          const bool hold = hold_first_ && received_.size() == 1;
          // Signalled before holding, so wait_for(1) returns while the request is still
          // unanswered.
          cv_.notify_all();
          if (hold) cv_.wait(lock, [&] { return released_; });
          if (stopping_) return;
        }
        http::response<http::string_body> res{http::status::ok, req.version()};
        res.set(http::field::content_type, "application/json");
        res.body() = R"({"itemsReceived":1,"itemsAccepted":1,"errors":[]})";
        res.keep_alive(req.keep_alive());
        res.prepare_payload();
        http::write(socket, res, ec);
        if (ec || !req.keep_alive()) break;
      }
    }
  }

  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  const bool hold_first_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<ReceivedRequest> received_;
  bool released_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vd::telemetry::testing
