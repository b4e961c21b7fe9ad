#include "revit/dispatch.hpp"

#include "addin_messages/protocol.hpp"
#include "events/emit.hpp"
#include "revit/instances.hpp"
#include "revit/message_handlers.hpp"
#include "revit/open_requests.hpp"
#include "revit/registry.hpp"
#include "utils/async_mutex.hpp"
#include "utils/console.hpp"
#include "utils/text/utf8.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <optional>

namespace vd::revit {

namespace asio = boost::asio;

namespace {

struct ProgressRow {
  events::ProgressStatus status;
  const char* key;
};

ProgressRow progress_row(CommandProgress value) {
  using events::ProgressStatus;
  switch (value) {
    case CommandProgress::Received:
      return {ProgressStatus::in_progress, "received"};
    case CommandProgress::RaisedEvent:
      return {ProgressStatus::in_progress, "raised_event"};
    case CommandProgress::ProcessingEvent:
      return {ProgressStatus::in_progress, "processing_event"};
    case CommandProgress::Succeeded:
      return {ProgressStatus::success, "success"};
    case CommandProgress::Failed:
      return {ProgressStatus::error, "failed"};
    case CommandProgress::FailedNoDocument:
      return {ProgressStatus::error, "failed.no_document"};
    case CommandProgress::FailedLoadFamily:
      return {ProgressStatus::error, "failed.load_family"};
    case CommandProgress::FailedRaiseEvent:
      return {ProgressStatus::error, "failed.raise_event"};
  }
  return {ProgressStatus::error, "failed"};
}

// The message as text; a binary message's bytes must be UTF-8.
// Viewed, not copied: a message may be megabytes long.
Result<std::string_view> message_text(const AddinMessage& message) {
  if (message.kind == AddinMessage::Kind::text) return std::string_view(message.data);
  if (!text::is_utf8(message.data)) return err("invalid utf-8 sequence");
  return std::string_view(message.data);
}

// One document state is read and built into the registry at a time. A
// state's tree, views and page entry are several times its text; add-ins
// that all send one at once would otherwise each hold theirs while they
// wait for the registry, and a flood of them would cost the sum. Add-ins
// send a state when their document changes, so a turn is rarely waited for.
struct DocumentStateTurn {
  AsyncMutex mutex;
};

// What of a read state passes the registry's limits, or nothing.
std::optional<std::string> over_limits(const DocumentStatePayload& state) {
  if (state.views.size() > kMaxDocumentViews) return std::to_string(state.views.size()) + " views";
  if (state.active_document && state.active_document->size() > kMaxDocumentNameBytes)
    return "a document name of " + std::to_string(state.active_document->size()) + " bytes";
  for (const auto& view : state.views)
    if (view.name.size() > kMaxDocumentNameBytes)
      return "a view name of " + std::to_string(view.name.size()) + " bytes";
  return std::nullopt;
}

asio::awaitable<Result<void>> handle_document_state(App& app, const std::string& instance_id,
                                                    const WebSocketResponse& envelope) {
  // Measured before it is read: reading builds a tree several times its size.
  if (envelope.payload.size() > kMaxDocumentStateBytes)
    co_return err(std::string(kDocumentStateTooLarge) + ": " + std::to_string(envelope.payload.size()) + " bytes");
  auto turn = co_await app.state<DocumentStateTurn>().mutex.async_lock();
  auto state = read_document_state(envelope.payload);
  if (!state) co_return err("Failed to parse document state: " + state.error());
  if (auto over = over_limits(*state)) co_return err(std::string(kDocumentStateTooLarge) + ": " + *over);
  events::emit_revit_active_document_changed(app.shell(), {instance_id, state->active_document});
  std::vector<RevitView> views;
  views.reserve(state->views.size());
  for (auto& view : state->views) views.push_back({view.id, std::move(view.name)});
  co_return co_await on_revit_document_state(app, instance_id, std::move(state->active_document), std::move(views));
}

// A progress report: "command-progress" {id, status, "revit." + key}; the
// status relayed. Its two lines go out in one write: a reader of the output
// wakes once per report.
Result<events::ProgressStatus> relay_command_progress(App& app, const std::string& id, std::string_view payload) {
  const std::string shown = console::excerpt(payload);
  console::out({{"Received message: ", shown}, {"Command progress: ", shown}});
  auto progress = read_command_progress(payload);
  if (!progress) return err("Failed to parse command progress: " + progress.error());
  const ProgressRow row = progress_row(progress->command_progress);
  events::emit_command_progress(app.shell(), {id, row.status, std::string("revit.") + row.key});
  return row.status;
}

// Relayed only for a request of ours still open on this connection; anything
// else is dropped with one line and nothing of its payload. A family load's
// success or failure is its last word; an export ends with its own report.
asio::awaitable<Result<void>> handle_command_progress(App& app, const std::string& instance_id,
                                                      const WebSocketResponse& envelope) {
  auto open = open_requests(app).find(envelope.id, instance_id);
  if (!open) co_return err(kNoOpenRequest);
  auto relayed = relay_command_progress(app, envelope.id, envelope.payload);
  if (!relayed) co_return err(relayed.error());
  if (open->kind == RequestKind::load_family && *relayed != events::ProgressStatus::in_progress)
    open_requests(app).close(envelope.id, instance_id);
  co_return Result<void>{};
}

}  // namespace

void manage_link_states(App& app) {
  app.manage<ConnectedRevitInstances>();
  app.manage<OpenAddinRequests>();
  app.manage<DocumentStateTurn>();
  auto& handlers = app.manage<AddinMessageHandlers>();
  handlers.add(kCommandProgress, handle_command_progress, true);
  handlers.add(kDocumentState, handle_document_state);
}

asio::awaitable<Result<void>> handle_revit_message(const AddinMessage& message, App& app,
                                                   const std::string& instance_id) {
  auto text = message_text(message);
  if (!text) co_return err("Failed to parse message: " + text.error());
  // An empty message carries nothing to handle.
  if (text->empty()) co_return Result<void>{};
  auto envelope = read_websocket_response(*text);
  if (!envelope)
    co_return err("Failed to parse message as RevitMessage: " + envelope.error() +
                  ", message: " + console::excerpt(*text));
  const AddinMessageHandler* handler = app.state<AddinMessageHandlers>().find(envelope->message_type_id);
  if (!handler || !handler->writes_received_line)
    console::out("Received message: ", console::excerpt(envelope->payload));
  if (!handler) co_return err("Unknown command type");
  co_return co_await handler->handle(app, instance_id, *envelope);
}

}  // namespace vd::revit
