// Entry point: builds the application object and hands the main thread to
// the shell's event loop.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/generated_context.hpp"
#include "commands/invoke_handler.hpp"
#include "config/app_config.hpp"
#include "config/content_policy.hpp"
#include "config/identity.hpp"
#include "download/download.hpp"
#include "main/features.hpp"
#include "main/startup.hpp"
#include "reader_helper/helper_pool.hpp"
#include "shell/gl_renderer.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/startup_trace.hpp"
#include "shell/updater/install.hpp"
#include "shell/updater_service.hpp"
#include "utils/atomic_file.hpp"
#include "utils/http/local_networks.hpp"
#include "utils/program_path.hpp"

namespace {

// A host that never answers the update check must not hold the splash
// window forever; the expiry counts as "no update".
constexpr std::chrono::seconds kUpdateCheckBound{30};

// Tests shorten the bound through the environment; it is never lengthened.
std::chrono::milliseconds update_check_bound() {
  if (const char* v = std::getenv("DESIGN_APP_UPDATE_CHECK_TIMEOUT_MS")) {
    char* end = nullptr;
    long ms = std::strtol(v, &end, 10);
    if (end != v && *end == '\0' && ms > 0 && ms < kUpdateCheckBound.count() * 1000)
      return std::chrono::milliseconds(ms);
  }
  return kUpdateCheckBound;
}

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], flag) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  vd::shell::startup_trace::mark("host: main() entered");
  // On a software GL driver Skia's GPU raster is emulated GL: the main page
  // is drawn on the CPU instead (idle memory and processor time). Web
  // processes read the setting when they start; set before any thread runs.
  if (!std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING") && vd::shell::draws_with_software_gl())
    setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  vd::shell::startup_trace::mark("host: GL driver read");
  try {
    (void)vd::program_path();  // before anything can replace the file
    // A download or install that was killed leaves its files beside the
    // program; nobody else would ever remove them.
    if (!vd::program_path().empty()) vd::updater::remove_stale_update_files(vd::program_path().parent_path());
    vd::GeneratedContext context = vd::build_generated_context_or_exit();
    vd::shell::startup_trace::mark("host: generated settings built");

    vd::shell::ShellOptions options;
    options.automation = has_flag(argc, argv, "--automation");
    auto data_dir = vd::app_data_dir();
    if (!data_dir) {
      std::fprintf(stderr, "fatal: %s\n", data_dir.error().c_str());
      return vd::shell::GtkShell::kCannotStart;
    }
    // Settings, downloads, the webview's data and its filter for local
    // network addresses all live there: without it the program would run
    // with none of them, so it does not start at all.
    if (auto writable = vd::make_writable_folder(*data_dir); !writable) {
      std::fprintf(stderr, "fatal: cannot write the program's data folder %s: %s\n", data_dir->c_str(),
                   writable.error().c_str());
      return vd::shell::GtkShell::kCannotStart;
    }
    options.data_dir = *data_dir;
    options.application_id = vd::kAppIdentifier;
    options.package = context.package;
    options.content_policy =
        vd::page_content_policy(vd::service_origins(vd::app_config()),
                                vd::http::origin_of(vd::build_settings().config_cat_base_url).value_or(""),
                                vd::http::origin_of(vd::build_settings().blob_storage_origin).value_or(""));
    options.local_network_origins = vd::configured_origins(vd::app_config(), vd::build_settings());
    vd::shell::GtkShell shell(*context.assets, options);

    auto app = std::make_shared<vd::App>(shell, vd::app_config());
    vd::manage_feature_states(*app);
    vd::shell::UpdaterService updater(app->http(), vd::build_settings().updater_endpoint,
                                      vd::build_settings().updater_pubkey, app->package().version,
                                      update_check_bound());
    app->set_updater(&updater);
    vd::shell::startup_trace::mark("host: application object built");

    // What the shell's plugins may use: never the application object itself.
    vd::shell::PluginContext plugins;
    plugins.runtime = app->runtime().get_executor();
    plugins.blocking = app->blocking();
    plugins.http = &app->http();
    plugins.package = app->package();
    plugins.updater = &updater;
    plugins.plain_http_origins = vd::service_origins(app->config());
    // Pages read back only what this run downloaded.
    plugins.readable_file = [app](const std::string& path) -> std::optional<vd::shell::ReadableFile> {
      auto entry = app->downloaded_files.find(path);
      if (!entry) return std::nullopt;
      return vd::shell::ReadableFile{std::move(entry->folder), std::move(entry->name), std::move(entry->versions)};
    };
    shell.attach(vd::commands::command_handler(app), std::move(plugins), std::move(context.access_list));
    shell.set_icon(context.icon_rgba, vd::GeneratedContext::kIconSize);
    shell.set_ready_hook([app] { vd::setup_app(app); });
    shell.set_second_instance_hook(
        [app](std::vector<std::string> args, std::string cwd) { vd::on_second_instance(*app, args, cwd); });
    int status = shell.run(argc, argv);
    vd::stop_websocket_server();
    // Files still being read would hold the blocking pool up to their
    // wall-clock limit.
    app->state<vd::reader_helper::ReaderHelpers>().close();
    // Tasks still running use the shell's plugins (the page's HTTP channel),
    // the HTTP client and the updater: end them first, then drop the
    // plugins while the client still exists, then the client.
    app->stop_tasks();
    shell.shutdown();
    app->shutdown();
    std::fflush(stdout);
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fatal: failed to run the application: %s\n", e.what());
    return 101;
  }
}
