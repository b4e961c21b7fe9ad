#pragma once
// The release manifest served by the update endpoint, and the decision it
// leads to for the running version:
//   {"version": "1.2.3", "notes": "...", "pub_date": "2024-05-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
// "notes" and "pub_date" are optional; "signature" is the minisign signature
// of the package (the .minisig text or its Base64).
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace vd::updater {

// "linux-" + the architecture this program was built for, e.g.
// "linux-x86_64", "linux-aarch64".
std::string current_platform_key();

struct Update {
  std::string version;
  std::string notes;                    // empty when the manifest has none
  std::optional<std::string> pub_date;  // RFC 3339 text as published
  std::string url;                      // http or https
  std::string signature;                // as published; checked to parse
};

// Holds an Update when one should be offered, nothing when the running version
// is current, or an error text.
using UpdateDecision = Result<std::optional<Update>>;

UpdateDecision parse_manifest(std::string_view body, std::string_view current_version, const std::string& platform_key);

// Interprets the endpoint's answer: 204 means no update, 200 carries a
// manifest, any other status is an error. Uses current_platform_key().
UpdateDecision decide(int http_status, std::string_view body, std::string_view current_version);

}  // namespace vd::updater
