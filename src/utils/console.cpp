#include "utils/console.hpp"

#include <cstdio>
#include <mutex>

namespace vd::console {

namespace {

std::mutex& lock() {
  static std::mutex m;
  return m;
}

void write(std::FILE* to, std::string_view line) {
  std::lock_guard guard(lock());
  std::fwrite(line.data(), 1, line.size(), to);
  std::fputc('\n', to);
  std::fflush(to);
}

}  // namespace

void out(std::string_view line) { write(stdout, line); }
void err(std::string_view line) { write(stderr, line); }

}  // namespace vd::console
