/*
 * Tests header names against a fixed character set and header values against three forbidden
 * bytes, reporting a refusal as an error text.
 */
#include "utils/http/request_checks.hpp"

#include <string>

namespace vd::http {

bool is_http_token(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos)
      return false;
  }
  return true;
}

vd::Result<void> check_header(std::string_view name, std::string_view value) {
  // A bad name may itself carry injected text, so it is not quoted back.
  if (!is_http_token(name)) return vd::err("a request header has an invalid name");
  // The explicit length 3 is needed: built from the bare literal, the view would end before the
  // NUL and that byte would go unchecked.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return vd::err("the value of request header \"" + std::string(name) + "\" contains a line break or NUL character");
  return {};
}

}  // namespace vd::http
