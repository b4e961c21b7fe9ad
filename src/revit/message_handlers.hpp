#pragma once
// The table through which the add-in link hands each add-in message to the
// feature that handles its kind (the envelope's `message_type_id`, compared
// as exact text). The link knows no feature: `main` fills the table at
// start-up, before the server runs, and it is only read afterwards.
//
//   auto& handlers = app.state<revit::AddinMessageHandlers>();
//   handlers.add(kRfaParseResult, handle_family_result);        // jobs/
//
// A handler runs inside its connection's task, one message at a time per
// connection, and returns its failure as one text, which the connection
// logs ("Failed to process message: " + the text) before it reads on.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "addin_messages/protocol.hpp"
#include "app/app.hpp"
#include "utils/result.hpp"

namespace vd::revit {

// A function or a lambda without captures: the awaitable it returns must not
// depend on the handler object. `envelope` lives until the awaitable is done.
using HandleAddinMessage = boost::asio::awaitable<Result<void>> (*)(App& app, const std::string& instance_id,
                                                                    const WebSocketResponse& envelope);

struct AddinMessageHandler {
  HandleAddinMessage handle = nullptr;
  // The dispatch writes "Received message: " + payload before every other
  // handler; one that writes more lines writes that one itself, with them, so
  // the lines of one message go out in one write.
  bool writes_received_line = false;
};

class AddinMessageHandlers {
 public:
  // Registers the handler of `message_type_id`. A kind registered twice is a
  // wiring fault of the program: std::logic_error.
  void add(std::string_view message_type_id, HandleAddinMessage handle, bool writes_received_line = false);
  // Null when no feature handles the kind.
  const AddinMessageHandler* find(std::string_view message_type_id) const;

 private:
  std::map<std::string, AddinMessageHandler, std::less<>> handlers_;
};

}  // namespace vd::revit
