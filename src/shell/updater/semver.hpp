#pragma once
// Semantic versions (SemVer 2.0.0) and their precedence, for deciding whether
// a released version is newer than the running one.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace vd::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
  std::string build;                    // kept for display; no part in precedence
};

// "1.2.3", "v1.2.3", "1.2.3-rc.1", "1.2.3-rc.1+build.5". Strict: no leading
// zeros in numbers, no empty identifiers, no surrounding spaces.
Result<Version> parse_version(std::string_view text);

// SemVer precedence; build metadata is ignored, so two versions that differ
// only in build metadata compare equal.
std::strong_ordering compare(const Version& a, const Version& b);

// True when candidate has strictly higher precedence than current.
bool is_newer(const Version& candidate, const Version& current);
Result<bool> is_newer(std::string_view candidate, std::string_view current);

}  // namespace vd::updater
