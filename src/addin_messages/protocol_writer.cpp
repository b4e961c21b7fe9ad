// The writers of protocol.hpp: compact JSON, keys in the order of the
// fields, every field written.
#include "addin_messages/protocol.hpp"
#include "utils/text/utf8.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd::revit {

std::string_view to_string(CommandProgress value) {
  switch (value) {
    case CommandProgress::Received:
      return "Received";
    case CommandProgress::RaisedEvent:
      return "RaisedEvent";
    case CommandProgress::ProcessingEvent:
      return "ProcessingEvent";
    case CommandProgress::Succeeded:
      return "Succeeded";
    case CommandProgress::Failed:
      return "Failed";
    case CommandProgress::FailedNoDocument:
      return "FailedNoDocument";
    case CommandProgress::FailedLoadFamily:
      return "FailedLoadFamily";
    case CommandProgress::FailedRaiseEvent:
      return "FailedRaiseEvent";
  }
  return {};
}

std::string_view to_string(ExportProjectStatus value) {
  switch (value) {
    case ExportProjectStatus::InProgress:
      return "InProgress";
    case ExportProjectStatus::Error:
      return "Error";
    case ExportProjectStatus::Success:
      return "Success";
  }
  return {};
}

namespace {

// A JSON string: quotation mark, reverse solidus and control characters
// escaped, everything else as it is. The add-in's reader needs UTF-8, and
// some fields are local paths, which on Linux are bytes: ill-formed
// sequences go out as U+FFFD rather than as an unreadable message.
void put(std::string& out, std::string_view s) {
  if (!text::is_utf8(s)) {
    const std::string repaired = text::to_utf8_lossy(s);
    return put(out, std::string_view(repaired));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t plain = 0;  // start of the run not yet copied
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(s.substr(plain));
  out.push_back('"');
}

void put(std::string& out, const std::string& s) { put(out, std::string_view(s)); }

void put(std::string& out, std::uint32_t n) { out += std::to_string(n); }

// The records, for the lists and optionals below.
void put(std::string& out, const RfaFile& file);
void put(std::string& out, const ExportedView& view);
void put(std::string& out, const Parameter& parameter);
void put(std::string& out, const ParameterGroup& group);
void put(std::string& out, const FamilyTypeInfo& type);

template <typename T>
void put(std::string& out, const std::vector<T>& items);

template <typename T>
void put(std::string& out, const std::optional<T>& value) {
  if (value) {
    put(out, *value);
  } else {
    out += "null";
  }
}

template <typename T>
void put(std::string& out, const std::vector<T>& items) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(',');
    put(out, items[i]);
  }
  out.push_back(']');
}

void put(std::string& out, const RfaFile& file) {
  out += R"({"file_id":)";
  put(out, file.file_id);
  out += R"(,"file_path":)";
  put(out, file.file_path);
  out += R"(,"type_catalog_file_id":)";
  put(out, file.type_catalog_file_id);
  out.push_back('}');
}

void put(std::string& out, const View& view) {
  out += R"({"id":)";
  put(out, view.id);
  out += R"(,"name":)";
  put(out, view.name);
  out.push_back('}');
}

void put(std::string& out, const ExportedView& view) {
  out += R"({"file_path":)";
  put(out, view.file_path);
  out.push_back('}');
}

void put(std::string& out, const Parameter& parameter) {
  out += R"({"name":)";
  put(out, parameter.name);
  out += R"(,"value":)";
  put(out, parameter.value);
  out.push_back('}');
}

void put(std::string& out, const ParameterGroup& group) {
  out += R"({"name":)";
  put(out, group.name);
  out += R"(,"parameters":)";
  put(out, group.parameters);
  out.push_back('}');
}

void put(std::string& out, const FamilyTypeInfo& type) {
  out += R"({"name":)";
  put(out, type.name);
  out += R"(,"parameter_groups":)";
  put(out, type.parameter_groups);
  out.push_back('}');
}

}  // namespace

std::string to_json(const WebSocketRequest& request) {
  std::string out = R"({"id":)";
  put(out, request.id);
  out += R"(,"message_type_id":)";
  put(out, request.message_type_id);
  out += R"(,"payload":)";
  put(out, request.payload);
  out.push_back('}');
  return out;
}

std::string to_json(const EnqueueRfaFilesCommand& command) {
  std::string out = R"({"space_id":)";
  put(out, command.space_id);
  out += R"(,"job_id":)";
  put(out, command.job_id);
  out += R"(,"files":)";
  put(out, command.files);
  out.push_back('}');
  return out;
}

std::string to_json(const CancelProcessRfasCommand& command) {
  std::string out = R"({"job_id":)";
  put(out, command.job_id);
  out.push_back('}');
  return out;
}

std::string to_json(const LoadRevitFamilyCommand& command) {
  std::string out = R"({"id":)";
  put(out, command.id);
  out += R"(,"file_path":)";
  put(out, command.file_path);
  out += R"(,"types":)";
  put(out, command.types);
  out.push_back('}');
  return out;
}

std::string to_json(const ExportRevitProjectCommand& command) {
  std::string out = R"({"project_id":)";
  put(out, command.project_id);
  out += R"(,"view":)";
  put(out, command.view);
  out.push_back('}');
  return out;
}

std::string to_json(const FamilyInfo& family) {
  std::string out = R"({"category":)";
  put(out, family.category);
  out += R"(,"revit_version":)";
  put(out, family.revit_version);
  out += R"(,"preview_filepath":)";
  put(out, family.preview_filepath);
  out += R"(,"images":)";
  put(out, family.images);
  out += R"(,"types":)";
  put(out, family.types);
  out += R"(,"parameter_groups":)";
  put(out, family.parameter_groups);
  out.push_back('}');
  return out;
}

}  // namespace vd::revit
