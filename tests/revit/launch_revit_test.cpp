// launch_revit through the command table, against a fake Revit: a shell
// script under a temporary install root (given the way a run overrides it)
// that records how it was started and stays until the test releases it.
#include "revit/revit_commands.hpp"

#include "commands/invoke_handler.hpp"
#include "config/app_config.hpp"
#include "support/app_tasks.hpp"
#include "support/recording_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/program_app.hpp"
#include "telemetry/log.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace vd::revit {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ErrorEvents;
using test::wait_until;

// One run of the program, its install root read from the environment at
// start-up as in production.
class Launcher {
 public:
  explicit Launcher(const fs::path& root) {
    setenv("DESIGN_APP_REVIT_INSTALL_ROOT", root.c_str(), 1);
    app_ = test::program_app(shell_, app_config());
    log::set_sink_for_testing(errors_);
  }
  ~Launcher() {
    log::set_sink_for_testing(nullptr);
    app_->shutdown();
    unsetenv("DESIGN_APP_REVIT_INSTALL_ROOT");
  }
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  Reply launch(std::int32_t version) {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    const bool handled = commands::invoke_handler(app_, "launch_revit", json{{"version", version}}, "main",
                                                  [promise](Reply r) { promise->set_value(std::move(r)); });
    if (!handled) throw std::logic_error("launch_revit is not a command");
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
      throw std::runtime_error("launch_revit did not answer");
    return future.get();
  }
  std::vector<ErrorEvents::Fields> errors() { return errors_->events(); }

 private:
  test::RecordingShell shell_;
  AppHandle app_;
  std::shared_ptr<ErrorEvents> errors_ = std::make_shared<ErrorEvents>();
};

// The body of a fake Revit, after `dir` (its record folder) is set. It
// writes `fds` (its descriptors) and then `started` ("key value" lines),
// waits until `release` exists (20 s at most), and leaves `exited`.
constexpr const char* kFakeRevitBody =
    "ls -l /proc/self/fd > \"$dir/fds\"\n"
    "{ echo \"pid $$\"; echo \"ppid $PPID\"; echo \"argc $#\"; echo \"zero $0\"; } > \"$dir/started.tmp\"\n"
    "mv \"$dir/started.tmp\" \"$dir/started\"\n"
    "i=0\n"
    "while [ ! -e \"$dir/release\" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done\n"
    ": > \"$dir/exited\"\n";

// Installs a fake Revit of `version` under `root` that records into `record`.
void install_fake_revit(const fs::path& root, int version, const fs::path& record) {
  const fs::path folder = root / ("Revit " + std::to_string(version));
  fs::create_directories(folder);
  fs::create_directories(record);
  const fs::path program = folder / "Revit.exe";
  const std::string script = "#!/bin/sh\ndir='" + record.string() + "'\n" + kFakeRevitBody;
  test::write_bytes(program, script);
  fs::permissions(program, fs::perms(0755));
}

std::map<std::string, std::string> read_record(const fs::path& file) {
  std::map<std::string, std::string> fields;
  std::istringstream in(test::read_bytes(file));
  for (std::string line; std::getline(in, line);) {
    const auto space = line.find(' ');
    if (space != std::string::npos) fields[line.substr(0, space)] = line.substr(space + 1);
  }
  return fields;
}

// The descriptors of an `ls -l /proc/self/fd` listing, with their targets.
std::map<int, std::string> read_descriptors(const fs::path& file) {
  std::map<int, std::string> fds;
  std::istringstream in(test::read_bytes(file));
  for (std::string line; std::getline(in, line);) {
    const auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const auto start = line.rfind(' ', arrow - 1) + 1;
    fds[std::stoi(line.substr(start, arrow - start))] = line.substr(arrow + 4);
  }
  return fds;
}

// State letter and parent of a process from /proc; nullopt once it is gone.
struct ProcState {
  char state;
  pid_t parent;
};
std::optional<ProcState> proc_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  std::istringstream rest(stat.substr(stat.rfind(')') + 1));
  ProcState s{};
  rest >> s.state >> s.parent;
  return s;
}

// A listening socket without close-on-exec: a program started with our
// descriptors would hold it.
int listening_socket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0)
    throw std::runtime_error("no listening socket");
  return fd;
}

