#pragma once
#include <string_view>

namespace vd::text {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool is_utf8(std::string_view s);

}  // namespace vd::text
