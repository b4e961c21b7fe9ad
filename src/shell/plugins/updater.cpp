// "plugin:updater|*": the update check, download and install behind the
// updater page.
#include "shell/plugins/plugin.hpp"
#include "shell/updater_service.hpp"
#include "utils/async/run_blocking.hpp"

namespace vd::shell {

using nlohmann::json;

namespace {

using boost::asio::any_io_executor;

// Installing reads the whole package twice: blocking work.
boost::asio::awaitable<Result<void>> install_on(any_io_executor blocking, UpdaterService* service) {
  // Only the raw pointer is captured, so the service must outlive the job.
  auto job = [service] { return service->install(); };
  co_return co_await run_blocking(blocking, std::move(job));
}

// The executor is unused and there only to give the function the signature with_updater takes.
boost::asio::awaitable<Reply> check(UpdaterService* service, any_io_executor) {
  auto found = co_await service->check();
  if (!found) co_return Reply::failure(found.error());
  // Two layers are told apart here: a failed check was answered above as an error, while a check
  // that worked but found no update resolves to null.
  if (!found->has_value()) co_return Reply::success(nullptr);
  const auto& u = **found;
  // A release without a publication date still gets the "date" key, with null as its value.
  co_return Reply::success(json{{"version", u.version},
                                {"currentVersion", service->current_version()},
                                {"notes", u.notes},
                                {"date", u.pub_date ? json(*u.pub_date) : json(nullptr)}});
}

boost::asio::awaitable<Reply> download(UpdaterService* service, any_io_executor blocking, bool then_install) {
  Result<void> done = co_await service->download();
  // The install starts only after a successful download, and its result replaces the download's.
  // The single reply thus carries the error of whichever step failed.
  if (done && then_install) {
    auto installing = install_on(blocking, service);  // named: see run_blocking.hpp
    done = co_await std::move(installing);
  }
  co_return done ? Reply::success() : Reply::failure(done.error());
}

boost::asio::awaitable<Reply> install(UpdaterService* service, any_io_executor blocking) {
  auto installing = install_on(blocking, service);
  Result<void> done = co_await std::move(installing);
  co_return done ? Reply::success() : Reply::failure(done.error());
}

// Answers "the updater is unavailable" when the program has none.
PluginHandler with_updater(boost::asio::awaitable<Reply> (*task)(UpdaterService*, any_io_executor)) {
  // The task is a plain function pointer, so the lambdas in the table below must capture nothing.
  // They are not coroutines themselves; they only pass on the one download() creates.
  return [task](PluginCall& c, ReplyFn reply) {
    if (!c.context.updater) return reply(Reply::failure("the updater is unavailable"));
    // The task awaits on the runtime and is handed the blocking pool for the install step.
    spawn_replying(c.context.runtime, task(c.context.updater, c.context.blocking), std::move(reply));
  };
}

}  // namespace

const PluginCommands& updater_plugin() {
  static const PluginCommands commands = {
      {"check", with_updater(check)},
      {"download", with_updater([](UpdaterService* s, any_io_executor b) { return download(s, b, false); })},
      {"install", with_updater(install)},
      {"download_and_install", with_updater([](UpdaterService* s, any_io_executor b) { return download(s, b, true); })},
  };
  return commands;
}

}  // namespace vd::shell
