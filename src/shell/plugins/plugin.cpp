#include "shell/plugins/plugin.hpp"

#include <boost/asio/co_spawn.hpp>

#include <climits>
#include <exception>

namespace vd::shell {

using nlohmann::json;

bool arg_bool(const json& args, const char* key, bool fallback) {
  if (args.is_object() && args.contains(key) && args[key].is_boolean()) return args[key].get<bool>();
  return fallback;
}

int arg_int(const json& args, const char* key, int fallback) {
  if (args.is_object() && args.contains(key) && args[key].is_number_integer()) {
    auto v = args[key].get<long long>();
    if (v >= INT_MIN && v <= INT_MAX) return static_cast<int>(v);
  }
  return fallback;
}

std::string arg_text(const json& args, const char* key) {
  if (args.is_object() && args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
  return {};
}

void spawn_replying(const boost::asio::any_io_executor& executor, boost::asio::awaitable<Reply> task, ReplyFn reply) {
  boost::asio::co_spawn(executor, std::move(task), [reply = std::move(reply)](std::exception_ptr e, Reply r) {
    if (e) {
      try {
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
