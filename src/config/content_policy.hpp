#pragma once
#include <string>
#include <vector>

// What the program's pages may load, as Content-Security-Policy directives
// (the shell adds script-src from each page's own scripts).
//
// Every request to the maker's services goes through the host's HTTP
// channel, so the pages connect only to their own origin and to the two
// outside services whose browser clients talk to them directly (error and
// usage telemetry, feature flags). Product pictures come from the content
// hosts over https, or over plain http from one of the program's own
// services when the build's record names one (the local build's fakes). No
// frames, no plugins, no form posts.
namespace vd {

inline constexpr const char* kPageContentPolicy =
    "default-src 'self'; "
    "connect-src 'self' https://dc.services.visualstudio.com https://*.applicationinsights.azure.com "
    "https://cdn-global.configcat.com https://cdn-eu.configcat.com; "
    "img-src 'self' data: blob: https:; "
    "media-src 'self' blob: https:; "
    "style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; "
    "worker-src 'self' blob:; "
    "frame-src 'none'; "
    "object-src 'none'; "
    "base-uri 'self'; "
    "form-action 'none'";

// kPageContentPolicy with pictures also allowed from the plain-http origins
// among `service_origins` (scheme://host:port each), and the page's flag
// client also allowed to reach `flag_service_origin` when the build names
// its own flag service address (empty: the flag service's hosts above).
inline std::string page_content_policy(const std::vector<std::string>& service_origins,
                                       const std::string& flag_service_origin = {}) {
  std::string plain;
  for (const std::string& origin : service_origins)
    if (origin.rfind("http://", 0) == 0) plain += " " + origin;
  std::string policy = kPageContentPolicy;
  const std::string images = "img-src 'self' data: blob: https:";
  policy.insert(policy.find(images) + images.size(), plain);
  if (!flag_service_origin.empty()) {
    const std::string flags = "https://cdn-eu.configcat.com";
    policy.insert(policy.find(flags) + flags.size(), " " + flag_service_origin);
  }
  return policy;
}

}  // namespace vd
