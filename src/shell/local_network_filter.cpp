#include "shell/local_network_filter.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace vd::shell {
namespace {

// Content-blocker patterns have no alternation and no counted repeats: a
// range of octets is written as several patterns.
constexpr const char* kOctet = "[0-9]+";

// Hosts as WebKit writes them in a URL (IPv4 in dotted decimal whatever form
// the page used, IPv6 compressed in lower case), each up to the character
// after the host.
std::vector<std::string> local_host_patterns() {
  const std::string o = kOctet;
  const std::string rest2 = "\\." + o + "\\." + o + "[:/]";
  const std::string rest3 = "\\." + o + rest2;
  std::vector<std::string> hosts = {
      "127" + rest3,  // loopback
      "0" + rest3,    // this network, unspecified
      "10" + rest3,
      "169\\.254" + rest2,  // link-local, cloud metadata
      "192\\.168" + rest2,
      "172\\.1[6-9]" + rest2,  // 172.16/12
      "172\\.2[0-9]" + rest2,
      "172\\.3[01]" + rest2,
      "100\\.6[4-9]" + rest2,  // 100.64/10, shared (carrier-grade NAT)
      "100\\.[7-9][0-9]" + rest2,
      "100\\.1[01][0-9]" + rest2,
      "100\\.12[0-7]" + rest2,
      "localhost\\.?[:/]",
      "[^/@:]*\\.localhost\\.?[:/]",
      "\\[::\\]",                   // unspecified
      "\\[::1\\]",                  // loopback
      "\\[fe[89ab][0-9a-f]:",       // fe80::/10 link-local
      "\\[f[cd][0-9a-f][0-9a-f]:",  // fc00::/7 unique local
  };
  // IPv4-mapped (::ffff:a.b.c.d), which WebKit writes as two hex groups.
  for (const char* first_group : {
           "7f[0-9a-f][0-9a-f]:",  // 127/8
           "[0-9a-f]:",            // 0/8
           "[0-9a-f][0-9a-f]:",
           "a[0-9a-f][0-9a-f]:",  // 10/8
           "a9fe:",               // 169.254/16
           "c0a8:",               // 192.168/16
           "ac1[0-9a-f]:",        // 172.16/12
           "64[4-7][0-9a-f]:",    // 100.64/10
       })
    hosts.push_back(std::string("\\[::ffff:") + first_group);
  return hosts;
}

std::string escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::string_view(".*+?[]()^$\\|{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// The start of every URL of `origin` as WebKit writes it: without the
// scheme's default port.
std::string origin_pattern(const std::string& origin) {
  std::string text = origin;
  if (text.starts_with("http://") && text.ends_with(":80")) text.resize(text.size() - 3);
  if (text.starts_with("https://") && text.ends_with(":443")) text.resize(text.size() - 4);
  return "^" + escape(text) + "/";
}

nlohmann::json rule(const std::string& filter, const char* action) {
  return {{"trigger", {{"url-filter", filter}}}, {"action", {{"type", action}}}};
}

}  // namespace

std::string local_network_rules(const std::vector<std::string>& allowed_origins) {
  nlohmann::json rules = nlohmann::json::array();
  for (const char* scheme : {"^https?://", "^wss?://"})
    for (const auto& host : local_host_patterns())
      rules.push_back(rule(std::string(scheme) + "([^/@]*@)?" + host, "block"));
  for (const auto& origin : allowed_origins) rules.push_back(rule(origin_pattern(origin), "ignore-previous-rules"));
  return rules.dump();
}

}  // namespace vd::shell
