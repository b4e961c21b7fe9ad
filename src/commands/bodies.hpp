#pragma once
// The body of each command, named as the command. A body adapts the
// feature's request record (the command's arguments) to the feature that
// does the work and turns its result into the page's answer.
#include "commands/command.hpp"

#include "app_settings/app_settings.hpp"
#include "download/download.hpp"
#include "jobs/upload_job.hpp"
#include "project_file_paths/project_file_paths.hpp"
#include "revit/export.hpp"
#include "revit/requests.hpp"
#include "revit/revit_commands.hpp"
#include "window/windows.hpp"

namespace vd::commands {

Task get_token(CommandCall& call);
Task login(CommandCall& call);
Task logout(CommandCall& call);
Task register_user(CommandCall& call);  // the command "register"
Task download_file(CommandCall& call, const DownloadFileRequest& request);
Task open_downloads_directory(CommandCall& call);
Task load_revit_family(CommandCall& call, const revit::LoadFamilyRequest& request);
Task open_revit_file(CommandCall& call, const revit::OpenRevitFileRequest& request);
Task get_revit_instances(CommandCall& call);
Task launch_revit(CommandCall& call, const revit::LaunchRevitRequest& request);
Task process_job(CommandCall& call, const jobs::ProcessJobRequest& request);
Task cancel_process_job(CommandCall& call, const jobs::CancelJobRequest& request);
Task open_external_url(CommandCall& call, const OpenExternalUrlRequest& request);
Task show_app(CommandCall& call);
Task get_app_config(CommandCall& call);
Task get_downloads_directory(CommandCall& call);
Task set_downloads_directory(CommandCall& call, const SetDownloadsDirectoryRequest& request);
Task export_revit_project(CommandCall& call, const revit::ExportRevitProjectRequest& request);
Task get_project_file_path(CommandCall& call, const GetProjectFilePathRequest& request);
Task set_project_file_path(CommandCall& call, const SetProjectFilePathRequest& request);

}  // namespace vd::commands
