/*
 * Prints startup steps to stderr with the milliseconds since the process began, when an
 * environment variable turns this on. Times are taken on the boot clock, the one the kernel's
 * start time refers to. The origin is worked out once, on first use, and kept on both the boot and
 * the wall clock.
 */
#include "shell/startup_trace.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>

namespace vd::shell::startup_trace {

namespace {

double clock_ms(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The process's start on CLOCK_BOOTTIME, from /proc/self/stat (field 22,
// clock ticks since boot); now when it cannot be read.
double start_boot_ms() {
  std::string text;
  if (const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC); fd >= 0) {
    char buffer[1024];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
  }
  // The last parenthesis is searched for because the name may contain some itself.
  auto close = text.rfind(')');  // the command name may hold spaces
  if (close != std::string::npos) {
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Fields 3 (state) .. 22 (starttime): the 20th after the name.
    for (int i = 3; i <= 22 && fields >> field; ++i)
      if (i == 22) {
        // At 100 ticks per second, 250000 ticks give 2500000 ms.
        long ticks_per_s = sysconf(_SC_CLK_TCK);
        if (ticks_per_s > 0) return std::strtod(field.c_str(), nullptr) * 1000.0 / static_cast<double>(ticks_per_s);
      }
  }
  return clock_ms(CLOCK_BOOTTIME);
}

struct Origin {
  double boot_ms;
  double epoch_ms;
};

const Origin& origin() {
  static const Origin o = [] {
    double start = start_boot_ms();
    double now_boot = clock_ms(CLOCK_BOOTTIME);
    // Wall time now, less the process's age: started at 5000 and now at 5200, the origin lies 200
    // ms back.
    return Origin{start, clock_ms(CLOCK_REALTIME) - (now_boot - start)};
  }();
  return o;
}

}  // namespace

bool enabled() {
  // Read once; later changes to the environment have no effect.
  static const bool on = [] {
    const char* v = std::getenv("DESIGN_APP_TRACE_STARTUP");
    return v && std::strcmp(v, "1") == 0;
  }();
  return on;
}

double elapsed_ms() { return clock_ms(CLOCK_BOOTTIME) - origin().boot_ms; }

double origin_epoch_ms() { return origin().epoch_ms; }

void mark_at(double ms, std::string_view step) {
  if (!enabled()) return;
  // A string_view need not end in a null character, so its length is passed along.
  std::fprintf(stderr, "startup: %8.1f ms  %.*s\n", ms, static_cast<int>(step.size()), step.data());
}

void mark(std::string_view step) {
  if (enabled()) mark_at(elapsed_ms(), step);
}

}  // namespace vd::shell::startup_trace
