#pragma once
// Payload records of the host's events. Each serialises to a JSON object
// whose keys keep the declared order; an empty optional is written as null,
// never left out, so the page always finds every key.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vd::events {

// Stage of a command's progress. Written in kebab-case.
enum class ProgressStatus { success, in_progress, error };

// Stage of a project export. Written in CamelCase, unlike ProgressStatus.
enum class ExportRevitProjectStatus { in_progress, success, error };

std::string_view to_string(ProgressStatus status);            // "success", "in-progress", "error"
std::string_view to_string(ExportRevitProjectStatus status);  // "InProgress", "Success", "Error"

// {"instance_id", "active_document"}
struct RevitActiveDocumentChangedEvent {
  std::string instance_id;                     // UUID; written in lower case
  std::optional<std::string> active_document;  // null when the instance has none
};

// {"id", "status", "message_template"}
struct CommandProgressEvent {
  std::string id;  // the command id the page chose
  ProgressStatus status = ProgressStatus::in_progress;
  std::string message_template;  // translation key, e.g. "revit.loading_family"
};

// {"id", "status", "import_id", "error_message"}
struct ExportRevitProjectEvent {
  std::string id;  // the export's command id
  ExportRevitProjectStatus status = ExportRevitProjectStatus::in_progress;
  std::optional<std::string> import_id;      // set with success
  std::optional<std::string> error_message;  // set with error
};

// {"job_id", "file_id", "category", "revit_version", "current_count",
//  "total_count", "completed", "success", "error"}
struct FileParsedEvent {
  std::string job_id;
  std::string file_id;
  std::optional<std::string> category;
  std::optional<std::string> revit_version;
  std::uint64_t current_count = 0;  // files processed so far, this one included
  std::uint64_t total_count = 0;    // files counted so far
  bool completed = false;           // true on the event that ends the job
  bool success = false;
  std::optional<std::string> error;  // set when success is false
};

// Found by nlohmann's ADL lookup: `nlohmann::ordered_json j = record;`.
void to_json(nlohmann::ordered_json& j, const RevitActiveDocumentChangedEvent& e);
void to_json(nlohmann::ordered_json& j, const CommandProgressEvent& e);
void to_json(nlohmann::ordered_json& j, const ExportRevitProjectEvent& e);
void to_json(nlohmann::ordered_json& j, const FileParsedEvent& e);

}  // namespace vd::events
