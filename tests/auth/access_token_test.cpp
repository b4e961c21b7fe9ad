#include "auth/access_token.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vd::auth {
namespace {

TEST(AccessTokenJson, CompactTwoMembersInOrderWithIntegerExpiry) {
  const unsigned __int128 beyond_64_bits =
      static_cast<unsigned __int128>(std::numeric_limits<std::uint64_t>::max()) * 1000 + 123;
  struct Case {
    AccessToken token;
    const char* expected;
  };
  const Case cases[] = {
      {{"eyJ.abc", 1760000000000}, R"({"access_token":"eyJ.abc","expiration_time":1760000000000})"},
      {{nullptr, 0}, R"({"access_token":null,"expiration_time":0})"},
      // Quotes and backslashes escaped, other characters kept as UTF-8.
      {{"a\"b\\c\xC3\xA9", 5}, "{\"access_token\":\"a\\\"b\\\\c\xC3\xA9\",\"expiration_time\":5}"},
      // Past what a 64-bit or double field could hold: still plain digits.
      {{"t", beyond_64_bits}, R"({"access_token":"t","expiration_time":18446744073709551615123})"},
  };
  for (const auto& c : cases) {
    const auto text = to_json_text(c.token);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, c.expected);
  }
}

TEST(AccessTokenJson, TextThatIsNotUtf8IsRefused) {
  const auto text = to_json_text({"bad\xFF", 1});
  ASSERT_FALSE(text.ok());
  EXPECT_NE(text.error().find("UTF-8"), std::string::npos) << text.error();
}

}  // namespace
}  // namespace vd::auth
