#pragma once
// What the program and the Revit add-in say to each other over the local
// WebSocket: one JSON object per text frame. Every message is one-way; an
// answer to a request arrives later as a message of another kind, carrying
// the request's id.
//
//   std::string frame = to_json(WebSocketRequest{request_id, kLoadRevitFamily, to_json(command)});
//   // {"id":"42","message_type_id":"f8966c51-...","payload":"{\"id\":\"42\",...}"}
//
//   auto envelope = read_websocket_response(text);          // the envelope alone
//   if (envelope && envelope->message_type_id == kCommandProgress)
//     auto progress = read_command_progress(envelope->payload);
//
// Writing: compact JSON, keys in the order of the fields below, every field
// written (an absent optional as null), non-ASCII as plain UTF-8. A payload
// travels inside its envelope as one JSON string holding the record's own
// compact JSON.
//
// Reading is strict, since the add-in is another program and its mistakes
// must not turn into wrong actions: keys in any order, unknown keys ignored,
// a known key given twice refused; required keys present and not null;
// optional keys missing or null both mean none; integers only as JSON
// integers in the field's range (no fraction, no exponent); enumerations
// spelled exactly; a record may also be a JSON array of its field values in
// the listed order. Error texts name the problem and where reading stopped,
// for example:
//   missing field `payload` at line 1 column 40
//   duplicate field `id` at line 1 column 14
//   unknown variant `Done`, expected one of `Received`, `RaisedEvent`, ... at line 1 column 26
//   invalid type: null, expected a string at line 1 column 52
//   invalid value: integer `-1`, expected u32 at line 1 column 19
//   EOF while parsing a value at line 1 column 0
// Lines and columns count from 1 within the text being read (for a payload,
// within the payload's own text).
#include "utils/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd::revit {

// Message kinds: the envelope's `message_type_id`, compared as exact text.
// To the add-in:
inline constexpr std::string_view kEnqueueRfaFiles = "7c49559a-4bb6-4a74-8da5-60df2351acce";
inline constexpr std::string_view kProcessRfas = "3696b7ff-26c1-4270-9d42-a4b6c7df9463";  // no payload
inline constexpr std::string_view kCancelProcessRfas = "7323e701-1156-4ce7-9f51-610afa2b5d08";
inline constexpr std::string_view kLoadRevitFamily = "f8966c51-5271-47eb-bf37-8eb66d48a26b";
inline constexpr std::string_view kExportRevitProject = "226f0ef8-fb47-4d70-95ab-7f4b8b49b05f";
// From the add-in:
inline constexpr std::string_view kCommandProgress = "bd071504-bc41-4ef0-a5eb-64c916503ceb";
inline constexpr std::string_view kExportProjectReport = "4c372e03-c33c-4e44-93f4-40e44576aac2";
inline constexpr std::string_view kDocumentState = "c46c5d83-e3ed-4f18-b538-546793c9fa15";
inline constexpr std::string_view kRfaParseResult = "7f954313-7209-40f4-b0c8-58c548375c61";

// --- Envelopes ---

// Program to add-in: {"id", "message_type_id", "payload"} (payload always
// written; null only for kProcessRfas).
struct WebSocketRequest {
  std::string id;
  std::string message_type_id;
  std::optional<std::string> payload;  // the record's compact JSON text
};

// Add-in to program. All three keys required; `payload` must be a string.
struct WebSocketResponse {
  std::string id;
  std::string message_type_id;
  std::string payload;
};

// --- Records the program writes ---

struct RfaFile {
  std::string file_id;
  std::string file_path;
  std::optional<std::string> type_catalog_file_id;
};

struct EnqueueRfaFilesCommand {
  std::string space_id;
  std::string job_id;
  std::vector<RfaFile> files;
};

struct CancelProcessRfasCommand {
  std::string job_id;
};

struct LoadRevitFamilyCommand {
  std::string id;  // the envelope's id again
  std::string file_path;
  // null asks for the whole family; an empty list is kept apart from null.
  std::optional<std::vector<std::string>> types;
};

struct View {
  std::int64_t id = 0;
  std::string name;
};

struct ExportRevitProjectCommand {
  std::string project_id;
  View view;
};

// --- Records the program reads ---

enum class CommandProgress {
  Received,
  RaisedEvent,
  ProcessingEvent,
  Succeeded,
  Failed,
  FailedNoDocument,
  FailedLoadFamily,
  FailedRaiseEvent,
};

struct CommandProgressPayload {
  CommandProgress command_progress = CommandProgress::Received;
};

struct DocumentStateView {
  std::int64_t id = 0;
  std::string name;
};

struct DocumentStatePayload {
  std::optional<std::string> active_document;
  std::vector<DocumentStateView> views;  // missing or null: empty
};

enum class ExportProjectStatus { InProgress, Error, Success };

struct ExportProjectPayload {
  std::string project_id;
  ExportProjectStatus status = ExportProjectStatus::InProgress;
  std::optional<std::string> json_file_path;
  std::optional<std::string> project_file_name;
  std::optional<std::string> project_file_path;
  std::optional<std::string> view;
  std::optional<std::string> error_message;
};

// Also written (the library client passes the family on as JSON text).
struct ExportedView {
  std::string file_path;
};

struct Parameter {
  std::string name;
  std::optional<std::string> value;
};

struct ParameterGroup {
  std::string name;
  std::vector<Parameter> parameters;
};

struct FamilyTypeInfo {
  std::string name;
  std::vector<ParameterGroup> parameter_groups;
};

struct FamilyInfo {
  std::string category;
  std::string revit_version;
  std::optional<std::string> preview_filepath;
  std::vector<ExportedView> images;
  std::vector<FamilyTypeInfo> types;
  std::vector<ParameterGroup> parameter_groups;
};

struct ParseRfaError {
  std::string exception_type;
  std::string message;
};

struct RfaParsePayload {
  std::string space_id;
  std::string job_id;
  std::string file_id;
  std::optional<std::string> type_catalog_file_id;
  std::uint32_t current_count = 0;
  std::uint32_t total_count = 0;
  bool completed = false;
  bool success = false;
  std::optional<FamilyInfo> family_info;
  std::optional<ParseRfaError> error;
};

// Spelling of an enumeration value on the wire ("Succeeded", "InProgress").
std::string_view to_string(CommandProgress value);
std::string_view to_string(ExportProjectStatus value);

// --- Reading ---

Result<WebSocketResponse> read_websocket_response(std::string_view text);
Result<CommandProgressPayload> read_command_progress(std::string_view text);
Result<DocumentStatePayload> read_document_state(std::string_view text);
Result<ExportProjectPayload> read_export_project(std::string_view text);
Result<RfaParsePayload> read_rfa_parse(std::string_view text);

// --- Writing ---

std::string to_json(const WebSocketRequest& request);
std::string to_json(const EnqueueRfaFilesCommand& command);
std::string to_json(const CancelProcessRfasCommand& command);
std::string to_json(const LoadRevitFamilyCommand& command);
std::string to_json(const ExportRevitProjectCommand& command);
std::string to_json(const FamilyInfo& family);

}  // namespace vd::revit
