/*
 * Turns bytes into Base64 text and back through one alphabet string, which the encoder indexes and
 * the decoder inverts once into a table of values. Both directions gather 24 bits in an integer,
 * as three bytes or four characters, and treat a short last group apart. The decoder settles
 * length and padding first, so its loop meets no "=" in well-formed text.
 */
#include "utils/text/base64.hpp"

#include <array>
#include <cstdint>

namespace vd::text {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const auto n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) |
                   std::uint8_t(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (const auto rest = bytes.size() - i; rest > 0) {
    // "hi" gives n = 0x686900, cut into 26, 6 and 36: "aGk", then one "=".
    std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    if (rest == 2) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view input, Padding padding_rule) {
  // Owns the completed copy that text may view, so it must live as long as text is read.
  std::string padded;
  std::string_view text = input;
  if (padding_rule == Padding::optional && text.size() % 4 != 0) {
    if (text.size() % 4 == 1) return std::nullopt;
    padded.assign(text);
    padded.append(4 - text.size() % 4, '=');
    text = padded;
  }
  static const auto table = [] {
    std::array<int, 256> t{};
    t.fill(-1);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) t[std::uint8_t(kAlphabet[i])] = int(i);
    return t;
  }();
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  // In "ab=c" this counts the "=", but the loop still reaches it and refuses it, as the table
  // holds -1 there.
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const int v = table[std::uint8_t(text[i])];
    if (v < 0) return std::nullopt;
    n = (n << 6) | std::uint32_t(v);
    if (i % 4 == 3) {
      out += char(n >> 16);
      out += char(n >> 8);
      out += char(n);
      n = 0;
    }
  }
  // Padding bits must be zero so that each text has one meaning.
  if (padding == 1) {
    // Three characters carry 18 bits for two bytes: "aGk=" leaves 0x1a1a4, whose low two bits are
    // zero, while "aGl=" would leave a 1 there.
    if (n & 0x3) return std::nullopt;
    out += char(n >> 10);
    out += char(n >> 2);
  } else if (padding == 2) {
    if (n & 0xf) return std::nullopt;
    out += char(n >> 4);
  }
  return out;
}

}  // namespace vd::text