TEST(LaunchRevit, StartsTheInstalledProgramAloneAndReturnsWithoutWaitingForIt) {
  test::TempDir tmp;
  const fs::path root = tmp.path() / "Autodesk";
  const fs::path record = tmp.path() / "record";
  install_fake_revit(root, 2024, record);
  const int listener = listening_socket();
  Launcher launcher(root);

  const Reply reply = launcher.launch(2024);
  EXPECT_TRUE(reply.ok) << reply.value;
  EXPECT_TRUE(reply.value.is_null());
  EXPECT_TRUE(launcher.errors().empty());

  // The program cannot end before it is released, so an answer that waited
  // for it would find "exited" here.
  ASSERT_TRUE(wait_until([&] { return fs::exists(record / "started"); }));
  EXPECT_FALSE(fs::exists(record / "exited"));

  auto started = read_record(record / "started");
  EXPECT_EQ(started["zero"], (root / "Revit 2024" / "Revit.exe").string());
  EXPECT_EQ(started["argc"], "0");
  EXPECT_NE(started["ppid"], std::to_string(::getpid()));

  // Beyond 0, 1 and 2 only the listing's own descriptor of /proc/self/fd.
  const auto fds = read_descriptors(record / "fds");
  ASSERT_TRUE(fds.count(0) && fds.count(1) && fds.count(2)) << test::read_bytes(record / "fds");
  for (const auto& [fd, target] : fds) {
    if (fd > 2) {
      EXPECT_EQ(target.rfind("/proc/", 0), 0u) << fd << " -> " << target;
    }
  }
  EXPECT_EQ(fds.size(), 4u) << test::read_bytes(record / "fds");

  // Released, it ends, and nothing of it is left for this process to reap.
  test::write_bytes(record / "release", "");
  const pid_t pid = std::stoi(started["pid"]);
  ASSERT_TRUE(wait_until([&] {
    auto s = proc_state(pid);
    return !s || s->state == 'Z';
  }));
  EXPECT_TRUE(fs::exists(record / "exited"));
  if (auto s = proc_state(pid)) {
    EXPECT_NE(s->parent, ::getpid());
  }
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  ::close(listener);
}

TEST(LaunchRevit, FailuresAreTheKeyAndOneErrorEvent) {
  test::TempDir tmp;
  const fs::path installed = tmp.path() / "Autodesk";
  install_fake_revit(installed, 2024, tmp.path() / "record");
  // stat fails on a link to itself (ELOOP) even for root, whom permissions
  // do not stop.
  const fs::path loop = tmp.path() / "loop";
  fs::create_symlink(loop, loop);
  const std::string prefix = "Failed to launch revit: ";

  struct Case {
    const char* name;
    fs::path root;
    std::int32_t version;
    // Exactly this message, or one that names this part of the path.
    std::string message, names;
  };
  for (const Case& c :
       {Case{"version not installed", installed, 2023, "", "/Revit 2023/Revit.exe"},
        Case{"negative version", installed, -5, "", "/Revit -5/Revit.exe"},
        Case{"lowest version", installed, INT_MIN, "", "/Revit -2147483648/Revit.exe"},
        Case{"path cannot be examined", loop, 2024, prefix + std::system_category().message(ELOOP), ""}}) {
    Launcher launcher(c.root);
    const Reply reply = launcher.launch(c.version);
    EXPECT_FALSE(reply.ok) << c.name;
    EXPECT_EQ(reply.value, kLaunchFailed) << c.name;

    const auto events = launcher.errors();
    ASSERT_EQ(events.size(), 1u) << c.name;
    const auto& fields = events[0];
    ASSERT_EQ(fields.size(), 2u) << c.name;
    EXPECT_EQ(fields[0].first, "message");
    EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"endpoint", "launch_revit"})) << c.name;
    const std::string& message = fields[0].second;
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << c.name << ": " << message;
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message) << c.name;
    }
    if (!c.names.empty()) {
      EXPECT_NE(message.find(c.names), std::string::npos) << c.name << ": " << message;
    }
  }
  EXPECT_FALSE(fs::exists(tmp.path() / "record" / "started"));
}

}  // namespace
}  // namespace vd::revit
