/*
 * Runs the simulated add-ins in a node child process, writing commands to it as JSON lines and
 * reading its events back the same way. A reader thread appends each event to events_ and wakes
 * the threads blocked in wait_for, which hands each event out at most once by marking it in
 * taken_. The mutex guards both lists, ended_ and the command numbers. command ties an answer to
 * its request by number, and connect builds on it. start returns after the "ready" event, and stop
 * ends the child before it joins the reader.
 */
#include "support/simulated_addin.hpp"

#include "support/node_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef VD_SOURCE_DIR
#error "VD_SOURCE_DIR must name the repository root"
#endif


namespace vd::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopGrace = std::chrono::seconds(5);
// In bytes; it keeps a failure message readable when events carry large payloads.
constexpr std::size_t kShownEventLength = 600;

std::runtime_error failure(const std::string& what) { return std::runtime_error("SimulatedAddins: " + what); }

std::string errno_text(const char* call, int err) { return std::string(call) + ": " + std::strerror(err); }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Checks at least once, even with a limit of zero. An error other than EINTR counts as reaped,
// since no child is left to wait for.
bool reap_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  do {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < deadline);
  return false;
}

}  // namespace

SimulatedAddins::SimulatedAddins() { start(); }

SimulatedAddins::~SimulatedAddins() { stop(); }

std::string SimulatedAddins::url(std::uint16_t port) { return "ws://127.0.0.1:" + std::to_string(port) + "/ws"; }

void SimulatedAddins::start() {
  // Standard input is a socket, not a pipe, so a write after node has died
  // fails with EPIPE (MSG_NOSIGNAL) instead of killing the test with SIGPIPE.
  int in_pair[2];
  int out_pipe[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0)
    throw failure(errno_text("socketpair", errno));
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(in_pair[0]);
    ::close(in_pair[1]);
    throw failure(errno_text("pipe2", err));
  }

  const std::string script = (std::filesystem::path(VD_SOURCE_DIR) / "tests/fakes/revit_addin/main.mjs").string();
  int rc = spawn_node({script}, in_pair[0], out_pipe[1], pid_);
  ::close(in_pair[0]);
  ::close(out_pipe[1]);
  stdin_fd_ = in_pair[1];
  stdout_fd_ = out_pipe[0];
  if (rc != 0) {
    pid_ = -1;
    close_fd(stdin_fd_);
    close_fd(stdout_fd_);
    throw failure("cannot start node: " + errno_text("posix_spawnp", rc));
  }
  // Node writes its events synchronously; a reader that keeps up means a
  // test that is not waiting never stalls the simulated add-ins.
  reader_ = std::thread([this] { read_events(); });

  // Needs the reader thread running, since that thread delivers the event. If node dies first,
  // ended_ makes the wait fail at once instead of after 20 s.
  try {
    auto ready = wait_for([](const Json& e) { return e.value("event", "") == "ready"; }, kStartTimeout);
    files_dir_ = ready.value("files_dir", "");
  } catch (const std::exception& e) {
    // The destructor does not run after a throwing constructor, and destroying a joinable thread
    // would terminate the test.
    stop();
    throw failure(std::string("not ready (node ") + script + "): " + e.what());
  }
}

