#pragma once
// The program's commands, each one line: name and body.
#include <any>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command.hpp"
#include "utils/result.hpp"

namespace vd::commands {

// In dispatch order; the first equal name is taken.
const std::vector<CommandSpec>& command_table();

// Exact, case-sensitive, whole-name match.
const CommandSpec* find_command(std::string_view name);

// Reads the command's arguments in its record's order. On the first missing
// or mistyped key, the error names the command and the key; a few values
// are refused with the body's own error key instead (a view id no request
// can carry).
Result<std::any> extract_args(const CommandSpec& spec, const nlohmann::json& args);

}  // namespace vd::commands
