/*
 * Pins two percent-encoders with tables of exact outputs. path_segment encodes a text as one path
 * segment, its percent signs included, while append_keeping_escapes adds a text to a string and
 * leaves the percent signs alone.
 */
#include "utils/http/url_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vd::http {
namespace {

TEST(PathSegment, KeepsOnlyTheUnreservedCharacters) {
  // The case with a NUL passes its length, 4, since a plain C string would end at that first byte.
  const std::pair<std::string, std::string> cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a/b?c#d", "a%2Fb%3Fc%23d"},
      {"100% done+", "100%25%20done%2B"},
      {std::string("\0\x7f\xc3\xa9", 4), "%00%7F%C3%A9"},
      {"", ""},
      // Dots alone would be a step of the path, not an id.
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"a..", "a.."},
  };
  for (const auto& [text, segment] : cases) EXPECT_EQ(path_segment(text), segment) << text;
}

TEST(AppendKeepingEscapes, EncodesAroundTheTextsOwnEscapes) {
  const boost::urls::grammar::lut_chars printable([](char c) { return c > 0x20 && c < 0x7f && c != '%'; });
  const std::pair<std::string, std::string> cases[] = {
      {"/a b/%C3%A9?x=1", "/a%20b/%C3%A9?x=1"},
      {"%", "%"},
      {"100%", "100%"},
      {"\xc3\xa9%20", "%C3%A9%20"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    // The '<' already in the string shows that the call appends and does not overwrite.
    std::string out = "<";
    append_keeping_escapes(out, text, printable);
    EXPECT_EQ(out, "<" + expected) << text;
  }
}

}  // namespace
}  // namespace vd::http
