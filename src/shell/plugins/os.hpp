#pragma once
#include <string>

namespace vd::shell {

// Locale in BCP 47 form from the process's language settings ("en-US").
std::string system_locale();
// The distribution's version id ("12"), or "".
std::string os_version();

}  // namespace vd::shell
