#pragma once
// A JSON reader for formats that must reject what the ordinary DOM parser lets
// through: a key that occurs twice in one object (the DOM parser silently keeps
// the last one), at any depth or only where it matters, and a leading
// byte-order mark. Anything else
// that is not one complete JSON text (trailing bytes, invalid UTF-8, lone
// surrogate escapes, nesting deeper than kMaxJsonDepth) is rejected as well.
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string_view>

#include "utils/result.hpp"

namespace vd {

// Deepest nesting of arrays and objects any reader here accepts.
inline constexpr std::size_t kMaxJsonDepth = 256;

// The parsed document, or a short English description of the first problem
// (which never quotes the text itself: it may hold a secret).
Result<nlohmann::json> parse_strict_json(std::string_view text);

// Same, except that a key repeated in one object is refused only when it is
// one of `unique_keys` in the top-level object; any other repeat keeps its
// last value, as the DOM parser does. For formats that read a few keys and
// ignore the rest, where a repeat of an ignored key harms nothing.
Result<nlohmann::json> parse_json_with_unique_keys(std::string_view text,
                                                   std::initializer_list<std::string_view> unique_keys);

// The same for a list of records: a key repeated in one object is refused
// only when it is one of `unique_keys` in an object that is an element of
// the top-level array. (The text need not be an array; the caller checks.)
Result<nlohmann::json> parse_json_records_with_unique_keys(std::string_view text,
                                                           std::initializer_list<std::string_view> unique_keys);

// Any JSON that comes from outside (page messages, service answers, peer
// messages): one complete JSON text nested at most kMaxJsonDepth deep; a
// repeated key keeps its last value.
Result<nlohmann::json> parse_json(std::string_view text);

}  // namespace vd
