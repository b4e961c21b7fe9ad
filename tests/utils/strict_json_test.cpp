/*
 * Runs texts through four JSON readers, and for three of them compares an accepted document with
 * the one nlohmann's parser builds. The readers differ in the repeated keys they refuse:
 * parse_strict_json refuses a repeat in an object at any depth, two others refuse only named keys
 * at one level, and parse_json keeps the last value. The nesting bound is checked on the strict
 * and the lenient reader.
 */
#include "utils/strict_json.hpp"

#include <gtest/gtest.h>

namespace {

TEST(StrictJson, AcceptsWhatTheDomParserAcceptsWhenKeysAreDistinct) {
  // Keys need to be distinct only within one object, so the inner "a" does not clash with the
  // outer one.
  const std::string text =
      R"({"a": [1, -2, 3.5, true, null, {"a": "same key in another object"}], "b": {"c": {"d": "\u00e9"}}})";
  auto parsed = vd::parse_strict_json(text);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(*parsed, nlohmann::json::parse(text));
}

TEST(StrictJson, RejectsDuplicatesAtAnyDepthAndMalformedText) {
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
    if (!parsed) {
      EXPECT_FALSE(parsed.error().empty()) << c.name;
    }
  }
}

TEST(StrictJson, WithUniqueKeysRefusesOnlyRepeatsOfTheNamedTopLevelKeys) {
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  // Only "d" is named below, and only the outermost object is checked: a repeated "x" passes, and
  // so does a repeated "d" in the object under "x". A byte-order mark or trailing text is refused
  // all the same.
  const Case cases[] = {
      {"named key twice", R"({"d": "1", "x": 0, "d": "2"})", false},
      {"other key twice", R"({"d": "1", "x": 0, "x": {"y": 1}})", true},
      {"named key twice in a nested object", R"({"d": "1", "x": {"d": 1, "d": 2}})", true},
      {"named key twice inside an array", R"({"d": "1", "x": [{"d": 1, "d": 2}]})", true},
      {"top-level array", R"([{"d": 1, "d": 2}])", true},
      {"byte-order mark", "\xEF\xBB\xBF{\"d\": \"1\"}", false},
      {"trailing bytes", R"({"d": "1"} x)", false},
  };
  for (const auto& c : cases) {
    auto parsed = vd::parse_json_with_unique_keys(c.text, {"d"});
    ASSERT_EQ(parsed.ok(), c.accepted) << c.name;
    // A tolerated repeat keeps its last value, as the DOM parser does.
    if (parsed) {
      EXPECT_EQ(*parsed, nlohmann::json::parse(c.text)) << c.name;
    }
  }
}

TEST(StrictJson, WithUniqueRecordKeysRefusesOnlyRepeatsOfTheNamedKeysInTheArraysObjects) {
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  // The checked objects are direct elements of the top-level array. One array deeper, or with an
  // object at the top, the same repeat of "d" passes.
  const Case cases[] = {
      {"named key twice in the second record", R"([{"d": 1}, {"x": 0, "d": 1, "d": 2}])", false},
      {"other key twice in a record", R"([{"d": 1, "x": 0, "x": 1}])", true},
      {"named key twice deeper down", R"([{"d": 1, "x": {"d": 1, "d": 2}}])", true},
      {"named key twice in a nested array's object", R"([[{"d": 1, "d": 2}]])", true},
      {"top-level object", R"({"d": 1, "d": 2})", true},
      {"trailing bytes", R"([] x)", false},
  };
  for (const auto& c : cases) {
    auto parsed = vd::parse_json_records_with_unique_keys(c.text, {"d"});
    ASSERT_EQ(parsed.ok(), c.accepted) << c.name;
    if (parsed) {
      EXPECT_EQ(*parsed, nlohmann::json::parse(c.text)) << c.name;
    }
  }
}

TEST(StrictJson, NamesTheDuplicateKey) {
  auto parsed = vd::parse_strict_json(R"({"downloads_directory": "a", "downloads_directory": "b"})");
  ASSERT_FALSE(parsed);
  EXPECT_NE(parsed.error().find("downloads_directory"), std::string::npos) << parsed.error();
}

// Documents are copied and destroyed recursively: every reader bounds the
// nesting, whatever the text.
TEST(StrictJson, NestingIsBoundedInEveryReader) {
  // Depth 3 with square brackets gives "[[[]]]".
  auto nested = [](std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  const std::size_t limit = vd::kMaxJsonDepth;
  // The unary plus turns each captureless lambda into a plain function pointer; the lambdas
  // themselves have different types and could not share one braced list.
  for (const auto& reader : {+[](std::string_view t) { return vd::parse_strict_json(t); },
                             +[](std::string_view t) { return vd::parse_json(t); }}) {
    // The limit itself is still allowed: 256 levels parse and 257 do not.
    EXPECT_TRUE(reader(nested(limit, '[', ']')).ok());
    auto too_deep = reader(nested(limit + 1, '[', ']'));
    ASSERT_FALSE(too_deep.ok());
    EXPECT_NE(too_deep.error().find("nested deeper than 256"), std::string::npos) << too_deep.error();
    // A bound applied only after the document is built would come too late here: 100000 levels of
    // recursion could exhaust the stack.
    EXPECT_FALSE(reader(nested(100000, '[', ']')).ok());
    // Objects count toward the depth as arrays do. The text closes every brace, so its depth is
    // the one reason to refuse it.
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    objects += "1" + std::string(100000, '}');
    EXPECT_FALSE(reader(objects).ok());
  }
  // The lenient reader keeps the last of a repeated key, like the DOM parser.
  EXPECT_EQ(vd::parse_json(R"({"a": 1, "a": 2})")->at("a"), 2);
}

}  // namespace
