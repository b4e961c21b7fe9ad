// `get_token`: the stored refresh token turned into a new access token.
#include "auth/access_token.hpp"
#include "auth/keyring_call.hpp"
#include "auth/login_request.hpp"
#include "auth/refresh_token_store.hpp"
#include "auth/sign_in.hpp"
#include "auth/token_endpoint.hpp"
#include "auth/token_states.hpp"
#include "telemetry/log.hpp"
#include "utils/async/run_blocking.hpp"
#include "utils/strict_json.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <set>
#include <sstream>

namespace vd::auth {

namespace asio = boost::asio;

namespace {

// The redirect address the identity server registered for refreshes; it is
// not the port of any sign-in attempt.
constexpr std::uint16_t kRefreshRedirectPort = 1337;

std::set<std::string> scope_set(const std::string& scope) {
  std::set<std::string> words;
  std::istringstream in(scope);
  for (std::string word; in >> word;) words.insert(word);
  return words;
}

asio::awaitable<Result<std::string>> refresh_access_token(App& app, std::chrono::milliseconds keyring_wait) {
  // A refresh cannot be called off: it ends with its result.
  CancellationToken never;
  auto read = [](const KeyringCancel& cancel) { return RefreshTokenStore().get(cancel); };
  auto stored = co_await keyring_call(app, std::move(read), keyring_wait, never);
  if (!stored) co_return err("Failed to fetch refresh token from keyring: " + stored.error());

  const AppConfig& config = app.config();
  FormPairs form = {{"grant_type", "refresh_token"},
                    {"client_id", config.oauth_client_id},
                    {"client_secret", config.oauth_client_secret},
                    {"redirect_uri", loopback_redirect_uri(kRefreshRedirectPort)},
                    {"scope", config.oauth_scope},
                    {"refresh_token", *stored}};
  auto body = co_await post_token_form(app.http(), config.token_url, std::move(form), never);
  if (!body) co_return err("Failed to fetch access token from identityserver: " + body.error());
  auto response = parse_json(*body);
  if (!response) co_return err("Failed to parse access token from identityserver: " + response.error());
  const nlohmann::json& answer = *response;
  auto member = [&](const char* name) {
    return answer.is_object() ? answer.value(name, nlohmann::json()) : nlohmann::json();
  };

  // Every error answer of the identity server ends here: it has no scope.
  const nlohmann::json scope = member("scope");
  if (!scope.is_string()) co_return err("No scope returned from identityserver");
  if (scope_set(scope.get<std::string>()) != scope_set(config.oauth_scope)) co_return err("Scope mismatch");
  const nlohmann::json refresh_token = member("refresh_token");
  if (!refresh_token.is_string()) co_return err("No refresh token returned from identityserver");
  // The identity server rotates refresh tokens: the one just sent is spent.
  auto store = [token = refresh_token.get<std::string>()](const KeyringCancel& cancel) {
    return RefreshTokenStore().set(token, cancel);
  };
  auto rotated = co_await keyring_call(app, std::move(store), keyring_wait, never);
  if (!rotated) co_return err("Failed to set refresh token in keyring: " + rotated.error());

  const nlohmann::json access_token = member("access_token");
  const AccessToken token = make_access_token(access_token, member("expires_in"));
  if (!access_token.is_string()) co_return err("No access token returned from identityserver");
  {
    auto& state = app.state<AccessTokenState>();
    auto guard = co_await state.mutex.async_lock();
    state.token = access_token.get<std::string>();
  }
  auto text = to_json_text(token);
  if (!text) co_return err("Failed to serialize access token: " + text.error());
  co_return std::move(text).value();
}

}  // namespace

asio::awaitable<Result<std::string>> get_token(AppHandle app) { return get_token(std::move(app), kKeyringWait); }

asio::awaitable<Result<std::string>> get_token(AppHandle app, std::chrono::milliseconds keyring_wait) {
  // Held for the whole refresh: a second refresh must send the refresh token
  // the first one stored, or the identity server refuses the spent one.
  auto guard = co_await app->state<TokenMutex>().mutex.async_lock();
  auto result = co_await refresh_access_token(*app, keyring_wait);
  if (result) co_return result;
  std::string text = "Failed to fetch token: " + result.error();
  log::error({{"message", text}, {"endpoint", "get_token"}});
  co_return err(std::move(text));
}

}  // namespace vd::auth
