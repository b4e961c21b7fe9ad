#pragma once
// Lines on standard output and standard error, written whole even when
// several threads write at once, and flushed at once so a reader of the
// program's output sees each line as it happens.
//
//   console::out("Client disconnected");   // adds the line break
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vd::console {

// One line given as two parts.
struct Line {
  std::string_view head;
  std::string_view tail{};
};

void out(std::string_view line);
// The line `head` + `tail`, without building it first (a payload may be
// megabytes long).
void out(std::string_view head, std::string_view tail);
// Several lines in one write, so a reader of the output wakes once for them.
void out(std::initializer_list<Line> lines);
void err(std::string_view line);

// At most this much of a text another program sent goes into one line of
// output or one log record: a message of megabytes would otherwise become a
// line of megabytes.
inline constexpr std::size_t kExcerptBytes = 4096;

// `text` whole when it fits in kExcerptBytes; else its first bytes up to
// that (never cutting a UTF-8 character) and how long the whole was:
//   excerpt(twenty_mib) == "{\"id\":... [20971520 bytes in all]"
std::string excerpt(std::string_view text);

}  // namespace vd::console
