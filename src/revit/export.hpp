#pragma once
// Exporting a 3D view of the model open in a connected Revit into a project
// of the second product. Three legs:
//
// 1. `export_revit_project` opens the export (open_requests.hpp), sends the
//    request to the add-in and is done once it is written;
// 2. the add-in exports the view to a JSON file and reports on its
//    connection, echoing the export id as the report's envelope id;
// 3. `handle_export_project_message` handles each report while the export is
//    open and comes from the connection it went to: on the add-in's success
//    it imports the file (quevant/import_client.hpp) and records the Revit
//    file behind the project.
//
// The add-in's "Success" or "Error" is the export's last report: it closes
// the export, so a report repeated later imports nothing. Any other report
// (another connection's, one for an export nobody asked for, or for an
// export that has ended) fails with kNoOpenExport before anything is read
// from it. The exported file is uploaded only when it is a regular file of
// this user last changed after the request went out (less kFileTimeSlack).
//
// The page follows it all through "export-revit-project" events for its
// export id: "InProgress" (also while the import runs), then "Success" with
// the import id, or "Error".
#include "app/app.hpp"
#include "addin_messages/protocol.hpp"
#include "revit/requests.hpp"

#include "utils/typed_args.hpp"
#include "utils/uuid.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <chrono>
#include <string>

namespace vd::revit {

// The arguments of the command `export_revit_project`.
struct ExportRevitProjectRequest {
  std::string id;  // the export id, echoed by the add-in's reports
  Uuid instance_id;
  View view;
  std::string project_id;
};
BOOST_DESCRIBE_STRUCT(ExportRevitProjectRequest, (), (id, instance_id, view, project_id))

// The page's `view`: {"id", "name"}, the id as the add-in reported it in its
// document state (signed 64-bit; -1 is a view id too), handed back unchanged.
// An id no request can carry (beyond signed 64-bit, or written with a
// fraction) answers the command with kWebsocketRequestFailed.
inline ArgRead<View> read_arg(const nlohmann::json& value, ArgTag<View>) {
  if (!value.is_object()) return Failure<ArgProblem>{arg_type_mismatch(value, "a view object {id, name}")};
  const auto id = value.find("id");
  if (id == value.end()) return Failure<ArgProblem>{{"missing field `id`"}};
  if (!id->is_number()) return Failure<ArgProblem>{{"field `id`: " + arg_type_mismatch(*id, "a view id").text}};
  auto carried = read_arg(*id, ArgTag<std::int64_t>{});
  if (!carried) return Failure<ArgProblem>{{kWebsocketRequestFailed, true}};
  const auto name = value.find("name");
  if (name == value.end()) return Failure<ArgProblem>{{"missing field `name`"}};
  if (!name->is_string()) return Failure<ArgProblem>{{"field `name`: " + arg_type_mismatch(*name, "a string").text}};
  return View{carried.value(), name->get<std::string>()};
}

// Error: kNoRevitInstance (logged with the export id as operationId) or
// kWebsocketRequestFailed.
boost::asio::awaitable<Result<void>> export_revit_project(App& app, std::string export_id, std::string project_id,
                                                          std::string instance_id, View view);

inline constexpr const char* kNoOpenExport = "Export report for no open export of this connection";

// File systems keep modification times coarser than the clock the request's
// time is read from (a tick of the kernel's coarse clock; two seconds on
// FAT): a file the add-in wrote at once may look this much older.
inline constexpr std::chrono::seconds kFileTimeSlack{2};

// One export report from the connection of `instance_id`, as the dispatch
// hands it over. The error text goes back to the dispatch, which logs it; the
// page has had its event by then (except for a report that cannot be read or
// is not taken, which reaches the page not at all).
boost::asio::awaitable<Result<void>> handle_export_project_message(App& app, std::string instance_id,
                                                                   std::string export_id, std::string payload);

class AddinMessageHandlers;
// Registers handle_export_project_message for the export reports.
void register_export_handler(AddinMessageHandlers& handlers);

}  // namespace vd::revit
