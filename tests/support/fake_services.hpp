#pragma once
// Runs the fake services server (tests/fakes/server.mjs) for the lifetime of
// a test object and talks to its control endpoints.
//
//   vd::test::FakeServices fakes;          // free port
//   vd::test::FakeServices fakes{4510};    // the port the local build calls
//   fakes.publish_update("0.9.0");
//
// Construction throws std::runtime_error (which fails the test with its
// message) if node cannot be started or the server is not listening within
// 20 s. The destructor ends the server's whole process group and reaps it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json.hpp>

namespace vd::test {

struct HttpReply {
  long status = 0;  // 0 when no answer arrived
  std::string body;
  int curl_code = 0;     // CURLcode of the transfer, 0 (CURLE_OK) on success
  std::string error;     // libcurl's text when curl_code != 0
  std::string location;  // the Location header as sent, empty without one (redirects are not followed)
};

class FakeServices {
 public:
  FakeServices();                             // a free port
  explicit FakeServices(std::uint16_t port);  // this port, or throw
  ~FakeServices();
  FakeServices(const FakeServices&) = delete;
  FakeServices& operator=(const FakeServices&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:<port>"

  // Plain HTTP to the fake; `path` starts with "/".
  HttpReply get(std::string_view path, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  HttpReply post_json(std::string_view path, std::string_view json_text) const;
  HttpReply post(std::string_view path, std::string_view body, std::string_view content_type,
                 const std::vector<std::string>& extra_headers = {}) const;

  // Control helpers; each throws std::runtime_error when the fake refuses.
  nlohmann::json publish_update(std::string_view version);  // -> the manifest
  void set_raw_manifest(long status, std::string_view body);
  void add_rule(const nlohmann::json& rule);
  void reset();
  nlohmann::json telemetry() const;    // stored Application Insights envelopes
  nlohmann::json request_log() const;  // [{method, path, headers, body, time}]

  static std::filesystem::path source_dir();    // the repository root
  static std::filesystem::path fixtures_dir();  // tests/fakes/fixtures

 private:
  void start(std::uint16_t port);
  void stop();
  nlohmann::json control_json(const HttpReply& reply, std::string_view what) const;

  pid_t pid_ = -1;
  int stdin_fd_ = -1;  // closing it also ends the server (--exit-with-stdin)
  std::uint16_t port_ = 0;
};

}  // namespace vd::test
