#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "shell/shell_api.hpp"

namespace vd::commands {

// Dispatches one call from a window. Returns false when the name is not one
// of the program's commands (the shell then answers "not found"). Otherwise
// the command runs as a task on the shared runtime and `reply` is called
// exactly once, from a runtime thread; this function never waits.
bool invoke_handler(const AppHandle& app, std::string_view command, nlohmann::json args, std::string window_label,
                    ReplyFn reply);

// The shell's CommandHandler for this application.
CommandHandler command_handler(AppHandle app);

}  // namespace vd::commands
