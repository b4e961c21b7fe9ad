/*
 * Turns a named call from a window into a coroutine on the app's runtime and delivers its outcome
 * through a callback. The name is looked up on the calling thread, so an unknown command is
 * refused at once; reading the arguments and running the body happen inside the task. Error
 * results and exceptions both end up as a failed Reply, so the window gets one kind of answer.
 */
#include "commands/invoke_handler.hpp"

#include <boost/asio/co_spawn.hpp>

#include <any>
#include <exception>

#include "commands/command_table.hpp"

namespace vd::commands {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

// Started by co_spawn, outside any co_await expression, so its by-value
// parameters are safe from g++ 12's double destruction of temporaries there.
Task run_command(AppHandle app, const CommandSpec* spec, json args, std::string window) {
  auto extracted = extract_args(*spec, args);
  // Bad arguments end the call here, before the body has started.
  if (!extracted) co_return Reply::failure(extracted.error());
  CommandCall call{app, spec->name, window};
  // A named local lives in the coroutine frame, so the arguments outlast each suspension of the
  // body.
  std::any request = std::move(extracted).value();
  Reply reply = co_await spec->run(call, request);
  co_return reply;
}

}  // namespace

bool invoke_handler(const AppHandle& app, std::string_view command, json args, std::string window_label,
                    ReplyFn reply) {
  const CommandSpec* spec = find_command(command);
  // Nothing has been moved from and reply has not been called, so the caller can still answer by
  // itself.
  if (spec == nullptr) return false;
  asio::co_spawn(app->runtime(), run_command(app, spec, std::move(args), std::move(window_label)),
                 [reply = std::move(reply)](std::exception_ptr e, Reply result) {
                   // After an exception, result is only a default-constructed Reply, so it is
                   // replaced by a failure before being passed on.
                   if (e) {
                     try {
                       std::rethrow_exception(e);
                     } catch (const std::exception& ex) {
                       result = Reply::failure(ex.what());
                     } catch (...) {
                       result = Reply::failure("command failed");
                     }
                   }
                   reply(std::move(result));
                 });
  return true;
}

CommandHandler command_handler(AppHandle app) {
  return [app = std::move(app)](std::string_view command, json args, std::string window, ReplyFn reply) {
    return invoke_handler(app, command, std::move(args), std::move(window), std::move(reply));
  };
}

}  // namespace vd::commands
