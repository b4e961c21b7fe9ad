/*
 * Runs the page's commands: each coroutine hands its arguments to the feature that does the work
 * and answers with a Reply. Where a feature returns a Result, to_reply carries its error text or
 * value to the page; the other bodies build the Reply themselves. The request record is const and
 * belongs to the caller, so a body copies what it wants to move into a feature or onto another
 * thread. The downloads directory commands also need the settings state to be registered first.
 */
#include "commands/bodies.hpp"

#include "auth/sign_in.hpp"
#include "config/app_config.hpp"
#include "revit/registry.hpp"
#include "utils/async/run_blocking.hpp"

namespace vd::commands {

using nlohmann::json;

namespace {

template <typename T>
Reply to_reply(const Result<T>& r) {
  if (!r) return Reply::failure(r.error());
  // A Result<void> has no value to turn into JSON; if constexpr discards the other branch for it,
  // where a plain if would not compile.
  if constexpr (std::is_void_v<T>) {
    return Reply::success();
  } else {
    return Reply::success(json(r.value()));
  }
}

// Registered by the setup hook before any window exists, so before any
// command can arrive.
constexpr const char* kNoSettings = "settings are not loaded";

}  // namespace

Task get_token(CommandCall& call) {
  // Overlapping calls queue on TokenMutex, so this one may first sit out another refresh, whose
  // keyring read and write can each wait 120 seconds.
  auto token = co_await auth::get_token(call.app);
  co_return to_reply(token);
}

Task login(CommandCall& call) {
  // Left at the defaults, the browser has 120 seconds to come back and its connection stays open 5
  // seconds after the answer.
  auth::LoginOptions defaults;
  auto token = co_await auth::login(call.app, std::move(defaults));
  co_return to_reply(token);
}

Task logout(CommandCall& call) {
  auto done = co_await auth::logout(call.app);
  co_return to_reply(done);
}

Task register_user(CommandCall& call) {
  auth::open_register_page(*call.app);
  co_return Reply::success();
}

Task download_file(CommandCall& call, const DownloadFileRequest& a) {
  auto saved = co_await vd::download_file(*call.app, a.url, a.file_name, a.id, a.anonymous);
  co_return to_reply(saved);
}

Task open_downloads_directory(CommandCall& call) {
  auto done = co_await vd::open_downloads_directory(*call.app);
  co_return to_reply(done);
}

Task load_revit_family(CommandCall& call, const revit::LoadFamilyRequest& a) {
  // Moving from the const record would silently copy; the local copy is what can really be moved.
  revit::LoadFamilyRequest request = a;
  auto loaded = co_await revit::load_revit_family(*call.app, std::move(request));
  co_return to_reply(loaded);
}
Task open_revit_file(CommandCall& call, const revit::OpenRevitFileRequest& a) {
  auto opened = co_await revit::open_revit_file(*call.app, a.url, a.file_name, a.anonymous);
  co_return to_reply(opened);
}
Task get_revit_instances(CommandCall& call) {
  auto instances = co_await revit::list_revit_instances(*call.app);
  co_return Reply::success(std::move(instances));
}
Task launch_revit(CommandCall& call, const revit::LaunchRevitRequest& a) {
  auto started = co_await revit::launch_revit(*call.app, a.version);
  co_return to_reply(started);
}
Task process_job(CommandCall& call, const jobs::ProcessJobRequest& a) {
  jobs::ProcessJobRequest request = a;
  jobs::KindWorkers workers = jobs::kind_workers();
  auto started = co_await jobs::process_job(*call.app, std::move(request), std::move(workers));
  co_return to_reply(started);
}
Task cancel_process_job(CommandCall& call, const jobs::CancelJobRequest& a) {
  jobs::CancelJobRequest request = a;
  auto stopped = co_await jobs::cancel_process_job(*call.app, std::move(request));
  co_return to_reply(stopped);
}

Task open_external_url(CommandCall& call, const OpenExternalUrlRequest& a) {
  vd::open_external_url(*call.app, a.url);
  co_return Reply::success();
}

Task show_app(CommandCall& call) {
  vd::show_app(*call.app, call.window);
  co_return Reply::success();
}

Task get_app_config(CommandCall& call) {
  co_return Reply::success(serialize_app_config(call.app->config(), call.app->revit_install_root()));
}

Task get_downloads_directory(CommandCall& call) {
  // The pointer can be null, so it is tested before being dereferenced and the page gets
  // kNoSettings as the failure.
  AppSettingsState* state = call.app->settings();
  if (!state) co_return Reply::failure(kNoSettings);
  auto dir = co_await vd::get_downloads_directory(*state);
  co_return to_reply(dir);
}

Task set_downloads_directory(CommandCall& call, const SetDownloadsDirectoryRequest& a) {
  AppSettingsState* state = call.app->settings();
  if (!state) co_return Reply::failure(kNoSettings);
  std::filesystem::path path = a.path;
  auto done = co_await vd::set_downloads_directory(*state, path);
  co_return to_reply(done);
}

Task export_revit_project(CommandCall& call, const revit::ExportRevitProjectRequest& a) {
  revit::View view = a.view;
  auto sent = co_await revit::export_revit_project(*call.app, a.id, a.project_id, a.instance_id, std::move(view));
  co_return to_reply(sent);
}

Task get_project_file_path(CommandCall& call, const GetProjectFilePathRequest& a) {
  // A small file, but one another program can replace: read it off the
  // runtime's threads.
  auto read = [id = a.project_id] { return vd::get_project_file_path(id); };
  auto path = co_await run_blocking(call.app->blocking(), std::move(read));
  // Having no path is not a failure here: the page gets success with JSON null and has to test for
  // it.
  co_return Reply::success(path ? json(*path) : json(nullptr));
}

Task set_project_file_path(CommandCall& call, const SetProjectFilePathRequest& a) {
  // The lambda owns copies of both values, so the blocking thread never reads the caller's record.
  auto write = [id = a.project_id, file = a.file_path] { return vd::set_project_file_path(id, file); };
  auto done = co_await run_blocking(call.app->blocking(), std::move(write));
  co_return to_reply(done);
}

}  // namespace vd::commands
