/*
 * Builds the fixed list of commands and looks entries up by name. The list is a function-local
 * static, created on the first call and never changed or destroyed before program exit, so a
 * pointer to an entry can be kept by a running command. A caller first finds the entry with
 * find_command, then passes it to extract_args, whose std::any result is meant for the same
 * entry's body.
 */
#include "commands/command_table.hpp"

#include "commands/bodies.hpp"

namespace vd::commands {

const std::vector<CommandSpec>& command_table() {
  // The bodies are in bodies.cpp under the command's own name; their
  // records, in the features' headers, are the arguments.
  static const std::vector<CommandSpec> table = {
      command("get_token", get_token),
      command("login", login),
      command("logout", logout),
      command("register", register_user),
      command("download_file", download_file),
      command("open_downloads_directory", open_downloads_directory),
      command("load_revit_family", load_revit_family),
      command("open_revit_file", open_revit_file),
      command("get_revit_instances", get_revit_instances),
      command("launch_revit", launch_revit),
      command("process_job", process_job),
      command("cancel_process_job", cancel_process_job),
      command("open_external_url", open_external_url),
      command("show_app", show_app),
      command("get_app_config", get_app_config),
      command("get_downloads_directory", get_downloads_directory),
      command("set_downloads_directory", set_downloads_directory),
      command("export_revit_project", export_revit_project),
      command("get_project_file_path", get_project_file_path),
      command("set_project_file_path", set_project_file_path),
  };
  return table;
}

// Linear scan that hands out the address of the table's own entry, so the caller must not free it.
// An unknown or empty name gives null.
const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : command_table())
    if (spec.name == name) return &spec;
  return nullptr;
}

Result<std::any> extract_args(const CommandSpec& spec, const nlohmann::json& args) { return spec.read(args); }

}  // namespace vd::commands
