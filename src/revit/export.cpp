#include "revit/export.hpp"

#include "events/emit.hpp"
#include "project_file_paths/project_file_paths.hpp"
#include "quevant/import_client.hpp"
#include "revit/message_handlers.hpp"
#include "revit/open_requests.hpp"
#include "revit/requests.hpp"
#include "telemetry/log.hpp"
#include "utils/async/run_blocking.hpp"
#include "utils/console.hpp"

#include <boost/asio/use_awaitable.hpp>

namespace vd::revit {

namespace asio = boost::asio;

using events::ExportRevitProjectStatus;

namespace {

ExportRevitProjectStatus page_status(ExportProjectStatus status) {
  switch (status) {
    case ExportProjectStatus::Error:
      return ExportRevitProjectStatus::error;
    case ExportProjectStatus::InProgress:
    case ExportProjectStatus::Success:
      // The page sees success only once the import has been started.
      return ExportRevitProjectStatus::in_progress;
  }
  return ExportRevitProjectStatus::error;
}

void emit(App& app, const std::string& export_id, ExportRevitProjectStatus status,
          std::optional<std::string> import_id, std::optional<std::string> error_message) {
  events::emit_export_revit_project(app.shell(), {export_id, status, std::move(import_id), std::move(error_message)});
}

}  // namespace

asio::awaitable<Result<void>> export_revit_project(App& app, std::string export_id, std::string project_id,
                                                   std::string instance_id, View view) {
  const ExportRevitProjectCommand command{std::move(project_id), std::move(view)};
  std::vector<std::string> frames;
  frames.push_back(to_json(WebSocketRequest{export_id, std::string(kExportRevitProject), to_json(command)}));
  // Open before the frame goes out: the add-in may report before the write
  // has completed here.
  open_requests(app).open(export_id, RequestKind::export_project, instance_id);
  auto sent = co_await send_to_instance(app, instance_id, std::move(frames));
  if (!sent) open_requests(app).close(export_id, instance_id);
  if (!sent && sent.error() == kNoRevitInstance)
    log::error({{"message", std::string("Failed to start export of Revit Project: ") + kNoRevitInstance},
                {"operationId", export_id},
                {"endpoint", "export_revit_project"}});
  co_return sent;
}

asio::awaitable<Result<void>> handle_export_project_message(App& app, std::string instance_id, std::string export_id,
                                                            std::string payload) {
  auto open = open_requests(app).find(export_id, instance_id);
  if (!open || open->kind != RequestKind::export_project) co_return err(kNoOpenExport);
  const std::string shown = console::excerpt(payload);
  console::out({{"Received message: ", shown}, {"parse_payload: ", shown}});
  auto parsed = read_export_project(payload);
  if (!parsed) co_return err("Failed to parse export revit project: " + parsed.error());
  ExportProjectPayload report = std::move(parsed).value();

  emit(app, export_id, page_status(report.status), std::nullopt, report.error_message);
  if (report.status == ExportProjectStatus::InProgress) co_return Result<void>{};
  // The add-in's last word on this export: closed before the import, so the
  // same report again (while the import runs or later) imports nothing more.
  open_requests(app).close(export_id, instance_id);
  if (report.status != ExportProjectStatus::Success) co_return Result<void>{};

  // Checked in this order; the first one absent is the answer.
  const std::pair<const std::optional<std::string>*, const char*> required[] = {
      {&report.json_file_path, "JSON file path missing"},
      {&report.project_file_name, "Project file name missing"},
      {&report.project_file_path, "Project file path missing"},
      {&report.view, "Project view missing"},
  };
  for (const auto& [field, missing] : required) {
    if (field->has_value()) continue;
    emit(app, export_id, ExportRevitProjectStatus::error, std::nullopt, std::nullopt);
    co_return err(missing);
  }

  quevant::ExportedFile exported{*report.json_file_path, open->sent_at - kFileTimeSlack};
  auto imported = co_await quevant::import_exported_project(app, report.project_id, std::move(exported),
                                                            *report.project_file_name, *report.view);
  if (!imported) {
    emit(app, export_id, ExportRevitProjectStatus::error, std::nullopt,
         "Failed to import revit project: " + imported.error());
    co_return err(imported.error());
  }

  // The page opens the Revit file behind the project later; a failure to
  // remember it does not undo the import.
  auto store = [project_id = report.project_id, path = *report.project_file_path] {
    return set_project_file_path(project_id, path);
  };
  co_await run_blocking(app.blocking(), std::move(store));
  emit(app, export_id, ExportRevitProjectStatus::success, std::move(imported).value(), std::nullopt);
  co_return Result<void>{};
}

void register_export_handler(AddinMessageHandlers& handlers) {
  // Writes its "Received message: " line itself, and only for a report it
  // takes: one it drops leaves nothing of its payload in the output.
  handlers.add(
      kExportProjectReport,
      [](App& app, const std::string& instance_id, const WebSocketResponse& envelope) {
        return handle_export_project_message(app, instance_id, envelope.id, envelope.payload);
      },
      true);
}

}  // namespace vd::revit