void SimulatedAddins::read_events() {
  // Holds the unfinished tail between reads. If a read ends in the middle of a line, that part
  // stays here until its newline arrives.
  std::string pending;
  char buf[65536];
  for (;;) {
    ssize_t got = ::read(stdout_fd_, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buf, static_cast<std::size_t>(got));
    std::size_t start = 0;
    std::size_t end;
    std::vector<Json> batch;
    while ((end = pending.find('\n', start)) != std::string::npos) {
      std::string_view line(pending.data() + start, end - start);
      auto parsed = Json::parse(line, nullptr, false);
      // Every stored event is an object, because the predicates call value(), which throws on
      // other JSON types. A bad line is kept as an "unreadable" event and so shows up in failure
      // messages.
      if (parsed.is_discarded() || !parsed.is_object()) parsed = Json{{"event", "unreadable"}, {"line", line}};
      batch.push_back(std::move(parsed));
      start = end + 1;
    }
    // The line views point into pending, so the erase waits until the whole batch is parsed.
    pending.erase(0, start);
    if (!batch.empty()) {
      std::lock_guard lock(mutex_);
      for (auto& e : batch) {
        events_.push_back(std::move(e));
        // taken_ runs parallel to events_ and must grow with it under the same lock.
        taken_.push_back(false);
      }
      arrived_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  // Wakes waiters that would otherwise sleep until their deadline although no event can follow.
  ended_ = true;
  arrived_.notify_all();
}

// Gives node 5 s to end by itself, 5 s more after SIGTERM, then kills its group. The reader keeps
// draining output meanwhile, so node cannot block on a full pipe.
void SimulatedAddins::stop() {
  close_fd(stdin_fd_);  // node drops its connections and ends on its own
  if (pid_ > 0) {
    if (!reap_within(pid_, kStopGrace)) {
      ::kill(-pid_, SIGTERM);
      if (!reap_within(pid_, kStopGrace)) {
        ::kill(-pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
      }
    }
    pid_ = -1;
  }
  // The reader leaves its loop at end of file, which comes once the write ends are closed. Its
  // descriptor is closed after the join because it reads from it until then.
  if (reader_.joinable()) reader_.join();
  close_fd(stdout_fd_);
}

// dump() escapes line breaks inside strings, so a command is one line. send may take just part of
// it, hence the loop.
void SimulatedAddins::post(const Json& cmd) {
  const std::string line = cmd.dump() + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::send(stdin_fd_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw failure("cannot write a command: " + errno_text("send", errno));
    done += static_cast<std::size_t>(n);
  }
}

// Throws when the answer is an "error" event or none arrives in time. Other events that arrive
// meanwhile stay available to later waits.
SimulatedAddins::Json SimulatedAddins::command(Json cmd, std::chrono::milliseconds timeout) {
  std::int64_t seq;
  {
    std::lock_guard lock(mutex_);
    seq = ++next_seq_;
  }
  cmd["seq"] = seq;
  post(cmd);
  Json answer = wait_for(
      [seq](const Json& e) {
        auto it = e.find("seq");
        return it != e.end() && *it == seq && (e.value("event", "") == "done" || e.value("event", "") == "error");
      },
      timeout);
  if (answer["event"] == "error") {
    throw failure("command " + cmd.dump() + " failed: " + answer.value("message", ""));
  }
  return answer;
}

// The fixed keys overwrite the same keys in extra. A refused connection is returned as a
// "connect_failed" event, not thrown, so the caller must check which one it got.
SimulatedAddins::Json SimulatedAddins::connect(std::string_view name, std::uint16_t port, const Json& extra) {
  Json cmd = extra;
  cmd["cmd"] = "connect";
  cmd["name"] = name;
  cmd["url"] = url(port);
  command(cmd);
  // The outcome is reported before the command's "done".
  return wait_for([name = std::string(name)](const Json& e) {
    const std::string kind = e.value("event", "");
    return e.value("name", "") == name && (kind == "connected" || kind == "connect_failed");
  });
}

// Returns the oldest untaken match, including one that arrived before the call. The predicate runs
// with the mutex held, so it must not call back into methods that lock it.
SimulatedAddins::Json SimulatedAddins::wait_for(const Predicate& match, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::unique_lock lock(mutex_);
  // An index, not an iterator: the reader may grow events_ while the wait has released the lock.
  std::size_t checked = 0;
  for (;;) {
    // Earlier events were checked already, and their answer cannot change.
    for (; checked < events_.size(); ++checked) {
      if (!taken_[checked] && match(events_[checked])) {
        taken_[checked] = true;
        return events_[checked];
      }
    }
    // Tested after the scan, so events that came before the end can still be matched.
    if (ended_) throw failure("the simulator ended; events so far:\n" + seen_text());
    // An event may arrive just as the time runs out. With checked at 3 and 4 events stored, the
    // loop scans the fourth before it gives up.
    if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout && checked == events_.size()) {
      throw failure("no matching event within " + std::to_string(timeout.count()) + " ms; events so far:\n" +
                    seen_text());
    }
  }
}

std::vector<SimulatedAddins::Json> SimulatedAddins::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

// Reads events_ without locking, so the caller must hold the mutex, as wait_for does.
std::string SimulatedAddins::seen_text() const {
  std::string out;
  for (const auto& e : events_) {
    // An unreadable line may hold invalid UTF-8, on which a plain dump() would throw and hide the
    // real failure.
    std::string line = e.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (line.size() > kShownEventLength) line = line.substr(0, kShownEventLength) + "...";
    out += "  " + line + "\n";
  }
  return out.empty() ? "  (none)\n" : out;
}

// Copies both names into the predicate, so it may outlive the views passed in.
SimulatedAddins::Predicate SimulatedAddins::event(std::string_view name, std::string_view event) {
  return [name = std::string(name), event = std::string(event)](const Json& e) {
    return e.value("name", "") == name && e.value("event", "") == event;
  };
}

SimulatedAddins::Predicate SimulatedAddins::request(std::string_view name, std::string_view kind) {
  return [name = std::string(name), kind = std::string(kind)](const Json& e) {
    auto k = e.find("kind");
    return e.value("name", "") == name && e.value("event", "") == "request" && k != e.end() && *k == kind;
  };
}

}  // namespace vd::test
