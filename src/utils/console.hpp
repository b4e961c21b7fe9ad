#pragma once
// Lines on standard output and standard error, written whole even when
// several threads write at once, and flushed at once so a reader of the
// program's output sees each line as it happens.
//
//   console::out("Client disconnected");   // adds the line break
#include <initializer_list>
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

}  // namespace vd::console
