#pragma once
#include <string>
#include <string_view>

namespace vd::http {

// The standard reason phrase of an HTTP status ("Not Found"), or "" for a
// status without one.
std::string_view reason_phrase(long status);

// "<code> <reason phrase>", e.g. "404 Not Found"; "<code> <unknown status
// code>" for a code without a standard phrase.
std::string status_text(long status);

}  // namespace vd::http
