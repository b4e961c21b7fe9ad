#include "auth/url_form.hpp"

#include <gtest/gtest.h>

namespace vd::auth {
namespace {

TEST(FormUrlencode, EscapesAllButTheUnreservedFewWithUpperCaseHex) {
  struct Case {
    FormPairs pairs;
    const char* expected;
  };
  const Case cases[] = {
      {{{"scope", "openid profile address"}, {"redirect_uri", "http://127.0.0.1:5/auth/callback"}},
       "scope=openid+profile+address&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fauth%2Fcallback"},
      {{{"v", "\xC3\xA9"}}, "v=%C3%A9"},
      // "~" is not among the bytes kept as they are.
      {{{"k", "*-._~"}}, "k=*-._%7E"},
      // Names are escaped too; an empty pair still has its "=".
      {{{"a b", "&=+%"}, {"", ""}}, "a+b=%26%3D%2B%25&="},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(form_urlencode(c.pairs), c.expected);
}

TEST(FormUrldecode, SplitsAndDecodesPairs) {
  struct Case {
    const char* query;
    FormPairs expected;
  };
  const Case cases[] = {
      {"code=a%2Bb+c&code=x", {{"code", "a+b c"}, {"code", "x"}}},
      {"&&a=1&&b&=c&", {{"a", "1"}, {"b", ""}, {"", "c"}}},
      {"a=b=c", {{"a", "b=c"}}},
      // Lower-case hex is read; broken escapes stay as written.
      {"%c3%A9=%zz%4&y=%", {{"\xC3\xA9", "%zz%4"}, {"y", "%"}}},
      // Escaped bytes that are not UTF-8 become U+FFFD, one per maximal subpart.
      {"x=%FF%E2%82z", {{"x", "\xEF\xBF\xBD\xEF\xBF\xBDz"}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(form_urldecode(c.query), c.expected) << c.query;
}

TEST(FormUrldecode, ReversesEncoding) {
  std::string ascii;
  for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
  const FormPairs pairs = {{ascii, ascii + "\xC3\xA9\xF0\x9F\x98\x80"}, {"", "="}, {"+", "%41"}};
  EXPECT_EQ(form_urldecode(form_urlencode(pairs)), pairs);
}

TEST(PercentDecode, DecodesBytesWithoutAnyUtf8Check) {
  EXPECT_EQ(percent_decode("a%2Fb+%ff%%4g%4"), std::string("a/b+\xFF%%4g%4"));
}

}  // namespace
}  // namespace vd::auth
