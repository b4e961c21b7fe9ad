/*
 * Packs a reply into a flat list of strings and unpacks it again. The first string holds the
 * encoded values, and each later one holds a log record flattened to name, text, name, text.
 * Decoding gives up on the whole reply at the first part that does not fit.
 */
#include "reader_helper/requests.hpp"

namespace vd::reader_helper {

Fields encode_reply(const Reply& reply) {
  Fields fields{encode_fields(reply.values)};
  for (const LogRecord& record : reply.logs) {
    Fields flat;
    for (const auto& [name, text] : record) {
      flat.push_back(name);
      flat.push_back(text);
    }
    fields.push_back(encode_fields(flat));
  }
  return fields;
}

std::optional<Reply> decode_reply(const Fields& fields) {
  // One string for the values and up to 16 records: 17 strings pass, 18 are refused before any is
  // decoded.
  if (fields.empty() || fields.size() > 1 + kMaxReplyLogs) return std::nullopt;
  Reply reply;
  auto values = decode_fields(fields[0], kMaxReplyFields);
  if (!values) return std::nullopt;
  reply.values = std::move(*values);
  for (std::size_t i = 1; i < fields.size(); ++i) {
    auto flat = decode_fields(fields[i], 2 * kMaxReplyFields);
    if (!flat || flat->size() % 2 != 0) return std::nullopt;
    LogRecord record;
    for (std::size_t j = 0; j < flat->size(); j += 2) record.emplace_back((*flat)[j], (*flat)[j + 1]);
    reply.logs.push_back(std::move(record));
  }
  return reply;
}

void put_optional(Fields& values, const std::optional<std::string>& value) {
  values.push_back(value ? "1" : "0");
  values.push_back(value ? *value : std::string());
}

bool get_optional(const Fields& values, std::size_t at, std::optional<std::string>& value) {
  if (at + 1 >= values.size()) return false;
  if (values[at] == "1") {
    value = values[at + 1];
    return true;
  }
  // A "0" followed by text is refused, and `value` then keeps what it held.
  if (values[at] == "0" && values[at + 1].empty()) {
    value.reset();
    return true;
  }
  return false;
}

}  // namespace vd::reader_helper
