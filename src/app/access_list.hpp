#pragma once
// Which shell facilities ("plugin:<namespace>|<command>") the program's
// windows may call, with the scopes that restrict some of them. Part of the
// fixed block the program carries; the shell checks every page call against
// it.
#include "shell/permissions.hpp"

namespace vd {

shell::AccessList program_access_list();

}  // namespace vd
