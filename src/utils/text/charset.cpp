/*
 * Turns the bytes of an HTTP body into UTF-8 text. The charset name is taken from the Content-Type
 * value; a name other than UTF-8 goes to iconv, and a missing, UTF-8 or unknown one goes to
 * to_utf8_lossy. Both paths replace what they cannot read, so bad bytes give a text rather than an
 * error.
 */
#include "utils/text/charset.hpp"

#include "utils/text/utf8.hpp"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <vector>

namespace vd::text {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Converts with iconv; an invalid or cut-off sequence becomes one U+FFFD and
// decoding goes on after its first byte.
std::string convert(iconv_t cd, std::string_view bytes) {
  std::string out;
  std::vector<char> buffer(4096);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* dst = buffer.data();
    std::size_t dst_left = buffer.size();
    const std::size_t done = iconv(cd, &in, &in_left, &dst, &dst_left);
    // Saved at once, since the append below may change errno.
    const int failure = errno;
    out.append(buffer.data(), buffer.size() - dst_left);
    if (done != static_cast<std::size_t>(-1)) break;
    // The output buffer is full: iconv has moved in and in_left past what it converted, so the
    // next round goes on from there with an empty buffer.
    if (failure == E2BIG) continue;
    // EILSEQ or EINVAL: skip the offending byte.
    out.append(kReplacement);
    ++in;
    --in_left;
    // Puts the descriptor back in its initial shift state, so a stateful charset carries nothing
    // over from the broken sequence.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

// Nothing when iconv does not know the charset.
std::optional<std::string> decode_with(const std::string& charset, std::string_view bytes) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out = convert(cd, bytes);
  iconv_close(cd);
  return out;
}

}  // namespace

std::string charset_of(std::string_view content_type) {
  std::size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = content_type.substr(pos + 1);
    const std::size_t next = rest.find(';');
    std::string_view param = trim(rest.substr(0, next));
    const std::size_t eq = param.find('=');
    if (eq != std::string_view::npos && lower(trim(param.substr(0, eq))) == "charset") {
      std::string_view value = trim(param.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
    // next counts from after the current ";", so it is shifted back to an index in content_type:
    // in "text/plain; a=b; charset=x" pos goes from 10 to 10 + 1 + 4 = 15.
    pos = next == std::string_view::npos ? next : pos + 1 + next;
  }
  return {};
}

std::string decode_body(std::string_view bytes, std::string_view content_type) {
  const std::string charset = charset_of(content_type);
  const std::string name = lower(charset);
  // UTF-8 stays out of iconv, as convert replaces byte by byte: a cut-off "\xE2\x82" would give
  // two U+FFFD there, but gives one in to_utf8_lossy.
  if (!charset.empty() && name != "utf-8" && name != "utf8") {
    if (auto text = decode_with(charset, bytes)) return std::move(*text);
  }
  return to_utf8_lossy(bytes);
}

}  // namespace vd::text
