// The policy served with the app's pages admits exactly their own scripts.
#include "shell/content_policy.hpp"

#include <gtest/gtest.h>

namespace {

using vd::shell::inline_script_hashes;

// SHA-256 of "abc" and of "", in the policy's form.
constexpr const char* kAbc = "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='";
constexpr const char* kEmpty = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";

TEST(ContentPolicy, HashesInlineScriptsOnly) {
  struct Case {
    const char* html;
    std::vector<std::string> hashes;
  };
  const Case cases[] = {
      {"<script>abc</script>", {kAbc}},
      {"<p></p><SCRIPT type=\"module\">abc</Script >", {kAbc}},
      {"<script></script><script>abc</script><script>abc</script>", {kEmpty, kAbc}},
      {"<script src=\"main.js\" type=\"module\"></script>", {}},
      {"<script type=module SRC = 'a.js'></script>", {}},
      {"<script data-src=\"x\">abc</script>", {kAbc}},  // not a src attribute
      {"<scripts>abc</scripts>", {}},
      {"<script>abc", {}},  // never closed: nothing to admit
  };
  for (const Case& c : cases) EXPECT_EQ(inline_script_hashes(c.html), c.hashes) << c.html;
}

TEST(ContentPolicy, AddsScriptSourceToTheProgramsDirectives) {
  EXPECT_EQ(vd::shell::page_policy("default-src 'self'; frame-src 'none'", "<script>abc</script>"),
            std::string("default-src 'self'; frame-src 'none'; script-src 'self' ") + kAbc);
  EXPECT_EQ(vd::shell::page_policy("", "<p></p>"), "script-src 'self'");
}

}  // namespace

namespace {

// Scripts carry the directives too, so that a worker started from the app's
// files is held to them; nothing else carries a policy.
TEST(ContentPolicy, PagesAndScriptsAreServedWithThePolicy) {
  const char* directives = "default-src 'self'; connect-src 'self' http://127.0.0.1:4510";
  struct Case {
    const char* content_type;
    const char* body;
    std::string policy;
  } cases[] = {
      {"text/html", "<script>abc</script>", std::string(directives) + "; script-src 'self' " + kAbc},
      {"text/javascript", "postMessage(1)", std::string(directives) + "; script-src 'self'"},
      {"application/json", "{}", ""},
      {"image/svg+xml", "<svg><script>abc</script></svg>", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vd::shell::response_policy(c.content_type, directives, c.body), c.policy) << c.content_type;
  EXPECT_EQ(vd::shell::response_policy("text/javascript", "", "x"), "");
}

}  // namespace
