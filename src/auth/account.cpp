// `logout` and `register`.
#include "auth/keyring_call.hpp"
#include "auth/refresh_token_store.hpp"
#include "auth/sign_in.hpp"
#include "auth/token_states.hpp"
#include "shell/shell_api.hpp"
#include "telemetry/log.hpp"
#include "utils/async/run_blocking.hpp"

#include <boost/asio/use_awaitable.hpp>

namespace vd::auth {

namespace asio = boost::asio;

asio::awaitable<Result<void>> logout(AppHandle app) { return logout(std::move(app), kKeyringWait); }

asio::awaitable<Result<void>> logout(AppHandle app, std::chrono::milliseconds keyring_wait) {
  // A refresh still running would store its rotated refresh token after the
  // deletion and sign the user back in on the next start: wait for it first.
  auto refreshing = co_await app->state<TokenMutex>().mutex.async_lock();
  auto remove = [](const KeyringCancel& cancel) { return RefreshTokenStore().remove(cancel); };
  CancellationToken never;
  auto removed = co_await keyring_call(*app, std::move(remove), keyring_wait, never);
  if (!removed) {
    std::string text = "Failed to delete refresh token: " + removed.error();
    log::error({{"message", "Failed to logout: " + text}, {"endpoint", "logout"}});
    co_return err(std::move(text));
  }
  // Native downloads and uploads stop carrying the signed-out user's token.
  auto& access = app->state<AccessTokenState>();
  auto guard = co_await access.mutex.async_lock();
  access.token.clear();
  co_return Result<void>{};
}

void open_register_page(App& app) { app.shell().open_with_system(app.config().web.accounts + "/register"); }

}  // namespace vd::auth
