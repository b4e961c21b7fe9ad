/*
 * Starts an awaitable task on an executor and turns either ending, a returned Reply or an
 * exception, into a call of the reply function.
 */
#include "shell/plugins/plugin.hpp"

#include <boost/asio/co_spawn.hpp>

#include <exception>

namespace vd::shell {

using nlohmann::json;

void spawn_replying(const boost::asio::any_io_executor& executor, boost::asio::awaitable<Reply> task, ReplyFn reply) {
  boost::asio::co_spawn(executor, std::move(task), [reply = std::move(reply)](std::exception_ptr e, Reply r) {
    if (e) {
      try {
        // An exception_ptr can only be examined by throwing it again.
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        r = Reply::failure(std::string("host error: ") + ex.what());
      } catch (...) {
        r = Reply::failure("host error");
      }
    }
    reply(std::move(r));
  });
}

}  // namespace vd::shell
