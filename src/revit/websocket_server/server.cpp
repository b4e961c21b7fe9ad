#include "revit/websocket_server/server.hpp"

namespace vd {

void run_websocket_server(AppHandle) {}

}  // namespace vd
