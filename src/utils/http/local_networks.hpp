#pragma once
// Which addresses are this machine's own or its local network's, and the
// origin form the client matches its allowed services in.
//
// A request whose address comes from outside (a page, a service's answer, a
// redirect) must not become a way to talk to services that trust whoever
// can reach them: caches, databases and admin consoles on loopback, routers
// and cloud metadata endpoints on link-local and private networks. The HTTP
// client checks the address it is about to connect to (after name lookup,
// so a name that resolves to 127.0.0.1 counts as 127.0.0.1) with these.
//
//   is_local_network_address(sockaddr of 10.1.2.3)            -> true
//   origin_of("HTTP://Example.com/a?b")                        -> "http://example.com:80"
#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>

namespace vd::http {

// True for loopback (127.0.0.0/8, ::1), "this network" and unspecified
// (0.0.0.0/8, ::), private (10/8, 172.16/12, 192.168/16, fc00::/7), shared
// carrier-grade NAT (100.64/10) and link-local (169.254/16, fe80::/10)
// addresses, IPv4 ones also in their IPv4-mapped IPv6 form (::ffff:a.b.c.d).
// Any family other than IPv4 and IPv6 counts as local too: it is not an
// address on the internet.
bool is_local_network_address(const sockaddr& address);

// True for a host as written in a URL that names such an address: an IP
// literal of one (IPv6 in its brackets; IPv4 in any form inet_aton reads)
// or "localhost" and its subdomains. A name is not looked up: this is for
// where the connection is made by someone else (a proxy).
bool is_local_network_host(std::string_view host);

// "scheme://host:port" of an absolute http or https URL: scheme and host in
// lower case, the host as written (an IPv6 host in its brackets), the port
// always given. nullopt for anything else, a port of 0 or above 65535
// included.
std::optional<std::string> origin_of(std::string_view url);

}  // namespace vd::http
