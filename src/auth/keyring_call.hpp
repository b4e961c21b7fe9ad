#pragma once
// One refresh-token store operation awaited from a coroutine: it runs on the
// blocking pool with a KeyringCancel that fires when the caller's time limit
// has passed or when `abandon` fires, whichever comes first. A locked keyring
// whose unlock prompt nobody answers then ends the operation with the store's
// "Platform secure storage failure: ..." text instead of holding the caller
// (and the pool thread) for ever.
//
//   auto read = [](const KeyringCancel& cancel) { return RefreshTokenStore().get(cancel); };
//   auto token = co_await keyring_call(app, std::move(read), kKeyringWait, abandon);
//
// Name the operation before the co_await (g++ 12 destroys a lambda temporary
// inside a co_await expression twice).
#include "app/app.hpp"
#include "auth/refresh_token_store.hpp"
#include "utils/async/run_blocking.hpp"
#include "utils/cancellation_token.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <type_traits>
#include <utility>

namespace vd::auth {

template <typename Op>
boost::asio::awaitable<std::invoke_result_t<Op&, const KeyringCancel&>> keyring_call(App& app, Op op,
                                                                                     std::chrono::milliseconds limit,
                                                                                     CancellationToken abandon) {
  const KeyringCancel cancel;
  const auto registration = abandon.on_cancel([cancel] { cancel.cancel(); });
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
  timer.async_wait([cancel](boost::system::error_code ec) {
    if (!ec) cancel.cancel();
  });
  auto job = [op = std::move(op), cancel]() mutable { return op(cancel); };
  auto result = co_await run_blocking(app.blocking(), std::move(job));
  timer.cancel();
  co_return result;
}

}  // namespace vd::auth
