#include "utils/text/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace vd::text {
namespace {

// The sequence starting at s[i]: its length when well-formed, otherwise the
// length of its maximal subpart (at least one byte) with `valid` false.
// Limiting the second byte's range per lead byte is what rules out overlong
// forms, surrogates and values above U+10FFFF.
struct Sequence {
  std::size_t length;
  bool valid;
};

Sequence next_sequence(std::string_view s, std::size_t i) {
  const auto c = std::uint8_t(s[i]);
  if (c < 0x80) return {1, true};
  std::size_t extra = 0;
  std::uint8_t low = 0x80, high = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) {
    extra = 1;
  } else if (c >= 0xe0 && c <= 0xef) {
    extra = 2;
    if (c == 0xe0) low = 0xa0;
    if (c == 0xed) high = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    extra = 3;
    if (c == 0xf0) low = 0x90;
    if (c == 0xf4) high = 0x8f;
  } else {
    return {1, false};
  }
  for (std::size_t k = 1; k <= extra; ++k) {
    if (i + k >= s.size()) return {k, false};
    const auto cc = std::uint8_t(s[i + k]);
    if (cc < low || cc > high) return {k, false};
    low = 0x80, high = 0xbf;
  }
  return {extra + 1, true};
}

}  // namespace

bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // Most text is ASCII: skip it eight bytes at a time.
    std::uint64_t word = 0;
    if (i + 8 <= s.size() && (std::memcpy(&word, s.data() + i, 8), (word & 0x8080808080808080ull) == 0)) {
      i += 8;
      continue;
    }
    const auto seq = next_sequence(s, i);
    if (!seq.valid) return false;
    i += seq.length;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto seq = next_sequence(s, i);
    if (seq.valid)
      out.append(s.substr(i, seq.length));
    else
      out += "\xEF\xBF\xBD";
    i += seq.length;
  }
  return out;
}

}  // namespace vd::text
