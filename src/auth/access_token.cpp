#include "auth/access_token.hpp"

#include <algorithm>

namespace vd::auth {

namespace {

// nlohmann::json has no 128-bit integer, so the expiry is written by hand.
std::string decimal(unsigned __int128 n) {
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  } while (n != 0);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace

Result<std::string> to_json_text(const AccessToken& token) {
  std::string value;
  try {
    value = token.access_token.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return err(e.what());
  }
  return "{\"access_token\":" + value + ",\"expiration_time\":" + decimal(token.expiration_time) + "}";
}

}  // namespace vd::auth
