#pragma once
// Opt-in timeline of one launch, for measuring where start-up time goes.
// With DESIGN_APP_TRACE_STARTUP=1 in the environment every step is written
// to standard error as "startup: <ms since the process started> <step>";
// without it nothing is printed and each call is one flag test.
#include <string_view>

namespace vd::shell::startup_trace {

bool enabled();
// Milliseconds since the process started (the kernel's start time, so the
// dynamic linking before main() is counted too; 10 ms resolution).
double elapsed_ms();
// The process start as a Unix time in milliseconds: page timestamps
// (performance.timeOrigin + mark) are placed on the same axis with it.
double origin_epoch_ms();
void mark(std::string_view step);
// A step whose time was taken elsewhere (a page mark), on the same axis.
void mark_at(double ms, std::string_view step);

}  // namespace vd::shell::startup_trace
