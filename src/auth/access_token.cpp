#include "auth/access_token.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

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

unsigned __int128 wall_clock_ms() {
  using namespace std::chrono;
  const auto since_epoch = system_clock::now().time_since_epoch();
  const auto ms = duration_cast<milliseconds>(since_epoch).count();
  // A clock set before 1970 reads as the epoch rather than wrapping around.
  return ms < 0 ? 0 : static_cast<unsigned __int128>(ms);
}

AccessToken make_access_token(const nlohmann::json& access_token, const nlohmann::json& expires_in,
                              unsigned __int128 now_ms) {
  // nlohmann keeps 3600.0 as a float and -5 as a signed integer, so only an
  // unsigned integer is a usable lifetime (a non-negative one parses as such).
  std::uint64_t seconds = 0;
  if (expires_in.is_number_unsigned()) seconds = expires_in.get<std::uint64_t>();
  return {access_token, now_ms + static_cast<unsigned __int128>(seconds) * 1000};
}

AccessToken make_access_token(const nlohmann::json& access_token, const nlohmann::json& expires_in) {
  return make_access_token(access_token, expires_in, wall_clock_ms());
}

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
