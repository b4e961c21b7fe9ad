// The writers of protocol.hpp: compact JSON, keys in the order of each
// record's description, every field written.
#include "addin_messages/described.hpp"
#include "addin_messages/protocol.hpp"
#include "utils/text/utf8.hpp"

#include <boost/describe/enum_to_string.hpp>
#include <boost/mp11/algorithm.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vd::revit {

// The described spellings; every value of these enumerations is described.
std::string_view to_string(CommandProgress value) { return boost::describe::enum_to_string(value, ""); }
std::string_view to_string(ExportProjectStatus value) { return boost::describe::enum_to_string(value, ""); }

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

// Every value of a written record: strings, integers, optionals (null when
// empty), lists, and records as objects with their described keys in order.
template <typename T>
void put(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    put(out, std::string_view(value));
  } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    out += std::to_string(value);
  } else if constexpr (addin_messages::IsOptional<T>::value) {
    if (value) {
      put(out, *value);
    } else {
      out += "null";
    }
  } else if constexpr (addin_messages::IsVector<T>::value) {
    out.push_back('[');
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out.push_back(',');
      put(out, value[i]);
    }
    out.push_back(']');
  } else {
    // Keys are member names: plain ASCII, written as they are.
    bool first = true;
    boost::mp11::mp_for_each<addin_messages::Members<T>>([&](auto d) {
      out += first ? "{\"" : ",\"";
      first = false;
      out += d.name;
      out += "\":";
      put(out, value.*d.pointer);
    });
    out.push_back('}');
  }
}

template <typename T>
std::string record_json(const T& record) {
  std::string out;
  put(out, record);
  return out;
}

}  // namespace

std::string to_json(const WebSocketRequest& request) { return record_json(request); }
std::string to_json(const EnqueueRfaFilesCommand& command) { return record_json(command); }
std::string to_json(const CancelProcessRfasCommand& command) { return record_json(command); }
std::string to_json(const LoadRevitFamilyCommand& command) { return record_json(command); }
std::string to_json(const ExportRevitProjectCommand& command) { return record_json(command); }
std::string to_json(const FamilyInfo& family) { return record_json(family); }

}  // namespace vd::revit
