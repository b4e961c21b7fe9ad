#pragma once
// The sign-in's states, registered on the application object at start-up
// (manage_token_states) and reached by type:
//
//   auto& access = app.state<auth::AccessTokenState>();
//   auto guard = co_await access.mutex.async_lock();
//
// `LoginCancellation` is swapped by each `login`, so a newer attempt cancels
// the older one; `TokenMutex` is held for a whole refresh, so refreshes never
// overlap; `AccessTokenState` holds the last access token for the native
// requests that carry it (downloads, the library and import clients). Lock
// order: `TokenMutex`, then `AccessTokenState`.
#include <string>

#include "app/app.hpp"
#include "utils/async_mutex.hpp"
#include "utils/cancellation_token.hpp"

namespace vd::auth {

// Serialises access-token refreshes.
struct TokenMutex {
  AsyncMutex mutex;
};

// The cancellation token of the running sign-in.
struct LoginCancellation {
  AsyncMutex mutex;
  CancellationToken token;
};

// The current access token text, empty until a sign-in or refresh.
struct AccessTokenState {
  AsyncMutex mutex;
  std::string token;
};

inline void manage_token_states(App& app) {
  app.manage<TokenMutex>();
  app.manage<LoginCancellation>();
  app.manage<AccessTokenState>();
}

}  // namespace vd::auth
