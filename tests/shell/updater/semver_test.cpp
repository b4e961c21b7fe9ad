/*
 * Checks version parsing, ordering and rejection through tables of literal strings. The table
 * loops put the current strings in a SCOPED_TRACE, so a failure names its row. Ordering is tested
 * through the text form of is_newer, which can fail, and the form for parsed versions, which needs
 * no ok() check. ASSERTs guard results before they are used, and a failed one ends its whole test,
 * leaving later rows unchecked.
 */
#include "shell/updater/semver.hpp"

#include <gtest/gtest.h>

namespace vd::updater {
namespace {

// Each pair is (lower, higher) by precedence.
TEST(Semver, PrecedenceTable) {
  const std::pair<const char*, const char*> ordered[] = {
      // The precedence chain of SemVer 2.0.0, step by step.
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta", "1.0.0-beta.2"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},  // numeric, not textual
      {"1.0.0-rc.1", "1.0.0"},            // a release beats its pre-release
      {"1.0.0-beta.11", "1.0.0-rc.1"},
      // Core numbers compare as numbers, most significant first.
      {"0.8.8", "0.8.9"},
      {"0.9.0", "0.10.0"},
      {"0.99.99", "1.0.0"},
      {"1.0.0", "1.0.1-alpha"},
      {"0.8.8", "v0.8.9"},
      {"1.0.0-99999999999999999999999", "1.0.0-100000000000000000000000"},  // beyond 64 bits
      {"1.0.0-999", "1.0.0-a"},  // numeric identifiers rank below alphanumeric
  };
  for (const auto& [low, high] : ordered) {
    SCOPED_TRACE(std::string(low) + " < " + high);
    // The candidate comes first and the current version second. Asking both ways round also
    // catches a comparison that says yes to everything.
    auto up = is_newer(high, low);
    auto down = is_newer(low, high);
    ASSERT_TRUE(up.ok()) << up.error();
    ASSERT_TRUE(down.ok()) << down.error();
    EXPECT_TRUE(*up);
    EXPECT_FALSE(*down);
  }
}

TEST(Semver, EqualPrecedenceIsNotNewer) {
  const std::pair<const char*, const char*> equal[] = {
      {"0.8.8", "0.8.8"},
      {"v0.8.8", "0.8.8"},
      {"0.8.8+build.7", "0.8.8"},  // build metadata does not count
      {"1.0.0-rc.1+a", "1.0.0-rc.1+b"},
  };
  for (const auto& [a, b] : equal) {
    SCOPED_TRACE(std::string(a) + " == " + b);
    auto va = parse_version(a);
    auto vb = parse_version(b);
    ASSERT_TRUE(va.ok() && vb.ok());
    EXPECT_EQ(compare(*va, *vb), std::strong_ordering::equal);
    EXPECT_FALSE(is_newer(*va, *vb));
    EXPECT_FALSE(is_newer(*vb, *va));
  }
}

TEST(Semver, ParsesParts) {
  // The leading v is dropped, the pre-release is split at its dots, and the build text stays one
  // string.
  auto v = parse_version("v12.3.45-rc.1+linux.7");
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(v->major, 12u);
  EXPECT_EQ(v->minor, 3u);
  EXPECT_EQ(v->patch, 45u);
  EXPECT_EQ(v->prerelease, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, "linux.7");
}

TEST(Semver, MalformedVersionsAreErrors) {
  // The last entry has 2^64 as its major number, one more than an unsigned 64-bit integer holds,
  // and must fail rather than wrap to 0.
  const char* bad[] = {
      "",       "1",        "1.2",        "1.2.3.4",    "01.2.3",     "1.02.3", "1.2.03",
      "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",     "1.2.3+a..b", "a.b.c",  " 1.2.3",
      "1.2.3 ", "vv1.2.3",  "V1.2.3",     "1.2.3-rc_1", "-1.2.3",     "1.2.-3", "18446744073709551616.0.0"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    auto v = parse_version(text);
    ASSERT_FALSE(v.ok());
    EXPECT_NE(v.error().find("version"), std::string::npos) << v.error();
    // Bad text has to fail on either side, not count as older or newer.
    EXPECT_FALSE(is_newer(text, "0.0.1").ok());
    EXPECT_FALSE(is_newer("0.0.1", text).ok());
  }
}

}  // namespace
}  // namespace vd::updater
