// Base64 and UTF-8 checks shared by the page channel and the updater.
#include <gtest/gtest.h>

#include "utils/text/base64.hpp"
#include "utils/text/charset.hpp"
#include "utils/text/utf8.hpp"

namespace {

using vd::text::base64_decode;
using vd::text::base64_encode;
using vd::text::Padding;

TEST(Base64, RoundTripsEveryByteAndEveryTailLength) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (size_t n = 0; n <= 6; ++n) {
    // Takes the n bytes that end just before value 250: n = 3 gives 247, 248 and 249. Lengths 0 to
    // 6 meet each remainder modulo 3, and so text with no '=', one and two.
    std::string part = all.substr(250 - n, n);
    auto back = base64_decode(base64_encode(part));
    ASSERT_TRUE(back) << n;
    EXPECT_EQ(*back, part);
  }
  // 256 bytes are 85 groups of three and one byte over, which makes 86 groups of four characters:
  // 344.
  EXPECT_EQ(base64_encode(all).size(), 344u);
  EXPECT_EQ(*base64_decode(base64_encode(all)), all);
  EXPECT_EQ(base64_encode("hi"), "aGk=");
}

TEST(Base64, EachTextHasOneMeaning) {
  struct Case {
    const char* text;
    Padding padding;
    bool valid;
  };
  // "hi" is 16 bits and three characters carry 18, so the last two bits must be zero. 'k' is
  // 100100 and passes; 'l' is 100101 and would be a second spelling of the same bytes. A single
  // character carries 6 bits, too few for a byte even when padding is optional.
  for (const Case& c : {Case{"aGk=", Padding::required, true}, Case{"aGk", Padding::required, false},
                        Case{"aGk", Padding::optional, true}, Case{"aGl=", Padding::required, false},  // stray bits
                        Case{"a", Padding::optional, false}, Case{"aG k=", Padding::required, false},
                        Case{"aGk-", Padding::required, false}, Case{"", Padding::required, true}}) {
    EXPECT_EQ(base64_decode(c.text, c.padding).has_value(), c.valid) << c.text;
  }
  EXPECT_EQ(*base64_decode("aGk", Padding::optional), "hi");
}

TEST(Utf8, RefusesWhatIsNotWellFormed) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // The ASCII prefixes of the last three cases put the first other byte at offsets 16, 8 and 34,
  // so a skip over whole blocks must hand over to the full check at the right place.
  for (const Case& c : {Case{"plain", true}, Case{"\xc3\xa9", true}, Case{"\xf0\x9f\x98\x80", true},
                        Case{"\xc0\xaf", false},          // overlong "/"
                        Case{"\xed\xa0\x80", false},      // surrogate
                        Case{"\xf4\x90\x80\x80", false},  // above U+10FFFF
                        Case{"\xe2\x82", false},          // truncated
                        Case{"\x80", false},
                        // Long ASCII runs are skipped in blocks: what follows them still counts.
                        Case{"sixteen ascii ok\xc3\xa9 and more ascii", true}, Case{"eight ok\xe2\x82", false},
                        Case{"sixteen ascii ok twenty-four bytes\xed\xa0\x80", false}}) {
    EXPECT_EQ(vd::text::is_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string expected;
  };
  // One U+FFFD stands for the longest run that could still begin a valid sequence. E2 82 is such a
  // run and gives one; after E0 the byte 80 is not allowed, so E0 and both 80s give one each. F1
  // 80 80, E1 80 and C2 are three cut sequences, hence three marks before "x".
  for (const Case& c : {Case{"plain \xC3\xA9\xF0\x9F\x98\x80", "plain \xC3\xA9\xF0\x9F\x98\x80"},
                        Case{"a\xE2\x82z\x80", "a" + r + "z" + r},  // truncated, stray continuation
                        Case{"\xF0\x9F\x98", r},                    // truncated at the end: one
                        Case{"\xC0\xAF", r + r},                    // overlong lead is no start
                        Case{"\xE0\x80\x80", r + r + r},            // overlong 3-byte form
                        Case{"\xED\xA0\x80", r + r + r},            // surrogate
                        Case{"\xF4\x90\x80\x80", r + r + r + r},    // above U+10FFFF
                        Case{std::string("\xF1\x80\x80\xE1\x80\xC2") + "x", r + r + r + "x"},  // three cut
                        Case{"\xF5\xFF", r + r}}) {
    const auto out = vd::text::to_utf8_lossy(c.bytes);
    EXPECT_EQ(out, c.expected) << testing::PrintToString(c.bytes);
    EXPECT_TRUE(vd::text::is_utf8(out));
  }
}

TEST(Charset, BodiesAreReadInTheCharsetTheyDeclare) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes, content_type, expected;
  };
  // The parameter name matches in either case and its value may be quoted. Without a charset, or
  // with an unknown one, the bytes are read as UTF-8, where FF becomes one U+FFFD. In
  // windows-1252, 93 and 94 are curly quotes; in ISO-8859-1 they would be control characters.
  for (const Case& c : {Case{"caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
                        Case{"caf\xE9", "text/plain;charset=\"latin1\"", "caf\xC3\xA9"},
                        Case{"\x93q\x94", "application/json; Charset=windows-1252", "\xE2\x80\x9Cq\xE2\x80\x9D"},
                        Case{"a\xFFz", "application/json", "a" + r + "z"},  // none declared: UTF-8
                        Case{"a\xFFz", "text/html; charset=no-such-charset", "a" + r + "z"},
                        Case{"\xC3\xA9\xE9", "text/plain; charset=utf-8", "\xC3\xA9" + r},
                        // A byte that is invalid in the declared charset.
                        Case{"a\x81z", "text/plain; charset=windows-1252", "a" + r + "z"}}) {
    EXPECT_EQ(vd::text::decode_body(c.bytes, c.content_type), c.expected) << c.content_type;
  }
}

}  // namespace
