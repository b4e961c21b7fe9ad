#pragma once
// application/x-www-form-urlencoded, both ways, as the identity server and
// browsers speak it.
//
//   form_urlencode({{"scope", "openid profile"}, {"redirect_uri", "http://127.0.0.1:5/auth/callback"}})
//     == "scope=openid+profile&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fauth%2Fcallback"
//   form_urldecode("code=a%2Bb+c&code=x") == {{"code", "a+b c"}, {"code", "x"}}
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vd::auth {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Pairs in the given order, "name=value" joined by "&". The bytes A-Z, a-z,
// 0-9, "*", "-", "." and "_" stay as they are, a blank becomes "+", every
// other byte becomes "%" and two upper-case hexadecimal digits.
std::string form_urlencode(const FormPairs& pairs);

// Split at "&" (empty pieces skipped), name and value split at the first "=",
// "+" read as a blank, percent escapes decoded ("%" not followed by two hex
// digits stays as it is), and each name and value made valid UTF-8 by
// replacing invalid sequences with U+FFFD.
FormPairs form_urldecode(std::string_view query);

// Percent escapes decoded to the bytes they stand for, without any UTF-8
// check; a "%" not followed by two hex digits stays as it is. "+" is left
// alone (only form bodies read it as a blank).
std::string percent_decode(std::string_view text);

}  // namespace vd::auth
