/*
 * Reads single JSON values into strings, booleans, doubles, paths, UUIDs or raw JSON, and words
 * the errors for those that do not fit. Apart from the raw JSON one, each reader here checks the
 * JSON kind first and returns a reason built by arg_type_mismatch when it is wrong. The header's
 * templates look up a member's value, by default under its camel_case_key spelling, pass it to
 * these readers and put the command and key around the reason.
 */
#include "utils/typed_args.hpp"

#include <cctype>

namespace vd {

using nlohmann::json;

std::string json_kind_name(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::string:
      return "a string";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "an integer";
    case json::value_t::number_float:
      return "a floating-point number";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    default:
      return "an unsupported value";
  }
}

ArgProblem arg_type_mismatch(const json& value, std::string_view expected) {
  return {"invalid type: " + json_kind_name(value) + ", expected " + std::string(expected)};
}

std::string camel_case_key(std::string_view snake) {
  std::string key;
  key.reserve(snake.size());
  bool upper = false;
  for (char c : snake) {
    if (c == '_') {
      // An underscore at the start is dropped without raising the next letter, and a run of them
      // counts as one: "_file__name" gives "fileName".
      upper = !key.empty();
      continue;
    }
    key.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
    upper = false;
  }
  return key;
}

std::string missing_arg_error(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_arg_error(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

ArgRead<std::string> read_arg(const json& value, ArgTag<std::string>) {
  // get would throw on another kind, so the check comes first and the mismatch goes back as a
  // value.
  if (!value.is_string()) return Failure<ArgProblem>{arg_type_mismatch(value, "a string")};
  return value.get<std::string>();
}

ArgRead<bool> read_arg(const json& value, ArgTag<bool>) {
  if (!value.is_boolean()) return Failure<ArgProblem>{arg_type_mismatch(value, "a boolean")};
  return value.get<bool>();
}

ArgRead<double> read_arg(const json& value, ArgTag<double>) {
  // Integers pass too, so 3 reads as 3.0.
  if (!value.is_number()) return Failure<ArgProblem>{arg_type_mismatch(value, "a number")};
  return value.get<double>();
}

ArgRead<std::filesystem::path> read_arg(const json& value, ArgTag<std::filesystem::path>) {
  if (!value.is_string()) return Failure<ArgProblem>{arg_type_mismatch(value, "a path string")};
  return std::filesystem::path(value.get_ref<const std::string&>());
}

ArgRead<Uuid> read_arg(const json& value, ArgTag<Uuid>) {
  if (!value.is_string()) return Failure<ArgProblem>{arg_type_mismatch(value, "a UUID string")};
  auto uuid = Uuid::parse(value.get_ref<const std::string&>());
  // The kind was right but the text was not, hence "invalid value"; dump shows the string with its
  // JSON quotes.
  if (!uuid) return Failure<ArgProblem>{{"invalid value: string " + value.dump() + ", expected a UUID string"}};
  return std::move(*uuid);
}

// Null passes as well, since no kind is refused.
ArgRead<json> read_arg(const json& value, ArgTag<json>) { return value; }

}  // namespace vd
