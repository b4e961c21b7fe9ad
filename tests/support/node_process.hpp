#pragma once
// Starting a Node program for the test doubles (the fake services, the
// simulated add-ins) the same way each time.
#include <sys/types.h>

#include <string>
#include <vector>

namespace vd::test {

// Starts `node` with `args` (the script first) in a process group of its own
// (so the caller can end everything it starts), with default signal
// dispositions and an empty signal mask whatever the test runner set, and
// `stdin_fd` / `stdout_fd` as its standard input and output. Returns 0 and
// sets `pid`, or posix_spawnp's error number.
int spawn_node(const std::vector<std::string>& args, int stdin_fd, int stdout_fd, pid_t& pid);

}  // namespace vd::test
