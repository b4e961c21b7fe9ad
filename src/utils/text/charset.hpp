#pragma once
// Text of an HTTP body in the charset its Content-Type declares.
//
//   text::decode_body("caf\xE9", "text/plain; charset=ISO-8859-1")  // "café"
//   text::decode_body("a\xFFz", "application/json")                 // "a\uFFFDz"
//
// No charset, or one this system does not know, reads as UTF-8. Bytes that
// are not valid in the charset become U+FFFD; the result is always UTF-8.
#include <string>
#include <string_view>

namespace vd::text {

// The "charset" parameter of a Content-Type value (quotes removed, as
// written), or "" when there is none.
std::string charset_of(std::string_view content_type);

std::string decode_body(std::string_view bytes, std::string_view content_type);

}  // namespace vd::text
