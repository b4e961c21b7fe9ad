#pragma once
// The access token as the page receives it: the result of `login` and
// `get_token`, which the web application caches and parses.
//
//   AccessToken t{"eyJ...", 1760000000000};
//   auto text = to_json_text(t);  // {"access_token":"eyJ...","expiration_time":1760000000000}
//
// The field names, their order and the compact form are the page's contract.
// The expiry is kept in 128 bits so that "now + expires_in seconds" cannot
// overflow whatever the identity server sends.
#include "utils/result.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace vd::auth {

struct AccessToken {
  // The token response's "access_token" value, copied unchanged (a string in
  // every accepted response; null when the member was missing).
  nlohmann::json access_token;
  // When the token expires, in milliseconds since the Unix epoch.
  unsigned __int128 expiration_time = 0;
};

// The record of a token response that has just been processed: now (the
// wall clock, whole milliseconds since the epoch) + "expires_in" seconds.
// "expires_in" counts only as a non-negative JSON integer that fits 64 bits;
// anything else (missing, null, negative, 3600.0, "3600") counts as 0.
// `access_token` is copied as it is (null when missing). Call it after the
// refresh token has been stored, so the clock is read as late as possible.
AccessToken make_access_token(const nlohmann::json& access_token, const nlohmann::json& expires_in);
// The same with the clock reading given, for tests.
AccessToken make_access_token(const nlohmann::json& access_token, const nlohmann::json& expires_in,
                              unsigned __int128 now_ms);

// Milliseconds since the Unix epoch by the wall clock, truncated.
unsigned __int128 wall_clock_ms();

// Compact JSON with exactly "access_token" then "expiration_time" (a decimal
// integer, never in exponent form). Fails with the serialiser's text when the
// token value holds text that is not UTF-8.
Result<std::string> to_json_text(const AccessToken& token);

}  // namespace vd::auth
