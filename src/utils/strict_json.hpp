#pragma once
// A JSON reader for formats that must reject what the ordinary DOM parser lets
// through: a key that occurs twice in one object (the DOM parser silently keeps
// the last one), at any depth, and a leading byte-order mark. Anything else
// that is not one complete JSON text (trailing bytes, invalid UTF-8, lone
// surrogate escapes) is rejected as well.
#include <nlohmann/json.hpp>
#include <string_view>

#include "utils/result.hpp"

namespace vd {

// The parsed document, or a short English description of the first problem.
Result<nlohmann::json> parse_strict_json(std::string_view text);

}  // namespace vd
