#pragma once
// Starting the real program on the test's display and looking at its
// windows the way a user's desktop sees them (X11 window properties).
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vd::test {

struct CommandResult {
  int exit_code = -1;
  std::string output;
};

// Runs a command without a shell; returns its exit code and standard output.
CommandResult run_command(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                          const std::filesystem::path& cwd = {});

class AppProcess {
 public:
  // Starts build/bin/design-app with a private HOME and XDG folders.
  explicit AppProcess(std::vector<std::string> args = {}, std::map<std::string, std::string> env = {});
  ~AppProcess();

  // Another start of the program with the same home (a second instance).
  CommandResult start_again(const std::vector<std::string>& args, const std::filesystem::path& cwd) const;

  std::string stdout_text() const;
  std::string stderr_text() const;
  bool running();
  const std::filesystem::path& home() const { return home_; }

 private:
  std::map<std::string, std::string> env_;
  std::filesystem::path home_;
  pid_t pid_ = -1;
};

struct WindowInfo {
  std::string id;
  int width = 0, height = 0;
};

// Mapped (visible) top-level windows whose X window role is `role`.
std::vector<WindowInfo> visible_windows(const std::string& role);
// Every X window with that role, mapped or not.
std::vector<std::string> all_windows(const std::string& role);

// Polls `condition` every 20 ms until it holds or `limit` passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(30));
// True when `condition` holds at every poll during `period`.
bool throughout(const std::function<bool()>& condition, std::chrono::milliseconds period);

bool port_accepts(int port);

// A helper program left running (output discarded) and its end.
pid_t spawn_background(const std::vector<std::string>& argv);
void stop_background(pid_t pid);

}  // namespace vd::test
