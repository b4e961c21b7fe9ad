/*
 * Checks a JSON parser that gives the same document as the ordinary one for well-formed text, but
 * refuses an object that repeats a key. Failures come back as a result with a message, not as an
 * exception.
 */
#include "utils/strict_json.hpp"

#include <gtest/gtest.h>

namespace {

// The key "a" appears in two different objects, which is allowed: keys must be distinct only
// within one object. Comparing with the library's own parse covers numbers, null, nesting and
// escapes together.
TEST(StrictJson, AcceptsWhatTheDomParserAcceptsWhenKeysAreDistinct) {
  const std::string text =
      R"({"a": [1, -2, 3.5, true, null, {"a": "same key in another object"}], "b": {"c": {"d": "\u00e9"}}})";
  auto parsed = vd::parse_strict_json(text);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(*parsed, nlohmann::json::parse(text));
}

TEST(StrictJson, RejectsDuplicatesAtAnyDepthAndMalformedText) {
  // The name is printed on failure, since several texts are empty or hard to tell apart.
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"duplicate at top", R"({"k": "1", "k": "2"})"},
      {"duplicate in nested object", R"({"o": {"x": 1, "y": 2, "x": 3}})"},
      {"duplicate inside array element", R"([{"x": 1}, {"y": 1, "y": 1}])"},
      {"duplicate with equal values", R"({"k": "v", "k": "v"})"},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"trailing bytes", R"({} x)"},
      {"two documents", R"({}{})"},
      {"empty text", ""},
      {"invalid utf-8 in string", "{\"k\": \"\xFF\"}"},
      {"lone surrogate escape", R"({"k": "\ud800"})"},
      {"unterminated", R"({"k": )"},
  };
  for (const auto& c : cases) {
    auto parsed = vd::parse_strict_json(c.text);
    EXPECT_FALSE(parsed) << c.name;
    // EXPECT_FALSE does not end the test, so the error is read only when there is one.
    if (!parsed) {
      EXPECT_FALSE(parsed.error().empty()) << c.name;
    }
  }
}

TEST(StrictJson, NamesTheDuplicateKey) {
  auto parsed = vd::parse_strict_json(R"({"downloads_directory": "a", "downloads_directory": "b"})");
  ASSERT_FALSE(parsed);
  // Only the key is looked for, which leaves the rest of the wording free to change.
  EXPECT_NE(parsed.error().find("downloads_directory"), std::string::npos) << parsed.error();
}

}  // namespace
