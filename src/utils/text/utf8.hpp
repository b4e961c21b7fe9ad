#pragma once
#include <string>
#include <string_view>

namespace vd::text {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool is_utf8(std::string_view s);

// The bytes as UTF-8, each ill-formed part replaced by U+FFFD: one U+FFFD for
// every maximal subpart of a sequence (the longest start of a valid sequence,
// or a single byte), as browsers and most libraries decode.
//   to_utf8_lossy("a\xE2\x82z\x80") == "a\uFFFDz\uFFFD"
std::string to_utf8_lossy(std::string_view s);

}  // namespace vd::text
