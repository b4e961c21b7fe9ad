#include "reader_helper/helper_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

extern char** environ;

namespace vd::reader_helper {

namespace {

using Clock = std::chrono::steady_clock;

std::string seconds_text(std::chrono::milliseconds wall) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(wall.count()) / 1000.0);
  return text;
}

// posix_spawn's file actions and attributes, released however the spawn ends.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

std::string describe_wait_status(int status) {
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  return "wait status " + std::to_string(status);
}

Result<void> HelperProcess::start() {
  const auto failed = [](int error) {
    return err("Failed to start the file reader: " + std::string(std::strerror(error)));
  };
  if (!options_.executable.is_absolute()) return err("Failed to start the file reader: not an absolute path");
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return failed(errno);
  // The helper's end goes to fd 3: moved out of the way first, so that
  // dup2 always makes a copy (which drops the close-on-exec flag).
  const int child_end = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
  ::close(pair[1]);
  if (child_end < 0) {
    const int error = errno;
    ::close(pair[0]);
    return failed(error);
  }

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, child_end, 3);
  // Everything else is close-on-exec already; this also covers what a
  // library opened without the flag.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 4);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string program = options_.executable.string();
  const std::string memory = std::to_string(options_.limits.memory_bytes);
  const std::string cpu = std::to_string(options_.limits.cpu_seconds.count());
  const std::string parent = std::to_string(::getpid());
  std::vector<char*> argv{
      const_cast<char*>(program.c_str()), const_cast<char*>("--serve"),       const_cast<char*>("--memory-limit"),
      const_cast<char*>(memory.c_str()),  const_cast<char*>("--cpu-seconds"), const_cast<char*>(cpu.c_str()),
      const_cast<char*>("--parent"),      const_cast<char*>(parent.c_str()),  nullptr};
  // Nothing of the program's environment: the parsers read none of it. Few
  // malloc arenas keep the address space that idle threads reserve small.
  std::vector<char*> envp{const_cast<char*>("LC_ALL=C"), const_cast<char*>("MALLOC_ARENA_MAX=2"), nullptr};

  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
  ::close(child_end);
  if (spawned != 0) {
    ::close(pair[0]);
    return failed(spawned);
  }
  socket_ = pair[0];
  std::lock_guard lock(pid_mutex_);
  pid_.store(pid);
  // A close() that came while it started finds it here.
  if (closed_.load()) ::kill(pid, SIGKILL);
  return {};
}

void HelperProcess::close() {
  closed_.store(true);
  std::lock_guard lock(pid_mutex_);
  if (const pid_t pid = pid_.load(); pid > 0) ::kill(pid, SIGKILL);
}

int HelperProcess::stop() {
  pid_t pid = -1;
  {
    std::lock_guard lock(pid_mutex_);
    pid = pid_.exchange(-1);
  }
  if (socket_ >= 0) {
    ::close(socket_);
    socket_ = -1;
  }
  if (pid < 0) return -1;
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

Result<Fields> HelperProcess::call(const Fields& request) {
  for (int attempt = 0;; ++attempt) {
    if (closed_.load()) {
      stop();
      return err("The program is closing");
    }
    if (pid_.load() < 0)
      if (auto started = start(); !started) return err(started.error());
    const auto deadline = Clock::now() + options_.limits.wall;
    auto sent = write_frame(socket_, request, deadline);
    // A helper that ended while it waited (killed from outside, say) never
    // saw this file: one new helper gets it.
    if (!sent && sent.error().error == FrameError::closed && attempt == 0) {
      stop();
      continue;
    }
    FrameResult<Fields> reply =
        sent ? read_frame(socket_, kMaxReplyBytes, kMaxReplyFields, deadline) : FrameResult<Fields>(sent.error());
    if (reply && !reply->empty() && ((*reply)[0] == kHelperGoesOn || (*reply)[0] == kHelperEnds)) {
      if ((*reply)[0] == kHelperEnds) stop();
      reply->erase(reply->begin());
      return std::move(*reply);
    }

    const FrameFailure failure = reply ? FrameFailure{FrameError::malformed, "no state"} : reply.error();
    const int status = stop();
    // Killed by close(), not by the file: the file is not to blame.
    if (closed_.load()) return err("The program is closing");
    switch (failure.error) {
      case FrameError::timed_out:
        return err("The file took longer than " + seconds_text(options_.limits.wall) + " s to read");
      case FrameError::closed:
        return err("The file reader stopped on the file (" + describe_wait_status(status) + ")");
      case FrameError::malformed:
        return err("The file reader's reply is malformed");
      case FrameError::failed:
        break;
    }
    return err("The file reader failed: " + failure.text);
  }
}

}  // namespace vd::reader_helper
