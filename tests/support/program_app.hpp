#pragma once
// The application object as main builds it: every feature's state
// registered and the add-in link's handler table filled
// (main/features.hpp), with the reader helper built beside the program
// (this test's own folder has none). A test that uses it links vd_features.
//
//   AppHandle app = vd::test::program_app(shell, config);
//   vd::test::access_token(*app) = "token-1";
#include "app/app.hpp"
#include "auth/token_states.hpp"
#include "main/features.hpp"
#include "reader_helper/helper_pool.hpp"

#include <memory>
#include <string>

namespace vd::test {

// The program's reader helper options, with the helper of this build.
inline reader_helper::HelperOptions built_helper_options() {
  reader_helper::HelperOptions options;
  options.executable = VD_READER_HELPER_FILE;
  return options;
}

inline AppHandle program_app(ShellApi& shell, const AppConfig& config, const reader_helper::HelperOptions& helpers) {
  auto app = std::make_shared<App>(shell, config);
  // Registered first, so manage_feature_states keeps it.
  app->manage<reader_helper::ReaderHelpers>(app->runtime().get_executor(), helpers);
  manage_feature_states(*app);
  return app;
}

inline AppHandle program_app(ShellApi& shell, const AppConfig& config) {
  return program_app(shell, config, built_helper_options());
}

// The access token the native requests carry. Set by a test while no
// request runs, so without the state's lock.
inline std::string& access_token(App& app) { return app.state<auth::AccessTokenState>().token; }

}  // namespace vd::test
