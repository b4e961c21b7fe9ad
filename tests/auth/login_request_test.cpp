// The PKCE pair and the authorize address of a sign-in attempt.
#include "auth/login_request.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace vd::auth {
namespace {

TEST(LoginRequest, VerifiersAreLongUnreservedAndNeverRepeat) {
  const std::string unreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
  std::set<std::string> seen;
  std::map<char, int> counts;
  for (int i = 0; i < 200; ++i) {
    const std::string v = new_code_verifier();
    ASSERT_EQ(v.size(), 128u);
    for (char c : v) {
      ASSERT_NE(unreserved.find(c), std::string::npos) << v;
      ++counts[c];
    }
    EXPECT_TRUE(seen.insert(v).second);
  }
  // 25600 draws over 66 characters: each is expected about 388 times. A
  // biased draw (a plain modulo favours the first 58 by 5 to 4) would show
  // up as a gap between the first and the last eight.
  EXPECT_EQ(counts.size(), 66u);
  int head = 0, tail = 0;
  for (char c : unreserved.substr(0, 8)) head += counts[c];
  for (char c : unreserved.substr(58)) tail += counts[c];
  EXPECT_LT(std::abs(head - tail), 400) << head << " vs " << tail;
}

TEST(LoginRequest, ChallengeIsTheBase64urlOfTheVerifiersSha256) {
  // The example pair of RFC 7636, appendix B.
  EXPECT_EQ(code_challenge_of("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(LoginRequest, StatesAreUrlSafe256BitAndNeverRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const LoginRequest request = new_login_request(51234, AppConfig{});
    // 43 base64url characters: 256 bits, no padding, nothing to escape.
    ASSERT_EQ(request.state.size(), 43u);
    ASSERT_EQ(request.state.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << request.state;
    EXPECT_EQ(request.params.state, request.state);
    EXPECT_TRUE(seen.insert(request.state).second);
  }
}

TEST(LoginRequest, AuthorizeAddressHasTheEightParametersInOrder) {
  AppConfig config;
  config.oauth_client_id = "desktop-app";
  config.oauth_scope = "openid profile offline_access";
  config.authorize_url = "https://id.example/identity/connect/authorize";
  LoginRequest request = new_login_request(51234, config);
  request.params.code_challenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
  request.params.state = "n0Rr7a-Q_xJm4uV2dG8hK1sYcWbE5pLz3TfA9oNiX6e";
  EXPECT_EQ(request.port, 51234);
  EXPECT_EQ(request.code_verifier.size(), 128u);
  EXPECT_EQ(build_authorize_url(request),
            "https://id.example/identity/connect/authorize?code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
            "&scope=openid+profile+offline_access&code_challenge_method=S256&response_type=code"
            "&client_id=desktop-app&redirect_uri=http%3A%2F%2F127.0.0.1%3A51234%2Fauth%2Fcallback"
            "&response_mode=query&state=n0Rr7a-Q_xJm4uV2dG8hK1sYcWbE5pLz3TfA9oNiX6e");
}

}  // namespace
}  // namespace vd::auth
