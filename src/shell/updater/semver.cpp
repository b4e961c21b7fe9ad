/*
 * Turns version text into numbers and identifier lists, then ranks two versions by them. Parsing
 * peels the text from the right: build metadata after the first '+', then the pre-release after
 * the first '-', and what remains must be three numbers. Comparison relies on the parser having
 * refused leading zeros, so a Version filled in by hand must keep that rule too. Nothing here
 * holds state, and bad text comes back as an error result.
 */
#include "shell/updater/semver.hpp"

#include <limits>

namespace vd::updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return !s.empty();
}

// A numeric core component: digits only, no leading zero, fits 64 bits.
bool parse_number(std::string_view s, std::uint64_t& out) {
  // The size test lets a lone "0" through while "01" is refused.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so v * 10 + d cannot wrap. With v at 1844674407370955161 a next
    // digit of 5 just fits, while 6 lowers the bound to 1844674407370955160 and is refused.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

// Keeps empty parts so that callers can refuse them: "" gives one empty part and "1." gives "1"
// and "". The views point into the caller's text, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  while (true) {
    auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return parts;
}

bool valid_identifiers(std::string_view s, bool numeric_no_leading_zero) {
  for (auto id : split_dots(s)) {
    if (id.empty()) return false;
    for (char c : id)
      if (!is_ident_char(c)) return false;
    // Only all-digit identifiers are held to this: "01" fails, "0" and "0a" pass. Build metadata
    // skips the check, as it is never ranked.
    if (numeric_no_leading_zero && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

// Numeric identifiers have no leading zeros, so length then text orders them
// without converting (they may exceed 64 bits).
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    // "9" against "10" is settled here by length; text order alone would put "10" first.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (an) return std::strong_ordering::less;  // numeric ranks below alphanumeric
  if (bn) return std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
  const std::string shown = "\"" + std::string(text) + "\"";
  std::string_view s = text;
  if (s.starts_with('v')) s.remove_prefix(1);

  Version v;
  // Build metadata goes first because it may itself contain '-': in "1.0.0+a-b" the dash must not
  // start a pre-release.
  if (auto plus = s.find('+'); plus != std::string_view::npos) {
    std::string_view build = s.substr(plus + 1);
    if (!valid_identifiers(build, false)) return err("version " + shown + " has malformed build metadata");
    v.build = std::string(build);
    s = s.substr(0, plus);
  }
  // Only the first dash splits, so "1.0.0-x-y" has the single identifier "x-y".
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    std::string_view pre = s.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return err("version " + shown + " has a malformed pre-release part");
    for (auto id : split_dots(pre)) v.prerelease.emplace_back(id);
    s = s.substr(0, dash);
  }
  auto core = split_dots(s);
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch))
    return err("version " + shown + " is not a semantic version (expected MAJOR.MINOR.PATCH)");
  return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above any of its pre-releases.
  if (a.prerelease.empty() || b.prerelease.empty()) return a.prerelease.empty() <=> b.prerelease.empty();
  std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = compare_identifier(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  // All shared identifiers are equal, so the longer list wins: 1.0.0-rc ranks below 1.0.0-rc.1.
  return a.prerelease.size() <=> b.prerelease.size();
}

bool is_newer(const Version& candidate, const Version& current) {
  return compare(candidate, current) == std::strong_ordering::greater;
}

Result<bool> is_newer(std::string_view candidate, std::string_view current) {
  auto c = parse_version(candidate);
  if (!c) return err(c.error());
  auto r = parse_version(current);
  if (!r) return err(r.error());
  return is_newer(*c, *r);
}

}  // namespace vd::updater
