#pragma once
#include "app/app.hpp"

namespace vd {

// Entry of the thread that serves Revit add-ins. Until the add-in link is
// built it returns at once and binds nothing.
void run_websocket_server(AppHandle app);

}  // namespace vd
