#pragma once
// Lines on standard output and standard error, written whole even when
// several threads write at once, and flushed at once so a reader of the
// program's output sees each line as it happens.
//
//   console::out("Client disconnected");   // adds the line break
#include <string_view>

namespace vd::console {

void out(std::string_view line);
// The line `head` + `tail`, without building it first (a payload may be
// megabytes long).
void out(std::string_view head, std::string_view tail);
void err(std::string_view line);

}  // namespace vd::console
