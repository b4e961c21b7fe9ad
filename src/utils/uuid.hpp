#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vd {

// A random version-4 UUID in lower-case hyphenated text.
std::string new_uuid_v4();

// True for a UUID in hyphenated text (any case), optionally in braces or as
// a "urn:uuid:" reference, and for the 32-digit simple form.
bool is_uuid(std::string_view text);

// Any spelling is_uuid accepts, as lower-case hyphenated text (the one form
// ids are compared in); nothing for text that is not a UUID.
//   canonical_uuid("{A0B1C2D3-...}") == "a0b1c2d3-..."
std::optional<std::string> canonical_uuid(std::string_view text);

}  // namespace vd
