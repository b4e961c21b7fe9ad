#pragma once
// The application object as main builds it: every feature's state
// registered and the add-in link's handler table filled
// (main/features.hpp). A test that uses it links vd_features.
//
//   AppHandle app = vd::test::program_app(shell, config);
//   vd::test::access_token(*app) = "token-1";
#include "app/app.hpp"
#include "auth/token_states.hpp"
#include "main/features.hpp"

#include <memory>
#include <string>

namespace vd::test {

inline AppHandle program_app(ShellApi& shell, const AppConfig& config) {
  auto app = std::make_shared<App>(shell, config);
  manage_feature_states(*app);
  return app;
}

// The access token the native requests carry. Set by a test while no
// request runs, so without the state's lock.
inline std::string& access_token(App& app) { return app.state<auth::AccessTokenState>().token; }

}  // namespace vd::test
