#pragma once
// One browser sign-in attempt: the PKCE pair (RFC 7636, "S256"), the state
// the identity server hands back on the redirect, the loopback redirect
// address and the identity server's authorize address.
//
//   LoginRequest r = new_login_request(port, config);
//   shell.open_with_system(build_authorize_url(r));
//
// The verifier stays inside the program; only its challenge goes to the
// browser. The state is what tells the browser's redirect from any other
// request to the listener: a local program cannot guess it, so it can neither
// end the attempt with a made-up error nor hand it a code of its own. The redirect address is the same text in the authorize request and
// in the code exchange, or the identity server refuses the code.
#include "config/app_config.hpp"

#include <cstdint>
#include <string>

namespace vd::auth {

// The authorize request's query, sent in exactly this order.
struct AuthorizationRequestParams {
  std::string code_challenge;
  std::string scope;
  std::string code_challenge_method = "S256";
  std::string response_type = "code";
  std::string client_id;
  std::string redirect_uri;
  std::string response_mode = "query";
  std::string state;
};

struct LoginRequest {
  AuthorizationRequestParams params;
  std::string code_verifier;  // 128 characters of the unreserved set
  std::string state;          // the same text as params.state
  std::string authorize_url;
  std::uint16_t port = 0;
};

inline constexpr std::size_t kCodeVerifierLength = 128;

// "http://127.0.0.1:" + port + "/auth/callback".
std::string loopback_redirect_uri(std::uint16_t port);

// 128 characters drawn uniformly from A-Z a-z 0-9 "-" "." "_" "~" with the
// system's cryptographic random source. Throws std::runtime_error only when
// that source fails, which the caller reports as the attempt's error.
std::string new_code_verifier();
// SHA-256 of the verifier, base64url without padding: 43 characters.
std::string code_challenge_of(const std::string& verifier);
// 256 bits of the system's cryptographic random source, base64url without
// padding: 43 characters, safe in a URL as they are. Throws
// std::runtime_error only when that source fails.
std::string new_state();

LoginRequest new_login_request(std::uint16_t port, const AppConfig& config);

// The authorize address + "?" + the eight parameters, form-encoded.
std::string build_authorize_url(const LoginRequest& request);

}  // namespace vd::auth
