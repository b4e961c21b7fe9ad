#pragma once
// The program's 20 commands: their names in dispatch order and the arguments
// each reads from the page, in extraction order.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/result.hpp"

namespace vd::commands {

enum class ArgType {
  Text,            // JSON string, unchanged
  Boolean,         // JSON true/false
  Int32,           // JSON integer token within the signed 32-bit range
  Uuid,            // JSON string holding a UUID
  OptionalTextList,// JSON array of strings; null or absent mean "no list"
  Path,            // JSON string taken as a file-system path
  View,            // {"id": unsigned 32-bit integer, "name": string}
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

struct CommandSpec {
  std::string_view name;
  std::vector<ArgSpec> args;
};

// In dispatch order; the first equal name is taken.
const std::vector<CommandSpec>& command_table();

// Exact, case-sensitive, whole-name match.
const CommandSpec* find_command(std::string_view name);

// Reads the command's arguments in table order. On the first missing or
// mistyped key, the error names the command and the key. The result holds
// only the table's keys, each validated (an absent optional list is null).
Result<nlohmann::json> extract_args(const CommandSpec& spec, const nlohmann::json& args);

}  // namespace vd::commands
