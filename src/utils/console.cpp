/*
 * Passes every call here that prints through one writer, which holds a single mutex for both
 * streams until its last line is flushed.
 */
#include "utils/console.hpp"

#include <cstdio>
#include <mutex>

namespace vd::console {

namespace {

// Built on first use, so printing works even from another file's static initialiser.
std::mutex& lock() {
  static std::mutex m;
  return m;
}

void write(std::FILE* to, std::initializer_list<Line> lines) {
  std::lock_guard guard(lock());
  for (const Line& line : lines) {
    std::fwrite(line.head.data(), 1, line.head.size(), to);
    std::fwrite(line.tail.data(), 1, line.tail.size(), to);
    std::fputc('\n', to);
  }
  std::fflush(to);
}

}  // namespace

void out(std::string_view line) { write(stdout, {{line}}); }
void out(std::string_view head, std::string_view tail) { write(stdout, {{head, tail}}); }
void out(std::initializer_list<Line> lines) { write(stdout, lines); }
void err(std::string_view line) { write(stderr, {{line}}); }

std::string excerpt(std::string_view text) {
  if (text.size() <= kExcerptBytes) return std::string(text);
  // In range, as the text is longer than this. If a three-byte character starts at byte 4095, the
  // cut moves from 4096 to 4095 and drops it whole.
  std::size_t cut = kExcerptBytes;
  // Back off continuation bytes, so the cut falls before a character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "... [" + std::to_string(text.size()) + " bytes in all]";
}

}  // namespace vd::console
