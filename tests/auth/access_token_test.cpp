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

TEST(AccessTokenRecord, OnlyANonNegativeIntegerLifetimeCounts) {
  const unsigned __int128 now = 1760000000123;
  struct Case {
    const char* expires_in;  // JSON text, as the identity server wrote it
    unsigned __int128 expected;
  };
  const Case cases[] = {
      {"3600", now + 3600000},
      {"0", now},
      {"18446744073709551615", now + static_cast<unsigned __int128>(18446744073709551615ull) * 1000},
      {"18446744073709551616", now},  // beyond 64 bits
      {"3600.0", now},
      {"3600.5", now},
      {"-5", now},
      {"\"3600\"", now},
      {"null", now},
  };
  for (const auto& c : cases) {
    const auto token = make_access_token("t", nlohmann::json::parse(c.expires_in), now);
    EXPECT_TRUE(token.expiration_time == c.expected) << c.expires_in;
    EXPECT_EQ(token.access_token, "t");
  }
  // A missing member reads as null; a missing token is kept as null.
  EXPECT_TRUE(make_access_token(nullptr, nlohmann::json(), now).access_token.is_null());
}

}  // namespace
}  // namespace vd::auth
