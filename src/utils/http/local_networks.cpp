/*
 * Tells local addresses from public ones by matching them against fixed network ranges, and
 * reduces URLs to one comparable origin string. A socket address is matched by its family, and a
 * host written as text is first turned into a socket address and then takes the same path. IPv6
 * addresses that wrap an IPv4 one end in the IPv4 table. No name is looked up and no state is kept
 * between calls.
 */
#include "utils/http/local_networks.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <boost/url/parse.hpp>

#include <cctype>
#include <cstdint>
#include <cstring>

namespace vd::http {
namespace {

// `address` in host order.
bool is_local_ipv4(std::uint32_t address) {
  struct Range {
    std::uint32_t network;
    std::uint32_t mask;
  };
  static constexpr Range kLocal[] = {
      {0x00000000, 0xFF000000},  // 0.0.0.0/8: this network, unspecified
      {0x0A000000, 0xFF000000},  // 10.0.0.0/8
      {0x64400000, 0xFFC00000},  // 100.64.0.0/10: shared address space (carrier-grade NAT)
      {0x7F000000, 0xFF000000},  // 127.0.0.0/8: loopback
      {0xA9FE0000, 0xFFFF0000},  // 169.254.0.0/16: link-local (cloud metadata lives here)
      {0xAC100000, 0xFFF00000},  // 172.16.0.0/12
      {0xC0A80000, 0xFFFF0000},  // 192.168.0.0/16
  };
  for (const auto& range : kLocal)
    if ((address & range.mask) == range.network) return true;
  return false;
}

bool is_local_ipv6(const std::uint8_t (&b)[16]) {
  static constexpr std::uint8_t kZero[16] = {};
  // ::ffff:a.b.c.d reaches the IPv4 address a.b.c.d.
  static constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(b, kMappedPrefix, sizeof kMappedPrefix) == 0)
    return is_local_ipv4(std::uint32_t(b[12]) << 24 | std::uint32_t(b[13]) << 16 | std::uint32_t(b[14]) << 8 | b[15]);
  if (std::memcmp(b, kZero, 15) == 0 && (b[15] == 0 || b[15] == 1)) return true;  // :: and ::1
  // Only the top two bits of the second byte belong to the /10 prefix, so fe80 through febf match
  // and fec0 does not.
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;                         // fe80::/10 link-local
  if ((b[0] & 0xFE) == 0xFC) return true;                                         // fc00::/7 unique local
  return false;
}

}  // namespace

// `address` must lie in storage as large as its family's own struct: for IPv6 more bytes are
// copied than a plain sockaddr holds.
bool is_local_network_address(const sockaddr& address) {
  if (address.sa_family == AF_INET) {
    sockaddr_in v4{};
    std::memcpy(&v4, &address, sizeof v4);
    return is_local_ipv4(ntohl(v4.sin_addr.s_addr));
  }
  if (address.sa_family == AF_INET6) {
    sockaddr_in6 v6{};
    std::memcpy(&v6, &address, sizeof v6);
    std::uint8_t bytes[16];
    std::memcpy(bytes, v6.sin6_addr.s6_addr, sizeof bytes);
    return is_local_ipv6(bytes);
  }
  return true;
}

std::optional<std::string> origin_of(std::string_view url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return std::nullopt;
  const auto scheme = parsed->scheme_id();
  if (scheme != boost::urls::scheme::http && scheme != boost::urls::scheme::https) return std::nullopt;
  if (!parsed->has_authority() || parsed->encoded_host().empty()) return std::nullopt;
  const bool https = scheme == boost::urls::scheme::https;
  unsigned long port = https ? 443 : 80;
  if (parsed->has_port() && !parsed->port().empty()) {
    const auto digits = parsed->port();
    // Leading zeros are dropped before the length check, so "00080" gives 80, while a port of
    // zeros alone is refused. At most five digits reach stoul, which therefore cannot throw.
    const auto first = digits.find_first_not_of('0');
    if (first == std::string_view::npos || digits.size() - first > 5) return std::nullopt;
    port = std::stoul(std::string(digits.substr(first)));
    if (port > 65535) return std::nullopt;
  }
  std::string host(parsed->encoded_host());
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::string(https ? "https" : "http") + "://" + host + ":" + std::to_string(port);
}

bool is_local_network_host(std::string_view host) {
  std::string name(host);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A fully qualified name may end in a dot; without this "localhost." would not match.
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (name == "localhost" || (name.size() > 10 && name.ends_with(".localhost"))) return true;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    if (::inet_pton(AF_INET6, name.substr(1, name.size() - 2).c_str(), &v6.sin6_addr) != 1) return false;
    return is_local_network_address(reinterpret_cast<const sockaddr&>(v6));
  }
  // inet_aton takes every form a URL parser may hand on: dotted, shortened,
  // octal, hexadecimal and one plain number.
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  // Ordinary names fail here and count as not local, whereas "127.1" and "2130706433" both become
  // 127.0.0.1.
  if (::inet_aton(name.c_str(), &v4.sin_addr) == 0) return false;
  return is_local_network_address(reinterpret_cast<const sockaddr&>(v4));
}

}  // namespace vd::http
