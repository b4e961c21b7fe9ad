#include "commands/command_table.hpp"

#include <cstdint>
#include <limits>

#include "utils/uuid.hpp"

namespace vd::commands {
namespace {

using nlohmann::json;

const char* type_name(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::string: return "a string";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "an integer";
    case json::value_t::number_float: return "a floating-point number";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    default: return "an unsupported value";
  }
}

const char* expected_name(ArgType t) {
  switch (t) {
    case ArgType::Text: return "a string";
    case ArgType::Boolean: return "a boolean";
    case ArgType::Int32: return "a 32-bit signed integer";
    case ArgType::Uuid: return "a UUID string";
    case ArgType::OptionalTextList: return "an array of strings";
    case ArgType::Path: return "a path string";
    case ArgType::View: return "a view object {id, name}";
  }
  return "a value";
}

bool integer_in(const json& v, std::int64_t lo, std::int64_t hi) {
  if (v.is_number_unsigned()) {
    return hi >= 0 && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(hi);
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    return n >= lo && n <= hi;
  }
  return false;
}

// Empty text when the value fits, else the reason it does not.
std::string check(ArgType type, const json& v) {
  auto mismatch = [&] {
    return std::string("invalid type: ") + type_name(v) + ", expected " + expected_name(type);
  };
  switch (type) {
    case ArgType::Text:
    case ArgType::Path:
      return v.is_string() ? "" : mismatch();
    case ArgType::Boolean:
      return v.is_boolean() ? "" : mismatch();
    case ArgType::Int32:
      if (!v.is_number_integer()) return mismatch();
      return integer_in(v, std::numeric_limits<std::int32_t>::min(),
                        std::numeric_limits<std::int32_t>::max())
                 ? ""
                 : "invalid value: integer " + v.dump() + ", expected " + expected_name(type);
    case ArgType::Uuid:
      if (!v.is_string()) return mismatch();
      return is_uuid(v.get_ref<const std::string&>())
                 ? ""
                 : "invalid value: string " + v.dump() + ", expected " + expected_name(type);
    case ArgType::OptionalTextList:
      if (v.is_null()) return "";
      if (!v.is_array()) return mismatch();
      for (const auto& item : v)
        if (!item.is_string()) return std::string("invalid type in array: ") + type_name(item) + ", expected a string";
      return "";
    case ArgType::View: {
      if (!v.is_object()) return mismatch();
      auto id = v.find("id");
      if (id == v.end()) return "missing field `id`";
      if (!id->is_number_integer() || !integer_in(*id, 0, std::numeric_limits<std::uint32_t>::max()))
        return std::string("field `id`: invalid value ") + id->dump() + ", expected an unsigned 32-bit integer";
      auto name = v.find("name");
      if (name == v.end()) return "missing field `name`";
      if (!name->is_string()) return std::string("field `name`: invalid type: ") + type_name(*name) + ", expected a string";
      return "";
    }
  }
  return mismatch();
}

}  // namespace

const std::vector<CommandSpec>& command_table() {
  using enum ArgType;
  static const std::vector<CommandSpec> table = {
      {"get_token", {}},
      {"login", {}},
      {"logout", {}},
      {"register", {}},
      {"download_file", {{"url", Text}, {"fileName", Text}, {"id", Text}, {"anonymous", Boolean}}},
      {"open_downloads_directory", {}},
      {"load_revit_family",
       {{"url", Text}, {"fileName", Text}, {"types", OptionalTextList}, {"id", Text},
        {"instanceId", Uuid}, {"anonymous", Boolean}}},
      {"open_revit_file", {{"url", Text}, {"fileName", Text}, {"anonymous", Boolean}}},
      {"get_revit_instances", {}},
      {"launch_revit", {{"version", Int32}}},
      {"process_job", {{"id", Text}, {"instanceId", Uuid}, {"libraryId", Text}, {"jobId", Text}}},
      {"cancel_process_job", {{"id", Text}, {"instanceId", Uuid}, {"jobId", Text}}},
      {"open_external_url", {{"url", Text}}},
      {"show_app", {}},
      {"get_app_config", {}},
      {"get_downloads_directory", {}},
      {"set_downloads_directory", {{"path", Path}}},
      {"export_revit_project", {{"id", Text}, {"instanceId", Uuid}, {"view", View}, {"projectId", Text}}},
      {"get_project_file_path", {{"projectId", Text}}},
      {"set_project_file_path", {{"projectId", Text}, {"filePath", Text}}},
  };
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : command_table())
    if (spec.name == name) return &spec;
  return nullptr;
}

Result<json> extract_args(const CommandSpec& spec, const json& args) {
  json out = json::object();
  for (const auto& arg : spec.args) {
    const json* value = nullptr;
    if (args.is_object()) {
      auto it = args.find(arg.key);
      if (it != args.end()) value = &*it;
    }
    if (value == nullptr) {
      if (arg.type == ArgType::OptionalTextList) {
        out[std::string(arg.key)] = nullptr;
        continue;
      }
      return err("command " + std::string(spec.name) + " missing required key " + std::string(arg.key));
    }
    if (std::string reason = check(arg.type, *value); !reason.empty()) {
      return err("invalid args `" + std::string(arg.key) + "` for command `" + std::string(spec.name) +
                 "`: " + reason);
    }
    out[std::string(arg.key)] = *value;
  }
  return out;
}

}  // namespace vd::commands
