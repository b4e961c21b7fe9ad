#pragma once
// Runs the simulated Revit add-ins (tests/fakes/revit_addin/main.mjs) for the
// lifetime of a test object: each named instance is a WebSocket client of the
// program's add-in server that answers requests as the add-in does. Commands
// and events are the JSON lines described in tests/fakes/revit_addin/README.md.
//
//   vd::test::SimulatedAddins addins;
//   addins.connect("a", port);                           // "connected" or "connect_failed"
//   auto load = addins.wait_for(SimulatedAddins::request("a", "load_family"));
//   addins.command({{"cmd", "close"}, {"name", "a"}, {"code", 1000}, {"reason", "bye"}});
//
// Construction throws std::runtime_error if node cannot be started or does
// not report ready within 20 s. The destructor closes node's standard input
// (it then drops its connections and ends), ends its process group if it is
// still there and reaps it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json.hpp>

namespace vd::test {

class SimulatedAddins {
 public:
  using Json = nlohmann::json;
  using Predicate = std::function<bool(const Json&)>;
  static constexpr std::chrono::milliseconds kWait{10000};

  SimulatedAddins();
  ~SimulatedAddins();
  SimulatedAddins(const SimulatedAddins&) = delete;
  SimulatedAddins& operator=(const SimulatedAddins&) = delete;

  // Sends one command and waits for its "done" event, which it returns (with
  // "sent" for parse_next). Throws std::runtime_error with the simulator's
  // message when the command fails, or when no answer comes in time.
  Json command(Json cmd, std::chrono::milliseconds timeout = kWait);
  // Writes a command without waiting for its answer.
  void post(const Json& cmd);

  // "connect" to ws://127.0.0.1:<port>/ws; `extra` adds keys such as
  // "headers" or "behaviour". Returns the "connected" or "connect_failed"
  // event.
  Json connect(std::string_view name, std::uint16_t port, const Json& extra = Json::object());

  // Waits for the first event that `match` accepts and that no earlier
  // wait_for returned, whether it came before the call or comes within
  // `timeout`; the event then counts as taken. Throws std::runtime_error
  // listing every event seen so far when none comes in time or the
  // simulator has ended.
  Json wait_for(const Predicate& match, std::chrono::milliseconds timeout = kWait);
  // Every event so far, in arrival order, taken or not.
  std::vector<Json> events() const;

  // Predicates for wait_for.
  static Predicate event(std::string_view name, std::string_view event);
  // A request of `kind` ("load_family", "enqueue_rfa_files", "process_rfas",
  // "cancel_process_rfas", "export_project") received by add-in `name`.
  static Predicate request(std::string_view name, std::string_view kind);

  static std::string url(std::uint16_t port);  // "ws://127.0.0.1:<port>/ws"
  // The folder under which the instances write their files by default;
  // removed when the simulator ends.
  const std::filesystem::path& files_dir() const { return files_dir_; }

 private:
  void start();
  void stop();
  void read_events();
  std::string seen_text() const;  // the events so far, for error messages; needs mutex_

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Json> events_;
  std::vector<bool> taken_;
  bool ended_ = false;
  std::int64_t next_seq_ = 0;
  std::filesystem::path files_dir_;
};

}  // namespace vd::test
