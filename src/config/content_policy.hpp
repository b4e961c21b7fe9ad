#pragma once
#include <string>
#include <vector>

// What the program's pages may load, as Content-Security-Policy directives
// (the shell adds script-src from each page's own scripts).
//
// Every request to the maker's services goes through the host's HTTP
// channel, so the pages connect only to their own origin and to the outside
// services whose browser clients talk to them directly: error and usage
// telemetry, feature flags, and the blob storage the build names for library
// uploads (the page's worker writes the files' bytes straight there, never
// through the host). Product pictures come from the content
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
// among `service_origins` (scheme://host:port each), and connections also
// allowed to the two origins the build may name (each empty when it names
// none): its own flag service address (otherwise the flag service's hosts
// above), and the blob storage the upload worker writes library files to.
inline std::string page_content_policy(const std::vector<std::string>& service_origins,
                                       const std::string& flag_service_origin = {},
                                       const std::string& blob_storage_origin = {}) {
  std::string plain;
  for (const std::string& origin : service_origins)
    if (origin.rfind("http://", 0) == 0) plain += " " + origin;
  std::string policy = kPageContentPolicy;
  const std::string images = "img-src 'self' data: blob: https:";
  policy.insert(policy.find(images) + images.size(), plain);
  std::string connect;
  for (const std::string* origin : {&flag_service_origin, &blob_storage_origin})
    if (!origin->empty() && connect.find(" " + *origin) == std::string::npos) connect += " " + *origin;
  const std::string flags = "https://cdn-eu.configcat.com";
  policy.insert(policy.find(flags) + flags.size(), connect);
  return policy;
}

}  // namespace vd
