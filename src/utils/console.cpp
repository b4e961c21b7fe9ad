#include "utils/console.hpp"

#include <cstdio>
#include <mutex>

namespace vd::console {

namespace {

std::mutex& lock() {
  static std::mutex m;
  return m;
}

void write(std::FILE* to, std::string_view head, std::string_view tail = {}) {
  std::lock_guard guard(lock());
  std::fwrite(head.data(), 1, head.size(), to);
  std::fwrite(tail.data(), 1, tail.size(), to);
  std::fputc('\n', to);
  std::fflush(to);
}

}  // namespace

void out(std::string_view line) { write(stdout, line); }
void out(std::string_view head, std::string_view tail) { write(stdout, head, tail); }
void err(std::string_view line) { write(stderr, line); }

}  // namespace vd::console
