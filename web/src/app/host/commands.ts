/**
 * The program's own commands, in the order of the native command table. The
 * desktop side's tests read this file and compare the list with that table,
 * so keep exactly one name per line, written `  'name',`.
 */
export const HOST_COMMANDS = [
  'get_token',
  'login',
  'logout',
  'register',
  'download_file',
  'open_downloads_directory',
  'load_revit_family',
  'open_revit_file',
  'get_revit_instances',
  'launch_revit',
  'process_job',
  'cancel_process_job',
  'open_external_url',
  'show_app',
  'get_app_config',
  'get_downloads_directory',
  'set_downloads_directory',
  'export_revit_project',
  'get_project_file_path',
  'set_project_file_path',
] as const;

export type HostCommand = (typeof HOST_COMMANDS)[number];
