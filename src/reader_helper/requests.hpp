#pragma once
// What the program asks of the reader helper and what the helper answers,
// over frames (frames.hpp). A request names its kind, then its arguments:
//   {"pdf-preview", file, engine file}          -> {"ok", PNG} | {"error", text}
//   {"material-thumbnail", file, engine file}   -> {"ok", WebP} | {"none"}
//   {"project-file", file} / {"template-file", file}
//       -> {"ok", version?, preview?} | {"error", text}
// (an optional value is two strings: "1" and the value, or "0" and "").
// A reply's first string holds these values; each string after it is one
// error record the readers wrote while reading the file (its field names and
// texts), which the program writes to its own log.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reader_helper/frames.hpp"
#include "reader_helper/limits.hpp"

namespace vd::reader_helper {

inline constexpr std::string_view kPdfPreview = "pdf-preview";
inline constexpr std::string_view kMaterialThumbnail = "material-thumbnail";
inline constexpr std::string_view kProjectFile = "project-file";
inline constexpr std::string_view kTemplateFile = "template-file";

// A log record: its fields, names and texts, in order.
using LogRecord = std::vector<std::pair<std::string, std::string>>;

// At most this many records come with one reply.
inline constexpr std::size_t kMaxReplyLogs = 16;

struct Reply {
  Fields values;
  std::vector<LogRecord> logs;
};

Fields encode_reply(const Reply& reply);
// Nothing when the reply's layout is broken.
std::optional<Reply> decode_reply(const Fields& fields);

// An optional value as two strings, and back.
void put_optional(Fields& values, const std::optional<std::string>& value);
// The optional value at `at` (and `at + 1`); false when those strings are
// not one.
bool get_optional(const Fields& values, std::size_t at, std::optional<std::string>& value);

}  // namespace vd::reader_helper
