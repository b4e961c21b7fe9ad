/*
 * Turns event payloads into JSON and hands them to the shell for the main window. The typed
 * functions pair a record with its event name and go through emit_event, which converts the record
 * and calls emit_json, the one place here that talks to the shell.
 */
#include "events/emit.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "config/windows.hpp"

namespace vd::events {

void emit_json(ShellApi& shell, std::string_view name, nlohmann::ordered_json payload) {
  shell.emit_to(kMainWindow, std::string(name), std::move(payload));
}

void emit_revit_active_document_changed(ShellApi& shell, const RevitActiveDocumentChangedEvent& event) {
  emit_event(shell, kRevitActiveDocumentChanged, event);
}

void emit_command_progress(ShellApi& shell, const CommandProgressEvent& event) {
  emit_event(shell, kCommandProgress, event);
}

void emit_export_revit_project(ShellApi& shell, const ExportRevitProjectEvent& event) {
  emit_event(shell, kExportRevitProject, event);
}

void emit_file_parsed(ShellApi& shell, const FileParsedEvent& event) { emit_event(shell, kFileParsed, event); }

void emit_revit_disconnected(ShellApi& shell, std::string_view instance_id) {
  std::string id(instance_id);
  // std::tolower is undefined for negative values other than EOF, hence the unsigned char
  // parameter.
  std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  emit_event(shell, kRevitDisconnected, id);
}

}  // namespace vd::events
