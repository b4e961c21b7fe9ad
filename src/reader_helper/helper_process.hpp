#pragma once
// One reader helper: a child process running `design-app-reader`, which
// reads outside files (PDF previews, material thumbnails, Revit documents)
// so that a parser's runaway costs that process and never the program.
//
//   HelperProcess helper({executable, kHelperLimits});
//   Result<Fields> reply = helper.call({"pdf", path, engine});   // starts it when none runs
//
// The helper is started on the first call and kept for the next ones. It
// runs with a clean environment, standard input, output and error on
// /dev/null, no descriptor of the program but its end of a socket pair
// (fd 3), and sets its own memory and per-file processor-time limits before
// it reads any file; it dies with the program. A call that passes the
// wall-clock limit, a helper that ends or breaks off its reply, and a reply
// that is malformed or over the cap all end that helper (killed and
// reaped), so that nothing it sends later is taken for the next file's; the
// next call starts a new one. The helper's frame starts with whether it
// goes on ("more") or ends after this reply ("last": the call reaps it).
// Failures, each the text of the call's error:
//   "Failed to start the file reader: <system text>"
//   "The file took longer than <n> s to read"
//   "The file reader stopped on the file (signal <n>)" / "(exit status <n>)"
//   "The file reader's reply is malformed"
//
// Blocking: call it on the blocking pool. One thread at a time.
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>

#include "reader_helper/frames.hpp"
#include "reader_helper/limits.hpp"
#include "utils/result.hpp"

namespace vd::reader_helper {

inline constexpr const char* kHelperGoesOn = "more";
inline constexpr const char* kHelperEnds = "last";

struct HelperProcessOptions {
  std::filesystem::path executable;  // absolute
  HelperLimits limits;
};

class HelperProcess {
 public:
  explicit HelperProcess(HelperProcessOptions options) : options_(std::move(options)) {}
  ~HelperProcess() { stop(); }
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // The request's reply (without the helper's "more" or "last"), bounded by
  // kMaxReplyBytes and kMaxReplyFields.
  Result<Fields> call(const Fields& request);

  // The running helper's process id, or -1: for tests.
  pid_t pid() const { return pid_.load(); }

  // From any thread, at the program's exit: kills the running helper, so a
  // call in hand returns at once, and starts no other ("The program is
  // closing").
  void close();

 private:
  Result<void> start();
  // Kills and reaps the helper; its wait status, or -1 when none ran.
  int stop();

  HelperProcessOptions options_;
  // The id is given up under the lock before the helper is reaped, so that
  // close() never signals an id the system may have handed on.
  std::mutex pid_mutex_;
  std::atomic<pid_t> pid_{-1};
  std::atomic<bool> closed_{false};
  int socket_ = -1;
};

// "signal 9", "exit status 3": how a helper ended, from its wait status.
std::string describe_wait_status(int status);

}  // namespace vd::reader_helper
