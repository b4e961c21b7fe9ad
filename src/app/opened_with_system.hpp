#pragma once
// Hands a web address, file or folder to the system's default handler and
// waits for the handler to start.
//
//   const std::string error = co_await opened_with_system(app.shell(), folder);
//   if (!error.empty()) ...  // the system's reason
//
// The shell answers on the main thread; the coroutine resumes on its own
// executor, never on the GTK thread.
#include "shell/shell_api.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <string>

namespace vd {

inline auto opened_with_system(ShellApi& shell, std::string target) {
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(std::string)>(
      [&shell](auto handler, std::string target) {
        auto pending = std::make_shared<decltype(handler)>(std::move(handler));
        shell.open_with_system(target, [pending](std::string error) {
          auto executor = boost::asio::get_associated_executor(*pending);
          boost::asio::post(executor,
                            [pending, error = std::move(error)]() mutable { std::move (*pending)(std::move(error)); });
        });
      },
      boost::asio::use_awaitable, std::move(target));
}

}  // namespace vd
