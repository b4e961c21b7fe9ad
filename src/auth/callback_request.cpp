#include "auth/callback_request.hpp"

#include "utils/http/url_path.hpp"

#include "auth/url_form.hpp"
#include "utils/text/utf8.hpp"

#include <glib.h>
#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/ipv6_address.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The URL is always "http://127.0.0.1" + target, so only the states a browser
// goes through after "http://" are written out: authority, host, port, path
// and query, for the one scheme "http". The names of the steps follow the
// WHATWG URL parser so the two can be read side by side. The codecs come from
// Boost.URL (percent-encoding, IPv6 addresses); its URL parser does not do
// here, as it follows RFC 3986: it refuses the "|", "^", "{" and '"' browsers
// send unescaped, and reads no "127.1" or "0x7f.1" as an IPv4 address.
namespace vd::auth {
namespace {

namespace urls = boost::urls;

constexpr const char* kEmptyHost = "empty host in URL";
constexpr const char* kInvalidPort = "invalid port number in URL";
constexpr const char* kInvalidIpv4 = "invalid IPv4 address in URL";
constexpr const char* kInvalidIpv6 = "invalid IPv6 address in URL";
constexpr const char* kInvalidIdn = "invalid international domain name in URL";
constexpr const char* kInvalidDomainChar = "invalid domain character in URL";

// --- Request line ---

// The code point at s[i] of well-formed UTF-8, and its length in bytes.
std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t i) {
  const auto c = std::uint8_t(s[i]);
  if (c < 0x80) return {c, 1};
  const std::size_t extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : 1;
  char32_t cp = c & (0x3f >> extra);
  for (std::size_t k = 1; k <= extra; ++k) cp = (cp << 6) | (std::uint8_t(s[i + k]) & 0x3f);
  return {cp, extra + 1};
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// --- Percent-encoding ---

// The bytes a browser leaves as they are in a path and in the query of an
// http URL: printable ASCII but the listed ones. "%" is kept as well (the
// target's own escapes stay as sent): see http::append_keeping_escapes.
constexpr bool printable(unsigned char c) { return c > 0x20 && c < 0x7f && c != '%'; }
constexpr urls::grammar::lut_chars kPathKept([](char c) {
  return printable(static_cast<unsigned char>(c)) && std::string_view("\"#<>?^`{}").find(c) == std::string_view::npos;
});
constexpr urls::grammar::lut_chars kQueryKept([](char c) {
  return printable(static_cast<unsigned char>(c)) && std::string_view("\"#<>'").find(c) == std::string_view::npos;
});


// --- Hosts ---

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

// A parsed number of an IPv4 address; values past 32 bits are clamped, as
// they are refused either way.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (const char c : part) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9')
      digit = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = unsigned(c - 'A' + 10);
    else
      return std::nullopt;
    if (digit >= radix) return std::nullopt;
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 40);
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// A domain whose last label is a number is meant as an IPv4 address, and must
// then be a valid one ("1.2.3.256" is refused, not looked up as a name).
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return err(kInvalidIpv4);
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto n = parse_ipv4_number(part);
    if (!n) return err(kInvalidIpv4);
    numbers.push_back(*n);
  }
  // Every part but the last is one byte; the last fills the bytes left over,
  // so "127.1" is 127.0.0.1.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return err(kInvalidIpv4);
  const unsigned spare_bytes = unsigned(5 - numbers.size());
  if (numbers.back() >= (std::uint64_t{1} << (8 * spare_bytes))) return err(kInvalidIpv4);
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 0xff) + '.' + std::to_string((address >> 16) & 0xff) + '.' +
         std::to_string((address >> 8) & 0xff) + '.' + std::to_string(address & 0xff);
}

// Boost.URL reads the address (RFC 4291's text forms, as a browser does);
// the browser's serialisation below differs from Boost's for addresses with
// an IPv4 tail.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6_pieces(std::string_view s) {
  const auto parsed = urls::parse_ipv6_address(s);
  if (!parsed) return std::nullopt;
  const auto bytes = parsed->to_bytes();
  std::array<std::uint16_t, 8> address{};
  for (std::size_t i = 0; i < 8; ++i) address[i] = std::uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  return address;
}

// Lower-case hex pieces, the first longest run of two or more zero pieces
// written as "::".
std::string serialise_ipv6(const std::array<std::uint16_t, 8>& address) {
  std::size_t best_start = 8, best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) best_start = i, best_length = j - i;
    i = j == i ? i + 1 : j;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned d = (v >> shift) & 0xf;
      if (d != 0 || started || shift == 0) out += hex[d], started = true;
    }
    if (i != 7) out += ':';
  }
  return out + ']';
}

bool is_forbidden_domain_char(unsigned char c) {
  static constexpr std::string_view forbidden = " #%/:<>?@[\\]^|";
  return c <= 0x1f || c == 0x7f || forbidden.find(char(c)) != std::string_view::npos;
}

// The domain in ASCII: international labels go through IDNA (punycode),
// ASCII ones are only lower-cased.
Result<std::string> domain_to_ascii(std::string domain) {
  if (std::all_of(domain.begin(), domain.end(), [](char c) { return std::uint8_t(c) < 0x80; }))
    return ascii_lower(domain);
  // GLib reads a C string and would not see the rest of the name.
  if (domain.find('\0') != std::string::npos) return err(kInvalidDomainChar);
  // Labels are converted one at a time: given a whole name, GLib drops a
  // trailing dot, which a browser keeps ("\u00E9." is "xn--9ca.").
  for (const std::string_view stop : {"\u3002", "\uFF0E", "\uFF61"}) {
    for (auto at = domain.find(stop); at != std::string::npos; at = domain.find(stop, at + 1))
      domain.replace(at, stop.size(), ".");
  }
  std::string ascii;
  const auto labels = split_dots(domain);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const std::unique_ptr<gchar, decltype(&g_free)> converted(g_hostname_to_ascii(std::string(labels[i]).c_str()),
                                                              g_free);
    if (!converted) return err(kInvalidIdn);
    if (i > 0) ascii += '.';
    ascii += converted.get();
  }
  return ascii_lower(ascii);
}

