// design-app-reader: the program's reader helper (helper_process.hpp). It
// serves requests on fd 3 one at a time until the program closes its end,
// under the limits the program hands it:
//   design-app-reader --serve --memory-limit <bytes> --cpu-seconds <n> --parent <pid>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "reader_helper/frames.hpp"
#include "reader_helper/helper_process.hpp"
#include "reader_helper/limits.hpp"
#include "reader_helper/serve.hpp"

namespace {

using namespace vd::reader_helper;

constexpr int kSocket = 3;

bool number(const char* text, std::uint64_t& out) {
  const std::string_view s(text);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// Processor time this process has used so far, in whole seconds rounded up.
std::uint64_t cpu_seconds_used() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const std::uint64_t micros = std::uint64_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000 +
                               std::uint64_t(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  return (micros + 999'999) / 1'000'000;
}

// The next file may use `seconds` more: the soft limit (SIGXCPU, which ends
// the process) moves on from what has been used, under the hard limit.
void allow_cpu_seconds(std::uint64_t seconds) {
  rlimit limit{};
  ::getrlimit(RLIMIT_CPU, &limit);
  rlim_t soft = cpu_seconds_used() + seconds;
  if (limit.rlim_max != RLIM_INFINITY && soft > limit.rlim_max) soft = limit.rlim_max;
  limit.rlim_cur = soft;
  ::setrlimit(RLIMIT_CPU, &limit);
}

int usage() {
  std::fputs("design-app-reader is started by design-app; it is not run by hand.\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t memory = 0, cpu = 0, parent = 0;
  if (argc != 8 || std::strcmp(argv[1], "--serve") != 0 || std::strcmp(argv[2], "--memory-limit") != 0 ||
      !number(argv[3], memory) || std::strcmp(argv[4], "--cpu-seconds") != 0 || !number(argv[5], cpu) ||
      std::strcmp(argv[6], "--parent") != 0 || !number(argv[7], parent) || memory == 0 || cpu == 0)
    return usage();

  // Dies with the program; a program that is already gone has no use for it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (static_cast<std::uint64_t>(::getppid()) != parent) return 1;
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  const rlimit address_space{memory, memory};
  if (::setrlimit(RLIMIT_AS, &address_space) != 0) return 1;
  // A reply to a program that has gone must not kill us before we notice.
  ::signal(SIGPIPE, SIG_IGN);

  for (;;) {
    auto request = read_frame(kSocket, kMaxRequestBytes, kMaxRequestFields, std::nullopt);
    if (!request) return request.error().error == FrameError::closed ? 0 : 1;
    allow_cpu_seconds(cpu);
    Served served = serve_request(*request);
    served.reply.insert(served.reply.begin(), served.keep_going ? kHelperGoesOn : kHelperEnds);
    if (!write_frame(kSocket, served.reply, std::nullopt)) return 1;
    if (!served.keep_going) return 0;
  }
}
