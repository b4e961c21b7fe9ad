#pragma once
// Checks made on a request before any connection is opened.
#include "utils/result.hpp"

#include <string_view>

namespace vd::http {

// Method and header names must be HTTP tokens (RFC 9110 section 5.6.2).
bool is_http_token(std::string_view text);

// Refuses a name that is not a token or a value holding CR, LF or NUL. The
// error text names the header but never repeats its value.
vd::Result<void> check_header(std::string_view name, std::string_view value);

}  // namespace vd::http
