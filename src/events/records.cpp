/*
 * Converts the event records into the JSON objects the page receives. nlohmann picks the to_json
 * overload for a record; that overload fills the object, using text_or_null for optional texts and
 * to_string for states.
 */
#include "events/records.hpp"

#include <algorithm>
#include <cctype>

namespace vd::events {
namespace {

nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  // Both arms name ordered_json, so an empty optional becomes a JSON null. An optional that holds
  // "" stays an empty string.
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// UUIDs go out in lower case whatever case the add-in reported them in.
std::string lower_uuid(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::string_view to_string(ProgressStatus status) {
  switch (status) {
    case ProgressStatus::success:
      return "success";
    case ProgressStatus::in_progress:
      return "in-progress";
    case ProgressStatus::error:
      return "error";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast; it is then
  // reported as an error.
  return "error";
}

std::string_view to_string(ExportRevitProjectStatus status) {
  switch (status) {
    case ExportRevitProjectStatus::in_progress:
      return "InProgress";
    case ExportRevitProjectStatus::success:
      return "Success";
    case ExportRevitProjectStatus::error:
      return "Error";
  }
  return "Error";
}

// Each object is built key by key: ordered_json keeps insertion order.
void to_json(nlohmann::ordered_json& j, const RevitActiveDocumentChangedEvent& e) {
  // Assigning a fresh object drops whatever j held before, so the keys set below are its only
  // ones.
  j = nlohmann::ordered_json::object();
  j["instance_id"] = lower_uuid(e.instance_id);
  j["active_document"] = text_or_null(e.active_document);
}

void to_json(nlohmann::ordered_json& j, const CommandProgressEvent& e) {
  j = nlohmann::ordered_json::object();
  j["id"] = e.id;
  j["status"] = to_string(e.status);
  j["message_template"] = e.message_template;
}

void to_json(nlohmann::ordered_json& j, const ExportRevitProjectEvent& e) {
  j = nlohmann::ordered_json::object();
  j["id"] = e.id;
  j["status"] = to_string(e.status);
  // Neither optional is checked against status: whoever fills the record must keep import_id and
  // error_message in line with it.
  j["import_id"] = text_or_null(e.import_id);
  j["error_message"] = text_or_null(e.error_message);
}

void to_json(nlohmann::ordered_json& j, const FileParsedEvent& e) {
  j = nlohmann::ordered_json::object();
  j["job_id"] = e.job_id;
  j["file_id"] = e.file_id;
  j["category"] = text_or_null(e.category);
  j["revit_version"] = text_or_null(e.revit_version);
  j["current_count"] = e.current_count;
  j["total_count"] = e.total_count;
  j["completed"] = e.completed;
  j["success"] = e.success;
  j["error"] = text_or_null(e.error);
}

}  // namespace vd::events
