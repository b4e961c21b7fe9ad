// What a child process of the program inherits. WebKit starts its web and
// network processes with every descriptor that is not closed on exec handed
// on; the program's sockets must not be among them, or a web process keeps
// the add-in port and its connections open for as long as it lives.
#include "config/app_config.hpp"
#include "revit/registry.hpp"
#include "support/addin_server.hpp"
#include "support/app_tasks.hpp"
#include "support/fake_services.hpp"
#include "support/program_app.hpp"
#include "support/recording_shell.hpp"
#include "support/simulated_addin.hpp"
#include "utils/glib_ptr.hpp"
#include "utils/http/http_client.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vd::revit {
namespace {

namespace fs = std::filesystem;

// The targets of the descriptors a child started the way WebKit starts its
// processes holds (other than its standard streams).
std::vector<std::string> descriptors_of_a_child() {
  GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_INHERIT_FDS));
  GError* raw_error = nullptr;
  GObjectPtr<GSubprocess> child(g_subprocess_launcher_spawn(launcher.get(), &raw_error, "/bin/sleep", "30", nullptr));
  GErrorPtr error(raw_error);
  if (!child) {
    ADD_FAILURE() << (error ? error->message : "the child did not start");
    return {};
  }
  // The child has run exec by now: GLib waits for it.
  const std::string pid = g_subprocess_get_identifier(child.get());
  std::vector<std::string> held;
  for (const auto& entry : fs::directory_iterator("/proc/" + pid + "/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    std::error_code ec;
    const fs::path target = fs::read_symlink(entry.path(), ec);
    if (fd > 2) held.push_back(std::to_string(fd) + " -> " + target.string());
  }
  g_subprocess_force_exit(child.get());
  g_subprocess_wait(child.get(), nullptr, nullptr);
  return held;
}

std::vector<std::string> sockets_in(const std::vector<std::string>& held) {
  std::vector<std::string> sockets;
  for (const auto& entry : held)
    if (entry.find("socket:") != std::string::npos) sockets.push_back(entry);
  return sockets;
}

TEST(ChildProcesses, InheritNeitherTheAddinPortNorItsConnectionsNorHttpConnections) {
  test::FakeServices fakes;
  test::RecordingShell shell;
  AppConfig config = app_config();
  config.api.telemetry = fakes.base_url();  // the client reaches loopback only for configured services
  AppHandle app = test::program_app(shell, config);
  test::LoopbackServer server;
  ASSERT_TRUE(server.start(app));
  test::SimulatedAddins addins;
  ASSERT_EQ(addins.connect("a", server.port())["event"], "connected");
  ASSERT_TRUE(test::wait_until([&] { return test::run_task(*app, list_revit_instances(*app)).size() == 1; }));
  // A connection the HTTP client keeps for the next request.
  http::Request request;
  request.url = fakes.base_url() + "/__control/telemetry";
  auto fetched = test::run_task(*app, app->http().fetch(std::move(request)));
  ASSERT_TRUE(fetched) << fetched.error();

  const auto held = descriptors_of_a_child();
  std::string all;
  for (const auto& entry : held) all += entry + "\n";
  EXPECT_EQ(sockets_in(held), std::vector<std::string>{}) << all;

  server.stop();
  app->shutdown();
}

}  // namespace
}  // namespace vd::revit
