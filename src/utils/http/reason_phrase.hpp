#pragma once
#include <string_view>

namespace vd::http {

// The standard reason phrase of an HTTP status ("Not Found"), or "" for a
// status without one.
std::string_view reason_phrase(long status);

}  // namespace vd::http
