#include "auth/callback_request.hpp"

#include <gtest/gtest.h>

namespace vd::auth {
namespace {

// The UTF-8 form of U+FFFD, which takes the place of bytes that are not valid UTF-8.
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(ReadRequestTarget, SecondWordOfTheFirstLine) {
  // An empty target means that the first line has no second word.
  struct Case {
    std::string request;
    std::optional<std::string> target;
  };
  // Only text before the first line feed counts, so "GET \r\n/x" has one word and a leading line
  // feed leaves none. In the last case the lone FF and the cut-off E2 80 become one replacement
  // each. Its literal is split because the following "b" would otherwise be read as part of the
  // hex escape.
  const Case cases[] = {
      {"GET /auth/callback?code=abc HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "/auth/callback?code=abc"},
      {"GET /x HTTP/1.1", "/x"},
      {"GET /x\r\n", "/x"},
      // Any run of Unicode white space separates words, leading ones too.
      {" \tGET \t \xC2\xA0\xE3\x80\x80 /x \xE2\x80\xA8 HTTP/1.1", "/x"},
      // U+200B is not white space: it belongs to the word.
      {"GET\xE2\x80\x8B/x /y", "/y"},
      {"GET", std::nullopt},
      {"GET \r\n/x HTTP/1.1", std::nullopt},
      {"\nGET /x HTTP/1.1", std::nullopt},
      {"", std::nullopt},
      {"GET /a\xFF"
       "b\xE2\x80 HTTP/1.1",
       "/a" + kReplacement + "b" + kReplacement},
  };
  for (const auto& c : cases) EXPECT_EQ(read_request_target(c.request), c.target) << testing::PrintToString(c.request);
}

TEST(ParseCallbackUrl, ReadsTheTargetAsABrowserWould) {
  // The expected parts are in normalized form: the host without credentials or port, the path with
  // dot segments resolved, and the query without its question mark.
  struct Case {
    std::string target;
    const char* host;
    const char* path;
    const char* query;
  };
  const Case cases[] = {
      {"/auth/callback", "127.0.0.1", "/auth/callback", ""},
      {"/auth/./callback", "127.0.0.1", "/auth/callback", ""},
      {"\\auth\\callback", "127.0.0.1", "/auth/callback", ""},
      {"/a/../auth/callback", "127.0.0.1", "/auth/callback", ""},
      {"/a/%2E%2e/auth/%2e/callback/.", "127.0.0.1", "/auth/callback/", ""},
      {"/..", "127.0.0.1", "/", ""},
      {"", "127.0.0.1", "/", ""},
      {"?a=1?b#c?d", "127.0.0.1", "/", "a=1?b"},
      // Escaping as a browser serialises: path and query escape different sets.
      {"/a b/\xC3\xA9{}^`?x y'`|\\%41", "127.0.0.1", "/a%20b/%C3%A9%7B%7D%5E%60", "x%20y%27`|\\%41"},
      // Tabs and line breaks vanish; controls and blanks at the end are cut.
      {"/a\tb?c\nd \x01 ", "127.0.0.1", "/ab", "cd"},
      // Text before "/" continues the host, as in "http://127.0.0.1" + target.
      {"x/", "127.0.0.1x", "/", ""},
      {":80?q", "127.0.0.1", "/", "q"},
      {":/", "127.0.0.1", "/", ""},
      {":0000000000000000065535/", "127.0.0.1", "/", ""},
      {"a.b./", "127.0.0.1a.b.", "/", ""},
      // Credentials are dropped and the host after the last "@" is read.
      {"u:p@a@LocalHost/", "localhost", "/", ""},
      {"@127.1/", "127.0.0.1", "/", ""},
      {"@0x7f.0.0.0x1/", "127.0.0.1", "/", ""},
      {"@0177.0.0.01/", "127.0.0.1", "/", ""},
      {"@2130706433/", "127.0.0.1", "/", ""},
      {"@4294967295/", "255.255.255.255", "/", ""},
      {"@1.256/", "1.0.1.0", "/", ""},
      {"@1.2.3.4./", "1.2.3.4", "/", ""},
      {"@%31%32%37.0.0.1/", "127.0.0.1", "/", ""},
      {"@Ex\xC3\x84mple.com/", "xn--exmple-cua.com", "/", ""},
      // International names keep a trailing dot and read ideographic full stops as dots.
      {"@\xC3\xA9./", "xn--9ca.", "/", ""},
      {"@a\xE3\x80\x82\xC3\xA9\xEF\xBC\x8E/", "a.xn--9ca.", "/", ""},
      {"@[0:0::1]/", "[::1]", "/", ""},
      {"@[1:0:0:2:0:0:0:3]:443/", "[1:0:0:2::3]", "/", ""},
      {"@[1:0:0:0:0:0:0:0]/", "[1::]", "/", ""},
      {"@[1:0:2:3:4:5:6:7]/", "[1:0:2:3:4:5:6:7]", "/", ""},
      {"@[::FFFF:127.0.0.1]/", "[::ffff:7f00:1]", "/", ""},
      // "::" may stand for a single zero piece; a single zero is written out.
      {"@[1:2:3:4:5:6:7::]/", "[1:2:3:4:5:6:7:0]", "/", ""},
      {"@[::2:3:4:5:6:7:8]/", "[0:2:3:4:5:6:7:8]", "/", ""},
      {"@[1:2:3:4:5:6:1.2.3.4]/", "[1:2:3:4:5:6:102:304]", "/", ""},
  };
  for (const auto& c : cases) {
    const auto url = parse_callback_url(c.target);
    // Stops at the first refused target, since the checks below read through the result.
    ASSERT_TRUE(url.ok()) << testing::PrintToString(c.target) << ": " << url.error();
    EXPECT_EQ(url->host, c.host) << testing::PrintToString(c.target);
    EXPECT_EQ(url->path, c.path) << testing::PrintToString(c.target);
    EXPECT_EQ(url->query, c.query) << testing::PrintToString(c.target);
  }
}

TEST(ParseCallbackUrl, RefusesWhatABrowserRefuses) {
  // The exact message is compared, so a target refused for a different reason also fails the test.
  struct Case {
    std::string target;
    const char* error;
  };
  const Case cases[] = {
      {":99999/?code=x", "invalid port number in URL"},
      {":65536", "invalid port number in URL"},
      {":8a/", "invalid port number in URL"},
      {":80:80/", "invalid port number in URL"},
      {"@/?code=x", "empty host in URL"},
      {"@:80/", "empty host in URL"},
      {"u:p@\\", "empty host in URL"},
      {".5/", "invalid IPv4 address in URL"},
      {"@1.2.3.256/", "invalid IPv4 address in URL"},
      {"@4294967296/", "invalid IPv4 address in URL"},
      {"@256.1.1/", "invalid IPv4 address in URL"},
      {"@09/", "invalid IPv4 address in URL"},
      {"@a.0x/", "invalid IPv4 address in URL"},
      {"@1.2.3.4.5/", "invalid IPv4 address in URL"},
      {"@[::1/", "invalid IPv6 address in URL"},
      {"@[1::2::3]/", "invalid IPv6 address in URL"},
      {"@[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address in URL"},
      {"@[::1.2.3]/", "invalid IPv6 address in URL"},
      {"@[::01.2.3.4]/", "invalid IPv6 address in URL"},
      {"@[1:2:3:4:5:6:7:1.2.3.4]/", "invalid IPv6 address in URL"},
      {"@[12345::]/", "invalid IPv6 address in URL"},
      {"@[1:2:3:4:5:6:7:8::]/", "invalid IPv6 address in URL"},
      {"@[]/", "invalid IPv6 address in URL"},
      {"@" + kReplacement + "/", "invalid international domain name in URL"},
      {"@%FF/", "invalid international domain name in URL"},
      {"@\xC3\xA9%00/", "invalid domain character in URL"},
      {"@\xE2\x80\x8B/", "empty host in URL"},  // IDNA maps U+200B to nothing
      {"%2F/", "invalid domain character in URL"},
      {"|/", "invalid domain character in URL"},
      {"[:80]/", "invalid domain character in URL"},
      {"@a%25b/", "invalid domain character in URL"},
  };
  for (const auto& c : cases) {
    const auto url = parse_callback_url(c.target);
    ASSERT_FALSE(url.ok()) << testing::PrintToString(c.target);
    EXPECT_EQ(url.error(), c.error) << testing::PrintToString(c.target);
  }
}

TEST(GetCodeFromRequest, LastCodeOfTheQuery) {
  // The code field holds the expected code when ok is true and the expected error text otherwise.
  struct Case {
    std::string target;
    std::string code;  // or the error
    bool ok;
  };
  const std::string none = "Failed to get code from request";
  // Query values are decoded as form data: "+" becomes a space, %2B a plus sign, and a broken
  // escape such as %zz stays as written. Names match exactly and in case, the last match wins, and
  // a bare "code" counts as present but empty. Text after "#" is never searched. The path is not
  // checked here, so "?code=x" yields x.
  const Case cases[] = {
      {"/auth/callback?code=abc&scope=openid+profile&state=s1", "abc", true},
      {"/auth/callback?code=1&state=s&code=2", "2", true},
      {"/auth/callback?code=", "", true},
      {"/auth/callback?code=a+b", "a b", true},
      {"/auth/callback?code=a%2Bb", "a+b", true},
      {"/auth/callback?code=a'b%zz", "a'b%zz", true},
      {"/auth/callback?code=%FF", kReplacement, true},
      // A browser sends these unescaped in a query.
      {"/auth/callback?code=a|b^c{d}\"e`f", "a|b^c{d}\"e`f", true},
      {"/auth/callback?code=q#code=fragment", "q", true},
      {"\\auth\\callback?code=x", "x", true},
      {"?code=x", "x", true},
      {"/auth/callback?state=s", none, false},
      {"/auth/callback?error=access_denied&error_description=denied", none, false},
      {"/auth/callback?Code=x&codes=y&code", "", true},
      {"/auth/callback?Code=x&codes=y", none, false},
      {"/auth/callback#code=fragment", none, false},
      {"/favicon.ico", none, false},
      {":99999/?code=x", "invalid port number in URL", false},
      {"@/?code=x", "empty host in URL", false},
      {":8a/", "invalid port number in URL", false},
  };
  for (const auto& c : cases) {
    const auto code = get_code_from_request(c.target);
    // Asserting the outcome first means the next line compares a code with a code or an error with
    // an error.
    ASSERT_EQ(code.ok(), c.ok) << c.target;
    EXPECT_EQ(code.ok() ? *code : code.error(), c.code) << c.target;
  }
}

}  // namespace
}  // namespace vd::auth
