#pragma once
// The default headers of a request made with a bearer credential.
//
//   auto headers = bearer_headers(token);  // {{"Authorization", "Bearer " + token}}
//   if (!headers) co_return err(headers.error());
//
// An empty token is sent as it is ("Bearer "): the service decides. A token
// that cannot stand in a header value fails before any request, with a text
// that never repeats the token.
#include "utils/http/http_client.hpp"
#include "utils/result.hpp"

#include <string_view>

namespace vd::http {

// Error: "Failed to create the HTTP client: failed to create header: " and
// the header check's reason.
Result<Headers> bearer_headers(std::string_view token);

}  // namespace vd::http
