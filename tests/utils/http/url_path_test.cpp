#include "utils/http/url_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vd::http {
namespace {

TEST(PathSegment, KeepsOnlyTheUnreservedCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a/b?c#d", "a%2Fb%3Fc%23d"},
      {"100% done+", "100%25%20done%2B"},
      {std::string("\0\x7f\xc3\xa9", 4), "%00%7F%C3%A9"},
      {"", ""},
  };
  for (const auto& [text, segment] : cases) EXPECT_EQ(path_segment(text), segment) << text;
}

}  // namespace
}  // namespace vd::http
