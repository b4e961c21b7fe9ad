#pragma once
#include "app/app.hpp"

namespace vd {

// Registers every feature's state on the application object and fills the
// add-in link's handler table: the token states (auth/), the connected
// add-ins with the link's own handlers and the export report's (revit/),
// the job records and cancellations with the families' parse results
// (jobs/). Once, right after the application object is made, before any
// task, window or server.
void manage_feature_states(App& app);

}  // namespace vd
