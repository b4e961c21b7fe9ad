#pragma once
// What happens to each message an add-in sends: turned into text, read as an
// envelope, handled by its kind. Progress reports become "command-progress"
// events, document states update the registry and the page, family parse
// results and export reports go on to the work that waits for them.
//
//   auto handled = co_await handle_revit_message(message, app, instance_id);
//   if (!handled) ...  // one error text; the connection logs it and goes on
//
// Standard output: "Received message: " + payload for every envelope read,
// "Command progress: " + payload for every progress report.
#include "app/app.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

namespace vd::revit {

// One data message as the connection received it. Control frames (ping,
// pong, close) never become one: they belong to the WebSocket connection.
struct AddinMessage {
  enum class Kind { text, binary };
  Kind kind = Kind::text;
  std::string data;
};

boost::asio::awaitable<Result<void>> handle_revit_message(const AddinMessage& message, App& app,
                                                          const std::string& instance_id);

}  // namespace vd::revit
