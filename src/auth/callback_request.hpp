#pragma once
// Reading the browser's redirect to the sign-in listener: the request target
// of its first line, and the authorization code in that target's query.
//
//   auto target = read_request_target("GET /auth/callback?code=abc&scope=x HTTP/1.1\r\nHost: ...");
//   // *target == "/auth/callback?code=abc&scope=x"
//   auto url = parse_callback_url(*target);   // url->path == "/auth/callback", url->query == "code=abc&scope=x"
//   auto code = get_code_from_request(*target);  // *code == "abc"
//   auto state = query_value(*url, "state");      // nothing: no "state" pair
//
// The target is read the way a browser's URL parser would read
// "http://127.0.0.1" + target (WHATWG URL rules), not by RFC 3986: browsers
// send characters such as "|", "^", "{" and '"' unescaped in a query, and a
// strict parser would refuse a callback the browser considers fine.
#include "utils/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vd::auth {

// The request's bytes as received (at most one read). They are decoded as
// UTF-8 with invalid sequences replaced by U+FFFD; the first line (up to the
// first line feed) is split at runs of Unicode whitespace (a carriage return
// is whitespace) and the second piece is the target. Nothing when there is no
// second piece.
std::optional<std::string> read_request_target(std::string_view request_bytes);

// "http://127.0.0.1" + target parsed as an absolute URL. A target that does
// not start with "/" is appended all the same (it then continues the host
// part, as it would in a browser).
struct CallbackUrl {
  std::string host;   // ASCII, lower case; "127.0.0.1" for every ordinary target
  std::string path;   // serialised path, e.g. "/auth/callback"
  std::string query;  // without "?"; empty when there is none
};
// The error text says why the URL is not valid (for example "invalid port
// number in URL").
Result<CallbackUrl> parse_callback_url(std::string_view target);

// The value of the last pair called `name` in the URL's query, form-decoded;
// nothing when there is none.
std::optional<std::string> query_value(const CallbackUrl& url, std::string_view name);

// The value of the last "code" pair of the query, form-decoded. Errors: the
// URL parser's text, or "Failed to get code from request".
Result<std::string> get_code_from_request(std::string_view target);

}  // namespace vd::auth
