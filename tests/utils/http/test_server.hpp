#pragma once
// A loopback HTTP(S) server for the client tests, on port 0 and its own
// thread. Routes:
//   /echo          200; body = request body; "X-Method: <method>" and each
//                  request header "X-Name" sent back as "X-Echo-X-Name"
//   /status/404    404 "not here"
//   /redirect?to=U 302 to U
//   /redirect-file 302 to a file:// URL
//   /bytes/N       N bytes of byte_pattern()
//   /hold          never answers; reports arrival and the client's close
//   /cut/S         status S announcing 100000 body bytes, sends 1000, closes
//   /drip?n=N&ms=M[&stop=K]
//                  200 with N bytes of byte_pattern(), one every M ms; with
//                  `stop`, silent after K bytes until the client closes
//   /slow-read     reads the first 4 MiB of the request body in 64 KiB bites
//                  10 ms apart and the rest at once, then answers 200 with
//                  the number of bytes read
//   /barrier?...   answers nothing until barrier_size requests are waiting;
//                  then each gets its own query as body
// and any target that begins with a prefix given to reply(): that answer.
// Every request is recorded as parsed and as the bytes that arrived.
#include <boost/asio/ssl/context.hpp>

#include <cstddef>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vd::http::test {

struct SeenRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string raw;  // the request exactly as it arrived: head and body
  bool has_header(const std::string& name) const;
};

std::string byte_pattern(std::size_t size);

class TestServer {
 public:
  // With a TLS context, speaks HTTPS only.
  explicit TestServer(std::shared_ptr<boost::asio::ssl::context> tls = nullptr, std::size_t barrier_size = 0);
  ~TestServer();

  std::string url(const std::string& path) const;  // http(s)://127.0.0.1:<port><path>
  std::vector<SeenRequest> requests() const;

  // From now on, a request whose target begins with `prefix` is answered
  // with this status and body (the longest matching prefix wins).
  void reply(std::string prefix, unsigned status, std::string body, std::string content_type = "application/json");

  std::shared_future<void> hold_arrived;
  std::shared_future<void> hold_closed;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vd::http::test
