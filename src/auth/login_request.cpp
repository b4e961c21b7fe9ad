/*
 * Builds the values one browser sign-in attempt needs and the address that opens it.
 * new_login_request runs once the listener has its port, because the redirect address contains it;
 * it draws the verifier and the state and derives the challenge from the verifier.
 * build_authorize_url then puts the public part into the query, while the verifier stays in the
 * LoginRequest until the code exchange sends it. A failing OpenSSL call throws, and
 * wait_for_login_callback turns that into the attempt's error text.
 */
#include "auth/login_request.hpp"

#include "auth/url_form.hpp"
#include "utils/text/base64.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace vd::auth {

namespace {

constexpr std::string_view kUnreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
static_assert(kUnreserved.size() == 66);

// Bytes of the state: as many as a guess would have to match.
constexpr std::size_t kStateBytes = 32;

// base64url (RFC 4648 section 5) without padding.
std::string base64url(std::string_view bytes) {
  // 32 bytes encode to 44 characters ending in one "=", so 43 remain.
  std::string b64 = text::base64_encode(bytes);
  while (!b64.empty() && b64.back() == '=') b64.pop_back();
  for (char& c : b64) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return b64;
}

}  // namespace

std::string loopback_redirect_uri(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/auth/callback";
}

std::string new_code_verifier() {
  // Bytes at or above the largest multiple of 66 are drawn again, so every
  // character is equally likely (a plain modulo would favour the first 58).
  constexpr unsigned kLimit = 256 - 256 % kUnreserved.size();
  std::string verifier;
  verifier.reserve(kCodeVerifierLength);
  // One batch of 64 can never fill 128 characters, so the loop draws at least twice.
  std::array<unsigned char, 64> bytes{};
  while (verifier.size() < kCodeVerifierLength) {
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
      throw std::runtime_error("the system's random source failed");
    for (unsigned char b : bytes) {
      // 256 % 66 is 58, so kLimit is 198, three full rounds of the set: 197 gives index 65, "~",
      // and 198 is skipped.
      if (b >= kLimit) continue;
      verifier.push_back(kUnreserved[b % kUnreserved.size()]);
      if (verifier.size() == kCodeVerifierLength) break;
    }
  }
  return verifier;
}

std::string code_challenge_of(const std::string& verifier) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // The hash covers the verifier's characters as sent, not decoded bytes; only the first `length`
  // bytes of the larger buffer are digest.
  if (EVP_Digest(verifier.data(), verifier.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
  return base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), length));
}

std::string new_state() {
  std::array<unsigned char, kStateBytes> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("the system's random source failed");
  return base64url(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

LoginRequest new_login_request(std::uint16_t port, const AppConfig& config) {
  LoginRequest r;
  r.code_verifier = new_code_verifier();
  r.params.code_challenge = code_challenge_of(r.code_verifier);
  r.params.scope = config.oauth_scope;
  r.params.client_id = config.oauth_client_id;
  r.params.redirect_uri = loopback_redirect_uri(port);
  r.state = new_state();
  // The browser sends this copy; next_callback compares what comes back with r.state, so the two
  // must stay equal.
  r.params.state = r.state;
  r.authorize_url = config.authorize_url;
  r.port = port;
  return r;
}

std::string build_authorize_url(const LoginRequest& request) {
  const auto& p = request.params;
  // The "?" is added unconditionally, so the configured address must not carry a query already.
  return request.authorize_url + "?" +
         form_urlencode({{"code_challenge", p.code_challenge},
                         {"scope", p.scope},
                         {"code_challenge_method", p.code_challenge_method},
                         {"response_type", p.response_type},
                         {"client_id", p.client_id},
                         {"redirect_uri", p.redirect_uri},
                         {"response_mode", p.response_mode},
                         {"state", p.state}});
}

}  // namespace vd::auth
