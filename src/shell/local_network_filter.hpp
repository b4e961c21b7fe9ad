#pragma once
// The content rules that keep the webview's own loads (pictures, media,
// anything a page names by address) off this machine and local networks,
// as the HTTP client keeps the host's requests off them: a page or a
// service's answer that names https://127.0.0.1:6379/x.png must not make the
// webview open a connection there.
//
// The webview resolves names itself and tells nobody the address, so these
// rules see only what the address says: hosts written as loopback, private,
// shared (carrier-grade NAT), link-local or unspecified IPv4 and IPv6
// addresses (IPv4-mapped ones too, in the form WebKit writes them) and
// localhost names. A name that resolves to such an address is not caught.
//
//   local_network_rules({"http://127.0.0.1:4510"})
//     -> [{"trigger": {"url-filter": "^https?://([^/@]*@)?127\\.[0-9]+..."}, "action": {"type": "block"}},
//         ..., {"trigger": {"url-filter": "^http://127\\.0\\.0\\.1:4510/"},
//               "action": {"type": "ignore-previous-rules"}}]
#include <string>
#include <vector>

namespace vd::shell {

// The rule list in WebKit's content-blocker JSON format: every load of a
// local host blocked, except for the `allowed_origins` ("scheme://host:port"
// as http::origin_of writes them: the program's own services).
std::string local_network_rules(const std::vector<std::string>& allowed_origins);

}  // namespace vd::shell
