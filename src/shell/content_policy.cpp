/*
 * Builds the policy by searching the HTML for inline scripts and hashing the text of each.
 * response_policy chooses by content type, page_policy joins the directives with a script-src, and
 * inline_script_hashes supplies the hashes for it. The scan is a plain text search, and no state
 * is kept between calls.
 */
#include "shell/content_policy.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

#include "utils/text/base64.hpp"

namespace vd::shell {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string sha256_source(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // A failed digest gives an empty string, which the scan drops, so that script gets no source.
  if (!EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr)) return {};
  return "'sha256-" + text::base64_encode(std::string_view(reinterpret_cast<const char*>(digest), len)) + "'";
}

// Whether the tag's attributes (the text between "<script" and ">") name a
// src attribute.
bool has_src(std::string_view attributes) {
  std::string a = lower(attributes);
  for (size_t at = a.find("src"); at != std::string::npos; at = a.find("src", at + 1)) {
    // " src = x" counts, but " data-src=x" does not, as a hyphen comes before the name.
    bool starts = at == 0 || std::isspace(static_cast<unsigned char>(a[at - 1]));
    size_t after = at + 3;
    while (after < a.size() && std::isspace(static_cast<unsigned char>(a[after]))) ++after;
    if (starts && after < a.size() && a[after] == '=') return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> inline_script_hashes(std::string_view html) {
  std::vector<std::string> hashes;
  // Tags are found in the lowered copy, but hashes are taken from html, since a change of case
  // would change the digest. Lowering goes byte by byte, so offsets fit both.
  const std::string text = lower(html);
  for (size_t open = text.find("<script"); open != std::string::npos; open = text.find("<script", open + 1)) {
    size_t name_end = open + 7;
    if (name_end < text.size() && !std::isspace(static_cast<unsigned char>(text[name_end])) && text[name_end] != '>')
      continue;  // "<scripts", "<script-x"
    size_t tag_end = text.find('>', name_end);
    if (tag_end == std::string::npos) break;
    size_t close = text.find("</script", tag_end + 1);
    if (close == std::string::npos) break;
    if (!has_src(html.substr(name_end, tag_end - name_end))) {
      // For "<script>a</script>", tag_end is 7 and close is 9, so the one byte at offset 8 is
      // hashed. Equal scripts share one entry.
      std::string hash = sha256_source(html.substr(tag_end + 1, close - tag_end - 1));
      if (!hash.empty() && std::find(hashes.begin(), hashes.end(), hash) == hashes.end()) hashes.push_back(hash);
    }
    open = close;
  }
  return hashes;
}

std::string page_policy(std::string_view directives, std::string_view html) {
  std::string policy(directives);
  if (!policy.empty()) policy += "; ";
  policy += "script-src 'self'";
  for (const std::string& hash : inline_script_hashes(html)) policy += " " + hash;
  return policy;
}

std::string response_policy(std::string_view content_type, std::string_view directives, std::string_view body) {
  if (directives.empty()) return {};
  if (content_type == "text/html") return page_policy(directives, body);
  // With no html there is nothing to hash, which leaves 'self' alone in script-src.
  if (content_type == "text/javascript") return page_policy(directives, {});
  return {};
}

}  // namespace vd::shell
