#include "commands/command_table.hpp"

#include "commands/bodies.hpp"

#include <cstdint>
#include <limits>

#include "utils/uuid.hpp"

namespace vd::commands {
namespace {

using nlohmann::json;

const char* type_name(const json& v) {
  switch (v.type()) {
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

const char* expected_name(ArgType t) {
  switch (t) {
    case ArgType::Text:
      return "a string";
    case ArgType::Boolean:
      return "a boolean";
    case ArgType::Int32:
      return "a 32-bit signed integer";
    case ArgType::Uuid:
      return "a UUID string";
    case ArgType::OptionalTextList:
      return "an array of strings";
    case ArgType::Path:
      return "a path string";
    case ArgType::View:
      return "a view object {id, name}";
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
  auto mismatch = [&] { return std::string("invalid type: ") + type_name(v) + ", expected " + expected_name(type); };
  switch (type) {
    case ArgType::Text:
    case ArgType::Path:
      return v.is_string() ? "" : mismatch();
    case ArgType::Boolean:
      return v.is_boolean() ? "" : mismatch();
    case ArgType::Int32:
      if (!v.is_number_integer()) return mismatch();
      return integer_in(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())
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
      if (!name->is_string())
        return std::string("field `name`: invalid type: ") + type_name(*name) + ", expected a string";
      return "";
    }
  }
  return mismatch();
}

}  // namespace

const std::vector<CommandSpec>& command_table() {
  using enum ArgType;
  // One entry per command; the bodies are in bodies.cpp under the command's
  // own name.
  static const std::vector<CommandSpec> table = {
      command("get_token", get_token),
      command("login", login),
      command("logout", logout),
      command("register", register_user),
      command<DownloadFileArgs>("download_file",
                                {field("url", &DownloadFileArgs::url), field("fileName", &DownloadFileArgs::file_name),
                                 field("id", &DownloadFileArgs::id), field("anonymous", &DownloadFileArgs::anonymous)},
                                download_file),
      command("open_downloads_directory", open_downloads_directory),
      command<LoadRevitFamilyArgs>(
          "load_revit_family",
          {field("url", &LoadRevitFamilyArgs::url), field("fileName", &LoadRevitFamilyArgs::file_name),
           field("types", &LoadRevitFamilyArgs::types), field("id", &LoadRevitFamilyArgs::id),
           field("instanceId", &LoadRevitFamilyArgs::instance_id, Uuid),
           field("anonymous", &LoadRevitFamilyArgs::anonymous)},
          load_revit_family),
      command<OpenRevitFileArgs>(
          "open_revit_file",
          {field("url", &OpenRevitFileArgs::url), field("fileName", &OpenRevitFileArgs::file_name),
           field("anonymous", &OpenRevitFileArgs::anonymous)},
          open_revit_file),
      command("get_revit_instances", get_revit_instances),
      command<LaunchRevitArgs>("launch_revit", {field("version", &LaunchRevitArgs::version)}, launch_revit),
      command<ProcessJobArgs>(
          "process_job",
          {field("id", &ProcessJobArgs::id), field("instanceId", &ProcessJobArgs::instance_id, Uuid),
           field("libraryId", &ProcessJobArgs::library_id), field("jobId", &ProcessJobArgs::job_id)},
          process_job),
      command<CancelProcessJobArgs>(
          "cancel_process_job",
          {field("id", &CancelProcessJobArgs::id), field("instanceId", &CancelProcessJobArgs::instance_id, Uuid),
           field("jobId", &CancelProcessJobArgs::job_id)},
          cancel_process_job),
      command<OpenExternalUrlArgs>("open_external_url", {field("url", &OpenExternalUrlArgs::url)}, open_external_url),
      command("show_app", show_app),
      command("get_app_config", get_app_config),
      command("get_downloads_directory", get_downloads_directory),
      command<SetDownloadsDirectoryArgs>("set_downloads_directory", {field("path", &SetDownloadsDirectoryArgs::path)},
                                         set_downloads_directory),
      command<ExportRevitProjectArgs>(
          "export_revit_project",
          {field("id", &ExportRevitProjectArgs::id), field("instanceId", &ExportRevitProjectArgs::instance_id, Uuid),
           field("view", &ExportRevitProjectArgs::view), field("projectId", &ExportRevitProjectArgs::project_id)},
          export_revit_project),
      command<GetProjectFilePathArgs>("get_project_file_path",
                                      {field("projectId", &GetProjectFilePathArgs::project_id)}, get_project_file_path),
      command<SetProjectFilePathArgs>("set_project_file_path",
                                      {field("projectId", &SetProjectFilePathArgs::project_id),
                                       field("filePath", &SetProjectFilePathArgs::file_path)},
                                      set_project_file_path),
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
      return err("invalid args `" + std::string(arg.key) + "` for command `" + std::string(spec.name) + "`: " + reason);
    }
    out[std::string(arg.key)] = *value;
  }
  return out;
}

}  // namespace vd::commands
