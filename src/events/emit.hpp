#pragma once
// Sending the host's events to the window "main". Emitting never waits for
// the page, and events emitted from one task arrive in emission order (the
// shell delivers them through its FIFO main-thread queue); if "main" does
// not exist the event reaches nobody.
//
//   emit_command_progress(shell, {.id = id, .status = ProgressStatus::in_progress,
//                                 .message_template = "revit.loading_family"});
//   emit_event(shell, kRevitConnected, connected_payload);  // any JSON-convertible value
#include <string_view>

#include <nlohmann/json.hpp>

#include "events/names.hpp"
#include "events/records.hpp"
#include "shell/shell_api.hpp"

namespace vd::events {

// Emits `payload` as the event `name`. Taken by value: a list of every
// instance can be large, and a temporary is moved rather than copied.
void emit_json(ShellApi& shell, std::string_view name, nlohmann::ordered_json payload);

// Emits any value nlohmann::ordered_json can be built from: the records of
// records.hpp, other modules' payload records, strings, arrays.
template <typename Payload>
void emit_event(ShellApi& shell, std::string_view name, const Payload& payload) {
  emit_json(shell, name, nlohmann::ordered_json(payload));
}

void emit_revit_active_document_changed(ShellApi& shell, const RevitActiveDocumentChangedEvent& event);
void emit_command_progress(ShellApi& shell, const CommandProgressEvent& event);
void emit_export_revit_project(ShellApi& shell, const ExportRevitProjectEvent& event);
void emit_file_parsed(ShellApi& shell, const FileParsedEvent& event);
// The payload is the instance id alone, as a JSON string in lower case.
void emit_revit_disconnected(ShellApi& shell, std::string_view instance_id);

}  // namespace vd::events
