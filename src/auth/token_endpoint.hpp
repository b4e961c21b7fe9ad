#pragma once
// The identity server's token endpoint, for both grants: a form POST whose
// whole answer is read as text, whatever its status (the callers tell a
// token answer from an error answer by its members).
//
//   auto body = co_await post_token_form(app.http(), config.token_url, form, abandon);
//
// The request has the HTTP client's connect and stall limits, so a silent
// identity server ends the request instead of holding a sign-in or the token
// refresh forever. The body is decoded by the charset the answer declares
// (UTF-8 when it declares none).
#include "auth/url_form.hpp"
#include "utils/cancellation_token.hpp"
#include "utils/result.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace vd::http {
class HttpClient;
}

namespace vd::auth {

// Error: the HTTP client's text. `cancel` drops the request ("cancelled").
boost::asio::awaitable<Result<std::string>> post_token_form(http::HttpClient& client, std::string url, FormPairs form,
                                                            CancellationToken cancel);

}  // namespace vd::auth
