/*
 * These tests pin down two functions that sort HTTP destinations: one tells from a socket address
 * whether it lies in a local network, the other reduces a URL to its origin. Addresses are written
 * as text, turned into socket addresses by a helper and passed on as a plain sockaddr, so the
 * address family field decides how the bytes are read. The tables hold the first or last address
 * of many ranges next to the neighbour just outside, so a prefix that is one bit off shows up.
 * Nothing here opens a connection or resolves a name.
 */
#include "utils/http/local_networks.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// The socket address of an IPv4 or IPv6 literal, as the resolver hands it on.
sockaddr_storage address_of(const std::string& text) {
  // Zeroed storage leaves the port, flow label and scope at 0. Both pointers view the same bytes,
  // and the family written at the end says which view holds.
  sockaddr_storage storage{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
  } else if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
  } else {
    throw std::invalid_argument("not an address: " + text);
  }
  return storage;
}

TEST(LocalNetworks, AddressesAreClassifiedAtTheEdgesOfEachRange) {
  struct Case {
    const char* address;
    bool local;
  };
  const Case cases[] = {
      // IPv4 loopback, "this network" and unspecified
      {"127.0.0.1", true},
      {"127.255.255.254", true},
      {"0.0.0.0", true},
      {"0.255.255.255", true},
      {"1.0.0.0", false},
      {"126.255.255.255", false},
      {"128.0.0.0", false},
      // private networks
      {"10.0.0.0", true},
      {"10.255.255.255", true},
      {"9.255.255.255", false},
      {"11.0.0.0", false},
      {"172.16.0.0", true},
      {"172.31.255.255", true},
      {"172.15.255.255", false},
      {"172.32.0.0", false},
      {"192.168.0.1", true},
      {"192.168.255.255", true},
      {"192.167.255.255", false},
      {"192.169.0.0", false},
      // carrier-grade NAT
      {"100.64.0.0", true},
      {"100.127.255.255", true},
      {"100.63.255.255", false},
      {"100.128.0.0", false},
      // link-local, cloud metadata
      {"169.254.169.254", true},
      {"169.254.0.0", true},
      {"169.253.255.255", false},
      {"169.255.0.0", false},
      // public
      {"8.8.8.8", false},
      {"93.184.216.34", false},
      {"255.255.255.255", false},
      // IPv6 loopback and unspecified, and their neighbours
      {"::1", true},
      {"::", true},
      {"::2", false},
      {"0:0:0:0:0:1::1", false},
      // link-local fe80::/10
      {"fe80::1", true},
      {"febf:ffff::1", true},
      {"fe7f::1", false},
      {"fec0::1", false},
      // unique local fc00::/7
      {"fc00::1", true},
      {"fdff:ffff::1", true},
      {"fbff::1", false},
      {"fe00::1", false},
      // IPv4-mapped: the IPv4 address decides
      {"::ffff:127.0.0.1", true},
      {"::ffff:10.1.2.3", true},
      {"::ffff:169.254.169.254", true},
      {"::ffff:100.64.0.1", true},
      {"::ffff:0.0.0.0", true},
      {"::ffff:8.8.8.8", false},
      // public IPv6
      {"2001:4860:4860::8888", false},
      {"2606:4700::1111", false},
  };
  // The address is streamed into the failure message, since the two booleans alone would not tell
  // which row failed.
  for (const auto& c : cases) {
    const auto storage = address_of(c.address);
    EXPECT_EQ(vd::http::is_local_network_address(reinterpret_cast<const sockaddr&>(storage)), c.local) << c.address;
  }
}

// An address that is neither IPv4 nor IPv6 has to count as local, so a caller that refuses local
// addresses refuses this one too.
TEST(LocalNetworks, AnAddressOfAnotherFamilyIsNeverTakenForAPublicOne) {
  sockaddr_un unix_address{};
  unix_address.sun_family = AF_UNIX;
  std::strcpy(unix_address.sun_path, "/run/redis.sock");
  EXPECT_TRUE(vd::http::is_local_network_address(reinterpret_cast<const sockaddr&>(unix_address)));
}

// The expected origin is lower case, carries its port even when that is the scheme's default, and
// drops user info, path, query and fragment. Port "00443" is read as the number 443, while 0 and
// 65536 fall outside 1 to 65535 and give no origin.
TEST(LocalNetworks, OriginsAreWrittenOneWay) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  };
  const Case cases[] = {
      {"http://127.0.0.1:4510/identity", "http://127.0.0.1:4510"},
      {"HTTP://LocalHost/x?y#z", "http://localhost:80"},
      {"https://Example.COM/", "https://example.com:443"},
      {"https://example.com:00443/a", "https://example.com:443"},
      {"http://user:pw@10.0.0.1:8080/", "http://10.0.0.1:8080"},
      {"http://[::1]:6379/", "http://[::1]:6379"},
      {"http://example.com:65536/", std::nullopt},
      {"http://example.com:0/", std::nullopt},
      {"ftp://example.com/", std::nullopt},
      {"http:///path", std::nullopt},
      {"/relative/path", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vd::http::origin_of(c.url), c.origin) << c.url;
}

}  // namespace
