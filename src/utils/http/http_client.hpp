#pragma once
// Outgoing HTTP(S) for the whole program: one libcurl multi loop on its own
// thread serves any number of parallel transfers. Only http and https are
// spoken (redirects included), TLS is always verified, proxies come from the
// environment (http_proxy, https_proxy, all_proxy, no_proxy). With
// Options::local_network_origins, addresses on this machine and on local
// networks are reached only for the origins named there.
#include "utils/cancellation_token.hpp"
#include "utils/result.hpp"
#include "utils/safe_open.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vd::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url{};
  // Sent as given. Names must be HTTP tokens; values must not hold CR, LF or
  // NUL. An empty value is sent as an empty header.
  Headers headers{};
  // Engaged (even when empty) means a body with a Content-Length. No
  // Content-Type is invented for it: set one in `headers`.
  std::optional<std::string> body{};
  // Send the first `size` bytes of this open file as the body, read from
  // disk as the transfer goes (never whole into memory), with a
  // Content-Length of `size`. The descriptor is read with pread, so its
  // offset does not matter; it must stay open until the transfer ends (the
  // request keeps a reference). A read that fails, or a file that turns out
  // shorter, ends the transfer with "could not read the file to upload: " and
  // the reason. Replaces `body`.
  struct FileBody {
    std::shared_ptr<const vd::UniqueFd> fd{};
    std::uint64_t size = 0;
  };
  std::optional<FileBody> body_from_file{};
  // Stream the response body to this file (created or truncated) instead of
  // Response::body. On failure the partial file is left for the caller.
  std::optional<std::filesystem::path> body_to_file{};
  bool follow_redirects = true;  // at most 10
  // Limit for the whole transfer; none by default, so a large body on a slow
  // link still arrives as long as it keeps moving. Error "request timed out".
  std::optional<std::chrono::milliseconds> timeout{};
  // Limit for setting up each connection: name lookup, TCP and TLS. 30 s
  // when unset. Error "connection timed out".
  std::optional<std::chrono::milliseconds> connect_timeout{};
  // Once connected, the longest time no byte may move either way (the
  // server thinking before it answers counts as no movement). 60 s when
  // unset. Error "no response from the server" before the response head has
  // arrived, "the server stopped sending data" after.
  std::optional<std::chrono::milliseconds> stall_timeout{};
  // The transfer fails ("response body too large") as soon as more body
  // bytes than this arrive, or at the head when its Content-Length says
  // more will; unlimited when unset.
  std::optional<std::uint64_t> max_body_bytes{};
  // For callers that have no use for an error page: a final response (after
  // redirects) whose status is outside 200-299 ends the transfer as soon as
  // its head has arrived. The Response then has the status, headers and URL
  // but an empty body, and nothing is written into body_to_file.
  bool skip_error_body = false;
};

inline constexpr std::chrono::milliseconds kDefaultConnectTimeout = std::chrono::seconds(30);
inline constexpr std::chrono::milliseconds kDefaultStallTimeout = std::chrono::seconds(60);

struct Response {
  long status = 0;
  Headers headers{};  // of the final response, in arrival order
  std::string body{};
  std::string effective_url{};  // after redirects
};

// Any HTTP status is a Response; errors are transport failures, exceeded
// time limits, refused requests and cancellation (the text is then exactly
// "cancelled"). Error texts are English sentences and never carry a URL's
// query string.
class HttpClient {
 public:
  struct Options {
    // CA bundle used instead of the system's (tests with their own CA).
    std::optional<std::string> ca_file{};
    // The only origins ("scheme://host:port", as origin_of writes them) that
    // may be served from loopback, link-local or private addresses (see
    // local_networks.hpp): the program's own services. When set, the address
    // of every connection is checked after its name is looked up and before
    // anything, TLS included, is sent to it, at every redirect hop; a
    // connection for any other origin is not made and the request fails with
    // "request refused: ...". The proxies named in the environment are the
    // user's choice and are connected to wherever they are; what a proxy
    // connects to is the proxy's business. Unset: no such check (tests
    // against servers of their own on loopback).
    std::optional<std::vector<std::string>> local_network_origins{};
  };
  using TransferId = std::uint64_t;
  using Callback = std::function<void(vd::Result<Response>)>;

  HttpClient();
  explicit HttpClient(Options options);
  // Cancels everything outstanding (completions report "cancelled") and
  // joins the loop thread.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Completes on the awaiting coroutine's executor. Build the Request in a
  // named variable first: g++ 12 miscompiles an aggregate temporary inside a
  // co_await expression (`co_await fetch({.url = u})` frees a bad pointer).
  //
  // When `cancel` fires the transfer is dropped at once (its connection
  // closed) and the result is the error "cancelled".
  boost::asio::awaitable<vd::Result<Response>> fetch(Request request, CancellationToken cancel);
  // Without a way to cancel. Not a default argument: g++ 12 destroys a
  // default argument's temporary twice when the call stands in a co_await
  // expression, and the token owns shared state.
  boost::asio::awaitable<vd::Result<Response>> fetch(Request request);

  // Callback form. `done` runs exactly once, on the client's loop thread: keep
  // it short; it may call start() and cancel() but must not destroy the
  // client.
  TransferId start(Request request, Callback done);
  // Drops the transfer if it is still running; its callback gets "cancelled".
  void cancel(TransferId id);

 private:
  struct Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace vd::http
