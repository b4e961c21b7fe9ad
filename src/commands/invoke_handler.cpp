#include "commands/invoke_handler.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>

#include "commands/command_table.hpp"
#include "download/download.hpp"
#include "project_file_paths/project_file_paths.hpp"
#include "window/windows.hpp"

namespace vd::commands {
namespace {

namespace asio = boost::asio;
using nlohmann::json;

struct Call {
  AppHandle app;
  json args;  // validated, table keys only
  std::string window;
};

asio::awaitable<Reply> get_app_config(Call& c) {
  co_return Reply::success(serialize_app_config(c.app->config()));
}

asio::awaitable<Reply> show_app(Call& c) {
  vd::show_app(*c.app, c.window);
  co_return Reply::success();
}

asio::awaitable<Reply> open_external_url(Call& c) {
  vd::open_external_url(*c.app, c.args["url"].get<std::string>());
  co_return Reply::success();
}

// Registered by the setup hook before any window exists, so before any
// command can arrive.
AppSettingsState* settings_of(App& app) { return app.settings(); }

constexpr const char* kNoSettings = "settings are not loaded";

template <typename T>
Reply to_reply(const Result<T>& r) {
  if (!r) return Reply::failure(r.error());
  if constexpr (std::is_void_v<T>) {
    return Reply::success();
  } else {
    return Reply::success(json(r.value()));
  }
}

asio::awaitable<Reply> get_downloads_directory(Call& c) {
  AppSettingsState* state = settings_of(*c.app);
  if (!state) co_return Reply::failure(kNoSettings);
  auto dir = co_await vd::get_downloads_directory(*state);
  co_return to_reply(dir);
}

asio::awaitable<Reply> set_downloads_directory(Call& c) {
  std::filesystem::path path = c.args["path"].get<std::string>();
  AppSettingsState* state = settings_of(*c.app);
  if (!state) co_return Reply::failure(kNoSettings);
  auto done = co_await vd::set_downloads_directory(*state, path);
  co_return to_reply(done);
}

asio::awaitable<Reply> download_file(Call& c) {
  // Named locals: g++ 12 mishandles temporaries inside co_await expressions.
  const std::string url = c.args["url"].get<std::string>();
  const std::string file_name = c.args["fileName"].get<std::string>();
  const std::string id = c.args["id"].get<std::string>();
  const bool anonymous = c.args["anonymous"].get<bool>();
  auto saved = co_await vd::download_file(*c.app, url, file_name, id, anonymous);
  co_return to_reply(saved);
}

asio::awaitable<Reply> open_downloads_directory(Call& c) {
  auto done = co_await vd::open_downloads_directory(*c.app);
  co_return to_reply(done);
}

asio::awaitable<Reply> get_project_file_path(Call& c) {
  auto path = vd::get_project_file_path(c.args["projectId"].get<std::string>());
  co_return Reply::success(path ? json(*path) : json(nullptr));
}

asio::awaitable<Reply> set_project_file_path(Call& c) {
  auto done = vd::set_project_file_path(c.args["projectId"].get<std::string>(),
                                        c.args["filePath"].get<std::string>());
  co_return to_reply(done);
}

// Bodies that arrive with the sign-in, add-in, settings and job work.
asio::awaitable<Reply> not_built(std::string_view name) {
  co_return Reply::failure("`" + std::string(name) + "` is not available in this build");
}

// Coroutine parameters are taken by reference to state owned by the
// caller's frame: g++ 12 mishandles moved-in by-value coroutine arguments.
asio::awaitable<Reply> run(const CommandSpec& spec, Call& call) {
  const std::string_view n = spec.name;
  Reply reply;
  if (n == "get_app_config") reply = co_await get_app_config(call);
  else if (n == "show_app") reply = co_await show_app(call);
  else if (n == "open_external_url") reply = co_await open_external_url(call);
  else if (n == "get_downloads_directory") reply = co_await get_downloads_directory(call);
  else if (n == "set_downloads_directory") reply = co_await set_downloads_directory(call);
  else if (n == "download_file") reply = co_await download_file(call);
  else if (n == "open_downloads_directory") reply = co_await open_downloads_directory(call);
  else if (n == "get_project_file_path") reply = co_await get_project_file_path(call);
  else if (n == "set_project_file_path") reply = co_await set_project_file_path(call);
  else reply = co_await not_built(n);
  co_return reply;
}

}  // namespace

bool invoke_handler(const AppHandle& app, std::string_view command, json args,
                    std::string window_label, Responder respond) {
  const CommandSpec* spec = find_command(command);
  if (spec == nullptr) return false;
  auto task = [](AppHandle app, const CommandSpec* spec, json args,
                 std::string window) -> asio::awaitable<Reply> {
    auto extracted = extract_args(*spec, args);
    if (!extracted) co_return Reply::failure(extracted.error());
    Call call{app, std::move(extracted).value(), window};
    Reply reply = co_await run(*spec, call);
    co_return reply;
  };
  asio::co_spawn(app->runtime(), task(app, spec, std::move(args), std::move(window_label)),
                 [respond = std::move(respond)](std::exception_ptr e, Reply reply) {
                   if (e) {
                     try {
                       std::rethrow_exception(e);
                     } catch (const std::exception& ex) {
                       reply = Reply::failure(ex.what());
                     } catch (...) {
                       reply = Reply::failure("command failed");
                     }
                   }
                   respond(std::move(reply));
                 });
  return true;
}

}  // namespace vd::commands
