#pragma once
// The argument record and the body of each command, named as the command.
// A body adapts the command's typed arguments to the feature that does the
// work and turns its result into the page's answer.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/command.hpp"

namespace vd::commands {

struct DownloadFileArgs {
  std::string url, file_name, id;
  bool anonymous = false;
};
struct LoadRevitFamilyArgs {
  std::string url, file_name;
  std::optional<std::vector<std::string>> types;
  std::string id, instance_id;
  bool anonymous = false;
};
struct OpenRevitFileArgs {
  std::string url, file_name;
  bool anonymous = false;
};
struct LaunchRevitArgs {
  std::int32_t version = 0;
};
struct ProcessJobArgs {
  std::string id, instance_id, library_id, job_id;
};
struct CancelProcessJobArgs {
  std::string id, instance_id, job_id;
};
struct OpenExternalUrlArgs {
  std::string url;
};
struct SetDownloadsDirectoryArgs {
  std::filesystem::path path;
};
struct ExportRevitProjectArgs {
  std::string id, instance_id;
  View view;
  std::string project_id;
};
struct GetProjectFilePathArgs {
  std::string project_id;
};
struct SetProjectFilePathArgs {
  std::string project_id, file_path;
};

Task get_token(CommandCall& call);
Task login(CommandCall& call);
Task logout(CommandCall& call);
Task register_user(CommandCall& call);  // the command "register"
Task download_file(CommandCall& call, const DownloadFileArgs& args);
Task open_downloads_directory(CommandCall& call);
Task load_revit_family(CommandCall& call, const LoadRevitFamilyArgs& args);
Task open_revit_file(CommandCall& call, const OpenRevitFileArgs& args);
Task get_revit_instances(CommandCall& call);
Task launch_revit(CommandCall& call, const LaunchRevitArgs& args);
Task process_job(CommandCall& call, const ProcessJobArgs& args);
Task cancel_process_job(CommandCall& call, const CancelProcessJobArgs& args);
Task open_external_url(CommandCall& call, const OpenExternalUrlArgs& args);
Task show_app(CommandCall& call);
Task get_app_config(CommandCall& call);
Task get_downloads_directory(CommandCall& call);
Task set_downloads_directory(CommandCall& call, const SetDownloadsDirectoryArgs& args);
Task export_revit_project(CommandCall& call, const ExportRevitProjectArgs& args);
Task get_project_file_path(CommandCall& call, const GetProjectFilePathArgs& args);
Task set_project_file_path(CommandCall& call, const SetProjectFilePathArgs& args);

}  // namespace vd::commands