Result<std::string> parse_host(std::string_view input) {
  if (input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return err(kInvalidIpv6);
    const auto address = parse_ipv6_pieces(input.substr(1, input.size() - 2));
    if (!address) return err(kInvalidIpv6);
    return serialise_ipv6(*address);
  }
  auto ascii = domain_to_ascii(text::to_utf8_lossy(percent_decode(input)));
  if (!ascii) return ascii;
  if (ascii->empty()) return err(kEmptyHost);
  if (std::any_of(ascii->begin(), ascii->end(), [](char c) { return is_forbidden_domain_char(std::uint8_t(c)); }))
    return err(kInvalidDomainChar);
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// --- Path ---

bool is_single_dot(std::string_view s) { return s == "." || ascii_lower(s) == "%2e"; }

bool is_double_dot(std::string_view s) {
  const auto l = ascii_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

// The path up to "?", "#" or the end, "." and ".." segments resolved.
std::string parse_path(std::string_view rest) {
  std::vector<std::string> segments;
  std::string buffer;
  // A backslash separates segments in http URLs as a slash does.
  std::size_t p = !rest.empty() && is_path_separator(rest[0]) ? 1 : 0;
  for (;; ++p) {
    const bool end = p == rest.size() || rest[p] == '?' || rest[p] == '#';
    if (end || is_path_separator(rest[p])) {
      if (is_double_dot(buffer)) {
        if (!segments.empty()) segments.pop_back();
        if (end) segments.emplace_back();
      } else if (is_single_dot(buffer)) {
        if (end) segments.emplace_back();
      } else {
        segments.push_back(buffer);
      }
      buffer.clear();
      if (end) break;
    } else {
      http::append_keeping_escapes(buffer, rest.substr(p, 1), kPathKept);
    }
  }
  std::string path;
  for (const auto& segment : segments) path += '/' + segment;
  return path;
}

}  // namespace

std::optional<std::string> read_request_target(std::string_view request_bytes) {
  const auto text = text::to_utf8_lossy(request_bytes);
  const auto line = std::string_view(text).substr(0, text.find('\n'));
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size() && pieces.size() < 2;) {
    const auto [c, length] = code_point_at(line, i);
    i += length;
    if (is_white_space(c)) {
      if (i - length > start) pieces.push_back(line.substr(start, i - length - start));
      start = i;
    }
  }
  if (pieces.size() < 2 && start < line.size()) pieces.push_back(line.substr(start));
  if (pieces.size() < 2) return std::nullopt;
  return std::string(pieces[1]);
}

Result<CallbackUrl> parse_callback_url(std::string_view target) {
  // A browser trims controls and blanks at the ends and drops tabs and line
  // breaks anywhere before it reads a URL.
  auto whole = text::to_utf8_lossy(target);
  while (!whole.empty() && std::uint8_t(whole.back()) <= 0x20) whole.pop_back();
  std::string input = "127.0.0.1";
  for (const char c : whole)
    if (c != '\t' && c != '\n' && c != '\r') input += c;

  // Authority: up to the first "/", "\", "?" or "#". Credentials before the
  // last "@" are allowed and dropped; the listener has no use for them.
  const auto authority_end = std::min(input.find_first_of("/\\?#"), input.size());
  std::string_view authority = std::string_view(input).substr(0, authority_end);
  const std::string_view rest = std::string_view(input).substr(authority_end);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  // Host and port split at the first ":" outside brackets (an IPv6 address
  // holds colons of its own).
  std::size_t colon = authority.size();
  bool in_brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') in_brackets = true;
    if (authority[i] == ']') in_brackets = false;
    if (authority[i] == ':' && !in_brackets) {
      colon = i;
      break;
    }
  }
  const auto host_text = authority.substr(0, colon);
  if (host_text.empty()) return err(kEmptyHost);
  auto host = parse_host(host_text);
  if (!host) return err(host.error());
  if (colon < authority.size()) {
    // Digits only (an empty port is allowed), at most 65535. Leading zeros
    // make any length of digits possible, so the value is clamped.
    std::uint32_t port = 0;
    for (const char c : authority.substr(colon + 1)) {
      if (c < '0' || c > '9') return err(kInvalidPort);
      port = std::min<std::uint32_t>(port * 10 + std::uint32_t(c - '0'), 65536);
    }
    if (port > 65535) return err(kInvalidPort);
  }

  CallbackUrl url;
  url.host = std::move(*host);
  url.path = parse_path(rest);
  // The query runs from the first "?" to "#". Browsers do not send a
  // fragment; one in the target is ignored.
  const auto question = rest.find('?');
  const auto hash = rest.find('#');
  if (question != std::string_view::npos && question < hash) {
    const auto query = rest.substr(question + 1, hash == std::string_view::npos ? hash : hash - question - 1);
    http::append_keeping_escapes(url.query, query, kQueryKept);
  }
  return url;
}

std::optional<std::string> query_value(const CallbackUrl& url, std::string_view name) {
  std::optional<std::string> found;
  for (auto& [n, value] : form_urldecode(url.query))
    if (n == name) found = std::move(value);
  return found;
}

Result<std::string> get_code_from_request(std::string_view target) {
  auto url = parse_callback_url(target);
  if (!url) return err(url.error());
  auto code = query_value(*url, "code");
  if (!code) return err("Failed to get code from request");
  return std::move(*code);
}

}  // namespace vd::auth
