#pragma once
#include <string>
#include <string_view>

namespace vd::http {

// `text` as one path segment of an address: every byte but the unreserved
// characters (A-Z a-z 0-9 - . _ ~) written as %XX, so an id that holds "/",
// "?" or "#" stays inside its own segment.
std::string path_segment(std::string_view text);

}  // namespace vd::http
