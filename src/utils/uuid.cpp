/*
 * Makes random UUIDs and reduces the accepted spellings to one, so that ids can be compared as
 * plain text. is_uuid decides what is accepted; canonical_uuid relies on that check and then only
 * strips, regroups and lowers the digits, and Uuid stores its result.
 */
#include "utils/uuid.hpp"

#include <openssl/rand.h>

#include <array>
#include <cctype>
#include <stdexcept>

namespace vd {

std::string new_uuid_v4() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    throw std::runtime_error("random generator unavailable");
  }
  // The high half of byte 6 becomes the version, 4, and the top two bits of byte 8 the variant,
  // binary 10: 0xff turns into 0x4f and 0xbf. The other 122 bits stay random.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[b[i] >> 4]);
    out.push_back(hex[b[i] & 0x0f]);
  }
  return out;
}

bool is_uuid(std::string_view t) {
  if (t.size() == 45 && t.substr(0, 9) == "urn:uuid:") t.remove_prefix(9);
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  if (t.size() == 32) {
    for (char c : t)
      if (!hex(c)) return false;
    return true;
  }
  if (t.size() != 36) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? t[i] != '-' : !hex(t[i])) return false;
  }
  return true;
}

std::optional<std::string> canonical_uuid(std::string_view t) {
  if (!is_uuid(t)) return std::nullopt;
  // After is_uuid the length alone tells the spelling: 45 is the prefixed form, 38 the braced one.
  if (t.size() == 45) t.remove_prefix(9);   // "urn:uuid:"
  if (t.size() == 38) t = t.substr(1, 36);  // braces
  std::string out;
  out.reserve(36);
  for (char c : t) {
    if (c == '-') continue;
    // out.size() includes the hyphens already put in, hence 13 and not 12 for the second.
    if (out.size() == 8 || out.size() == 13 || out.size() == 18 || out.size() == 23) out.push_back('-');
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

Uuid::Uuid(std::string_view text) {
  auto canonical = canonical_uuid(text);
  if (!canonical) throw std::invalid_argument("not a UUID: " + std::string(text));
  text_ = std::move(*canonical);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  // Checked first, so the throwing constructor is not reached with bad text.
  if (!is_uuid(text)) return std::nullopt;
  return Uuid(text);
}

}  // namespace vd
