#pragma once
// The program's 20 commands, each one entry: name, arguments, body.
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

// Reads the command's arguments in table order. On the first missing or
// mistyped key, the error names the command and the key. The result holds
// only the table's keys, each validated (an absent optional list is null).
Result<nlohmann::json> extract_args(const CommandSpec& spec, const nlohmann::json& args);

}  // namespace vd::commands
