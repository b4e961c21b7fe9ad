#pragma once
// The four sign-in commands. `login` signs in through the system browser
// (authorization code with PKCE, a one-shot listener on 127.0.0.1 as the
// redirect target); `get_token` turns the stored refresh token into a new
// access token; `logout` forgets the stored sign-in; `register` opens the
// account site's registration page.
//
//   Result<std::string> token = co_await auth::login(app);      // AccessToken JSON text
//   Result<std::string> fresh = co_await auth::get_token(app);  // the same, refreshed
//
// Errors come back as the page's rejection texts ("Failed to login: ...",
// "Failed to fetch token: ...", "Failed to delete refresh token: ..."), and
// each failure records one error event with the command's endpoint.
//
// Their states are in token_states.hpp.
#include "app/app.hpp"
#include "utils/result.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace vd::auth {

struct LoginOptions {
  // How long the browser has to come back, from the moment it was opened.
  std::chrono::milliseconds wait = std::chrono::seconds(120);
  // How long the browser's connection stays open after the answer.
  std::chrono::milliseconds close_after_answer = std::chrono::seconds(5);
  // The page the browser shows after sign-in; "logged-in.html" beside the
  // program when unset.
  std::optional<std::filesystem::path> logged_in_page;
};

// How long one keyring operation of `get_token` or `logout` may wait. A
// locked keyring asks for its password in a prompt of its own: long enough to
// type it, but a prompt nobody answers must not hold the refresh lock (and
// with it every later refresh and sign-out) for ever. `login`'s write is
// bounded by the attempt's own wait.
inline constexpr std::chrono::milliseconds kKeyringWait = std::chrono::seconds(120);

boost::asio::awaitable<Result<std::string>> login(AppHandle app, LoginOptions options);
boost::asio::awaitable<Result<std::string>> get_token(AppHandle app);
boost::asio::awaitable<Result<void>> logout(AppHandle app);
// The same with another keyring wait than kKeyringWait (tests).
boost::asio::awaitable<Result<std::string>> get_token(AppHandle app, std::chrono::milliseconds keyring_wait);
boost::asio::awaitable<Result<void>> logout(AppHandle app, std::chrono::milliseconds keyring_wait);
// Never fails: a browser that cannot be started is not an error here.
void open_register_page(App& app);

// The line written to standard output when a newer sign-in cancels this one.
inline constexpr const char* kLoginCancelledLine = "Login cancelled";

}  // namespace vd::auth
