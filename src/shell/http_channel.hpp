#pragma once
// The page's HTTP channel: every request the web application makes goes
// through these four host commands and the program's one HttpClient, never
// through the webview's own network stack.
//
// A request lives under a request id ("rid") from `fetch` until its body is
// read or it is cancelled:
//
//   fetch            {"method": "GET", "url": "https://host/path?q=1",
//                     "headers": [["Accept", "application/json"], ...],   optional, default []
//                     "body": "<Base64 of the body bytes>" | null}        optional, default null
//                    -> 17  (the rid; nothing is sent yet)
//   fetch_send       {"rid": 17}
//                    -> {"status": 200, "statusText": "OK", "url": "<final URL after redirects>",
//                        "headers": [["content-type", "application/json"], ...], "rid": 17}
//   fetch_read_body  {"rid": 17} -> {"base64": "<Base64 of the body bytes>"}; releases the rid
//   fetch_cancel     {"rid": 17} -> null; releases the rid
//
// - Only http and https addresses are accepted (the caller checks its URL
//   scope as well). Plain http goes only to `plain_http_origins`, the
//   program's own services: a page must not be able to reach other local
//   ports (databases, caches, admin consoles) that speak or half-speak HTTP.
//   Header names must be HTTP tokens and values free of CR, LF and NUL;
//   Content-Length, Transfer-Encoding and Host are refused because the
//   channel frames the request itself. Refused requests send nothing.
// - Redirects (301, 302, 303, 307, 308; at most 10) are followed by the
//   channel, hop by hop, and each new address is checked like the first one
//   before anything is sent to it; a redirect the channel may not follow
//   fails the send. As in browsers, 303 (and 301 or 302 after a POST) turns
//   the request into a GET without body, and a hop to another origin drops
//   Authorization, Cookie and Proxy-Authorization.
// - Any HTTP status, 4xx and 5xx included, is a response, not an error.
//   "statusText" is the standard reason phrase of the status ("" for codes
//   without one): the HTTP client does not keep the status line's phrase, and
//   HTTP/2 has none.
// - Response headers are in arrival order; bytes that are not UTF-8 are read
//   as Latin-1 (as browsers do), so the reply is always valid JSON.
// - The response body is streamed to a private temporary file, not memory,
//   and refused when larger than `max_body_bytes`; `fetch_read_body` reads
//   it back (on the `blocking` executor). Request bodies have the same limit,
//   which is chosen so that a body's Base64 fits in one page reply (see
//   kMaxReplyTextBytes in bridge.hpp).
// - `fetch_cancel` on a request being sent drops its transfer at once: the
//   pending `fetch_send` fails with "cancelled". A failed `fetch_send`
//   releases its rid too.
// - Rids are never reused. At most `max_outstanding` rids are alive per
//   channel; further `fetch` calls fail until some are released.
// - Errors are English sentences; they never repeat a URL, a header value
//   or a body.
//
// Thread-safe: calls may come from several tasks and threads at once.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "utils/http/http_client.hpp"
#include "utils/result.hpp"

namespace vd::shell {

class HttpChannel {
 public:
  struct Options {
    std::size_t max_outstanding = 512;
    std::uint64_t max_body_bytes = kMaxBodyBytes;
    // Parent of the channel's private folder for response bodies; the
    // system's temporary folder when empty.
    std::filesystem::path temp_root{};
    // Where plain http may go: "http://host:port", lower case, the port
    // written out. https addresses are not limited by it.
    std::vector<std::string> plain_http_origins{};
    // Where stored bodies are read back and encoded; the calling thread
    // when empty.
    boost::asio::any_io_executor blocking{};
  };
  // The largest body whose reply the page takes without stalling the
  // window (measured: bench/replies).
  static constexpr std::uint64_t kMaxBodyBytes = 8ull * 1024 * 1024;

  // `client` must outlive every send this channel starts.
  explicit HttpChannel(http::HttpClient& client);
  HttpChannel(http::HttpClient& client, Options options);
  // Cancels sends in flight (they fail with "cancelled") and removes the
  // stored bodies.
  ~HttpChannel();
  HttpChannel(const HttpChannel&) = delete;
  HttpChannel& operator=(const HttpChannel&) = delete;

  // `command` is "fetch", "fetch_send", "fetch_read_body" or "fetch_cancel"
  // (a "plugin:http|" prefix is accepted too).
  boost::asio::awaitable<Result<nlohmann::json>> handle(std::string_view command, const nlohmann::json& args);

  Result<nlohmann::json> fetch(const nlohmann::json& args);
  boost::asio::awaitable<Result<nlohmann::json>> fetch_send(const nlohmann::json& args);
  boost::asio::awaitable<Result<nlohmann::json>> fetch_read_body(const nlohmann::json& args);
  Result<nlohmann::json> fetch_cancel(const nlohmann::json& args);

  // Rids alive now.
  std::size_t outstanding() const;

 private:
  struct State;
  // Shared with sends in flight, which may finish after the channel is gone.
  std::shared_ptr<State> state_;
};

}  // namespace vd::shell
