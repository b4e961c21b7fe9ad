/*
 * Starts programs with posix_spawn, sends their output to files, and inspects X windows by running
 * xdotool and xprop. Commands that are waited for and the long-running program share one spawn
 * helper, which returns a pid that the caller must reap. AppProcess keeps its environment and
 * temporary home for its whole life, so a second start sees the same folders as the first. The
 * polling helpers let a test wait for state that changes in another process.
 */
#include "desktop_support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vd::test {
namespace {

// Collecting into a map gives each name one entry, with `extra` applied last so that it wins: an
// inherited HOME=/root and an extra HOME=/tmp/x yield only HOME=/tmp/x. Inherited entries without
// '=' are dropped.
std::vector<std::string> merged_env(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : extra) all[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : all) out.push_back(k + "=" + v);
  return out;
}

// The pointers borrow the strings' own buffers, so `v` must outlive the result and stay
// unmodified. The closing null marks the end of the array for posix_spawn.
std::vector<char*> c_array(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

pid_t spawn(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
            const std::filesystem::path& out, const std::filesystem::path& err, const std::filesystem::path& cwd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // An empty `cwd` leaves the child in the caller's working folder. File actions run in the order
  // added, so the output files are opened before the folder changes.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  auto envs = merged_env(env);
  auto env_c = c_array(envs);
  auto argv_c = c_array(argv);
  pid_t pid = -1;
  // The p variant searches PATH, which lets callers pass bare names such as xdotool. Failure comes
  // back as the return value, not through errno.
  int rc = posix_spawnp(&pid, argv_c[0], &actions, nullptr, argv_c.data(), env_c.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::filesystem::path program() { return std::filesystem::path(VD_BUILD_DIR) / "bin" / "design-app"; }

}  // namespace

CommandResult run_command(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                          const std::filesystem::path& cwd) {
  char tmpl[] = "/tmp/vd-cmd-XXXXXX";
  std::filesystem::path dir = mkdtemp(tmpl);
  pid_t pid = spawn(argv, env, dir / "out", dir / "err", cwd);
  int status = 0;
  waitpid(pid, &status, 0);
  CommandResult r;
  // Death by signal is reported as a shell would: SIGKILL, signal 9, becomes 137.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.output = read_file(dir / "out");
  std::filesystem::remove_all(dir);
  return r;
}

AppProcess::AppProcess(std::vector<std::string> args, std::map<std::string, std::string> env) {
  char tmpl[] = "/tmp/vd-desktop-XXXXXX";
  home_ = mkdtemp(tmpl);
  std::filesystem::create_directories(home_ / "runtime");
  std::filesystem::permissions(home_ / "runtime", std::filesystem::perms::owner_all);
  env_ = std::move(env);
  // Set after the caller's map is moved in, so these private folders replace any values the caller
  // gave for the same names.
  env_["HOME"] = home_.string();
  env_["XDG_DATA_HOME"] = (home_ / "data").string();
  env_["XDG_CONFIG_HOME"] = (home_ / "config").string();
  env_["XDG_CACHE_HOME"] = (home_ / "cache").string();
  env_["XDG_RUNTIME_DIR"] = (home_ / "runtime").string();
  std::vector<std::string> argv{program().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = spawn(argv, env_, home_ / "stdout", home_ / "stderr", {});
}

// Asks with SIGTERM, polls for about five seconds (100 times 50 ms), then uses SIGKILL. The
// process is reaped before its home is deleted, and the error_code overload keeps a failed delete
// from throwing out of the destructor.
AppProcess::~AppProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

// Blocks until the second instance exits. Its output goes to run_command's own folder, leaving the
// first instance's captured text untouched.
CommandResult AppProcess::start_again(const std::vector<std::string>& args, const std::filesystem::path& cwd) const {
  std::vector<std::string> argv{program().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv, env_, cwd);
}

std::string AppProcess::stdout_text() const { return read_file(home_ / "stdout"); }
std::string AppProcess::stderr_text() const { return read_file(home_ / "stderr"); }

bool AppProcess::running() {
  if (pid_ <= 0) return false;
  if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
    // The pid is reaped here and may be reused by the system, so forgetting it stops the
    // destructor from signalling another process.
    pid_ = -1;
    return false;
  }
  return true;
}

namespace {
// Windows titled like the program's whose X window role is `role`.
std::vector<std::string> windows_with_role(const std::string& role, bool only_visible) {
  std::vector<std::string> argv{"xdotool", "search"};
  if (only_visible) argv.push_back("--onlyvisible");
  argv.insert(argv.end(), {"--name", "^Design App"});
  auto r = run_command(argv);
  std::vector<std::string> ids;
  std::istringstream in(r.output);
  for (std::string id; in >> id;) {
    auto p = run_command({"xprop", "-id", id, "WM_WINDOW_ROLE"});
    // Matching the quotes too makes the role exact: main does not match a window whose role is
    // main-2.
    if (p.output.find("= \"" + role + "\"") != std::string::npos) ids.push_back(id);
  }
  return ids;
}
}  // namespace

std::vector<std::string> all_windows(const std::string& role) { return windows_with_role(role, false); }

std::vector<WindowInfo> visible_windows(const std::string& role) {
  std::vector<WindowInfo> out;
  for (const std::string& id : windows_with_role(role, true)) {
    WindowInfo w{id};
    auto g = run_command({"xdotool", "getwindowgeometry", "--shell", id});
    std::istringstream lines(g.output);
    for (std::string line; std::getline(lines, line);) {
      // rfind at position 0 is a prefix test; WIDTH=800 leaves 800 after its six-character prefix.
      // A size that is not printed stays 0.
      if (line.rfind("WIDTH=", 0) == 0) w.width = std::stoi(line.substr(6));
      if (line.rfind("HEIGHT=", 0) == 0) w.height = std::stoi(line.substr(7));
    }
    out.push_back(w);
  }
  return out;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last check counts a condition that came true during the final sleep, and means even a zero
  // limit tests it once.
  return condition();
}

bool throughout(const std::function<bool()>& condition, std::chrono::milliseconds period) {
  auto end = std::chrono::steady_clock::now() + period;
  while (std::chrono::steady_clock::now() < end) {
    if (!condition()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// Tries a real TCP connection to IPv4 loopback and closes it at once, so the listener sees a brief
// client.
bool port_accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

pid_t spawn_background(const std::vector<std::string>& argv) { return spawn(argv, {}, "/dev/null", "/dev/null", {}); }

void stop_background(pid_t pid) {
  // kill treats zero and negative pids as process groups, so they must not reach it.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace vd::test
