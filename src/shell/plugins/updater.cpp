// "plugin:updater|*": the update check, download and install behind the
// updater page.
#include "shell/plugins/plugin.hpp"
#include "shell/updater_service.hpp"

namespace vd::shell {

using nlohmann::json;

namespace {

boost::asio::awaitable<Reply> check(UpdaterService* service) {
  auto found = co_await service->check();
  if (!found) co_return Reply::failure(found.error());
  if (!found->has_value()) co_return Reply::success(nullptr);
  const auto& u = **found;
  co_return Reply::success(json{{"version", u.version},
                                {"currentVersion", service->current_version()},
                                {"notes", u.notes},
                                {"date", u.pub_date ? json(*u.pub_date) : json(nullptr)}});
}

boost::asio::awaitable<Reply> download(UpdaterService* service, bool then_install) {
  Result<void> done = co_await service->download();
  if (done && then_install) done = service->install();
  co_return done ? Reply::success() : Reply::failure(done.error());
}

boost::asio::awaitable<Reply> install(UpdaterService* service) {
  Result<void> done = service->install();
  co_return done ? Reply::success() : Reply::failure(done.error());
}

// Answers "the updater is unavailable" when the program has none.
PluginHandler with_updater(boost::asio::awaitable<Reply> (*task)(UpdaterService*)) {
  return [task](PluginCall& c, ReplyFn reply) {
    if (!c.context.updater) return reply(Reply::failure("the updater is unavailable"));
    spawn_replying(c.context.runtime, task(c.context.updater), std::move(reply));
  };
}

}  // namespace

const PluginCommands& updater_plugin() {
  static const PluginCommands commands = {
      {"check", with_updater(check)},
      {"download", with_updater([](UpdaterService* s) { return download(s, false); })},
      {"install", with_updater(install)},
      {"download_and_install", with_updater([](UpdaterService* s) { return download(s, true); })},
  };
  return commands;
}

}  // namespace vd::shell
