#pragma once
// What happens to each data message an add-in sends: turned into text, read
// as an envelope, and handed to the handler registered for its kind
// (message_handlers.hpp). The link handles two kinds itself: progress
// reports become "command-progress" events, document states update the
// registry and the page. Other features register theirs at start-up.
//
//   manage_link_states(app);                                // main, at start-up
//   auto handled = co_await handle_revit_message(message, app, instance_id);
//   if (!handled) ...  // one error text; the connection logs it and goes on
//
// Standard output: "Received message: " + payload for every envelope read
// and taken, "Command progress: " + payload for every progress report relayed
// (a payload past console::kExcerptBytes as its excerpt, as in the failure
// texts). A kind no feature registered fails with "Unknown command type".
//
// A progress report is relayed only for a request still open on the
// connection it came from (open_requests.hpp); any other fails with
// kNoOpenRequest, which is all that is written of it.
//
// A document state is handled whole or not at all: one that cannot be read
// or passes the limits below changes nothing and emits nothing.
#include "app/app.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace vd::revit {

inline constexpr const char* kNoOpenRequest = "Progress report for no open request of this connection";

// What the registry keeps of an instance's document state is kept until the
// next one and copied into every "revit-document-state" event (the list of
// every instance), so any local process that connects could make the program
// hold many times what it sends. A state past one of these limits is dropped
// whole with kDocumentStateTooLarge and the instance keeps its last state:
// a shortened list of views would pass for the model's own, and no add-in
// of a real model comes near them.
//
// The state's text (the envelope's payload). A large project's few thousand
// views take some hundred KiB; this is room for several times that.
inline constexpr std::size_t kMaxDocumentStateBytes = 2 * 1024 * 1024;
// Views of one document: plans, sections, sheets, schedules and the rest of
// a large project number a few thousand.
inline constexpr std::size_t kMaxDocumentViews = 20'000;
// Bytes of one view's name or of the document's name: Revit's names are a
// line of text (a file name, a sheet's number and title), here with room for
// any script.
inline constexpr std::size_t kMaxDocumentNameBytes = 1024;
inline constexpr const char* kDocumentStateTooLarge = "Document state too large";

// One data message as the connection received it. Control frames (ping,
// pong, close) never become one: they belong to the WebSocket connection.
struct AddinMessage {
  enum class Kind { text, binary };
  Kind kind = Kind::text;
  std::string data;
};

// The add-in link's states: the connected instances, the open requests and
// the handler table, holding the link's own handlers. Before any feature
// registers its own.
void manage_link_states(App& app);

boost::asio::awaitable<Result<void>> handle_revit_message(const AddinMessage& message, App& app,
                                                          const std::string& instance_id);

}  // namespace vd::revit
