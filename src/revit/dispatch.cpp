#include "revit/dispatch.hpp"

#include "events/emit.hpp"
#include "jobs/job_records.hpp"
#include "library/library_client.hpp"
#include "revit/export.hpp"
#include "addin_messages/protocol.hpp"
#include "revit/registry.hpp"
#include "utils/console.hpp"
#include "utils/text/utf8.hpp"

#include <boost/asio/use_awaitable.hpp>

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

asio::awaitable<Result<void>> handle_document_state(App& app, const std::string& instance_id,
                                                    const std::string& payload) {
  auto state = read_document_state(payload);
  if (!state) co_return err("Failed to parse document state: " + state.error());
  events::emit_revit_active_document_changed(app.shell(), {instance_id, state->active_document});
  std::vector<RevitView> views;
  views.reserve(state->views.size());
  for (auto& view : state->views) views.push_back({view.id, std::move(view.name)});
  co_return co_await on_revit_document_state(app, instance_id, std::move(state->active_document), std::move(views));
}

// A family parsed for an upload job: its record goes to the library, then
// the file is counted in its job. A result the job is not waiting for (from
// another instance, for another library or job, or a file already reported)
// is refused before anything is posted with the user's token.
asio::awaitable<Result<void>> handle_parse_result(App& app, const std::string& instance_id,
                                                  const std::string& payload) {
  auto parsed = read_rfa_parse(payload);
  if (!parsed) co_return err("Failed to parse rfa payload: " + parsed.error());
  const RfaParsePayload& result = *parsed;
  if (auto refused = jobs::admit_family_result(app, result.job_id, instance_id, result.space_id, result.file_id))
    co_return err(*refused);

  jobs::ParsedFileResult counted;
  counted.file_id = result.file_id;
  if (result.error) counted.error = result.error->message;
  counted.success = result.success;
  if (counted.success) {
    auto posted = co_await library::create_family(app, result);
    if (!posted) {
      counted.success = false;
      counted.error = "Failed to create family";
    }
  }
  if (result.family_info) {
    counted.category = result.family_info->category;
    counted.revit_version = result.family_info->revit_version;
  }
  co_return jobs::handle_file_parsed(app, result.job_id, std::move(counted));
}

// A progress report: "command-progress" {id, status, "revit." + key}. Its
// two lines go out in one write: a reader of the output wakes once per report.
Result<void> relay_command_progress(App& app, const std::string& id, std::string_view payload) {
  console::out({{"Received message: ", payload}, {"Command progress: ", payload}});
  auto progress = read_command_progress(payload);
  if (!progress) return err("Failed to parse command progress: " + progress.error());
  const ProgressRow row = progress_row(progress->command_progress);
  events::emit_command_progress(app.shell(), {id, row.status, std::string("revit.") + row.key});
  return {};
}

}  // namespace

asio::awaitable<Result<void>> handle_revit_message(const AddinMessage& message, App& app,
                                                   const std::string& instance_id) {
  auto text = message_text(message);
  if (!text) co_return err("Failed to parse message: " + text.error());
  // An empty message carries nothing to handle.
  if (text->empty()) co_return Result<void>{};
  auto envelope = read_websocket_response(*text);
  if (!envelope)
    co_return err("Failed to parse message as RevitMessage: " + envelope.error() + ", message: " + std::string(*text));
  const std::string& kind = envelope->message_type_id;
  if (kind == kCommandProgress) co_return relay_command_progress(app, envelope->id, envelope->payload);
  console::out("Received message: ", envelope->payload);
  if (kind == kExportProjectReport) co_return co_await handle_export_project_message(app, envelope->id, envelope->payload);
  if (kind == kDocumentState) co_return co_await handle_document_state(app, instance_id, envelope->payload);
  if (kind == kRfaParseResult) co_return co_await handle_parse_result(app, instance_id, envelope->payload);
  co_return err("Unknown command type");
}

}  // namespace vd::revit
