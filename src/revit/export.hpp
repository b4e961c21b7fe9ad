#pragma once
// Exporting a 3D view of the model open in a connected Revit into a project
// of the second product. Three legs, with no state kept in between:
//
// 1. `export_revit_project` sends the request to the add-in and is done once
//    it is written;
// 2. the add-in exports the view to a JSON file and reports on its
//    connection, echoing the export id as the report's envelope id;
// 3. `handle_export_project_message` handles each report: on the add-in's
//    success it imports the file (quevant/import_client.hpp) and records the
//    Revit file behind the project.
//
// The page follows it all through "export-revit-project" events for its
// export id: "InProgress" (also while the import runs), then "Success" with
// the import id, or "Error".
#include "app/app.hpp"
#include "addin_messages/protocol.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace vd::revit {

// Error: kNoRevitInstance (logged with the export id as operationId) or
// kWebsocketRequestFailed.
boost::asio::awaitable<Result<void>> export_revit_project(App& app, std::string export_id, std::string project_id,
                                                          std::string instance_id, View view);

// One export report, as the dispatch hands it over. The error text goes back
// to the dispatch, which logs it; the page has had its event by then (except
// for a report that cannot be read, which reaches the page not at all).
boost::asio::awaitable<Result<void>> handle_export_project_message(App& app, std::string export_id,
                                                                   std::string payload);

class AddinMessageHandlers;
// Registers handle_export_project_message for the export reports.
void register_export_handler(AddinMessageHandlers& handlers);

}  // namespace vd::revit
