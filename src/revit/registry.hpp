#pragma once
// The registry of connected add-ins (`ConnectedRevitInstances`, see
// instances.hpp) and what the page is told about it.
//
//   auto id = co_await on_revit_connected(app, headers, sender);  // registered, announced
//   ...
//   co_await on_revit_disconnected(app, id);                       // removed, announced
//
// Events to "main": "revit-connected" {revit_version, revit_version_build,
// revit_language, instance_id} once a connection is registered;
// "revit-disconnected" with the id once it is removed; "revit-document-state"
// with every instance after each registration, removal and document change.
// Every emit goes through the shell's FIFO queue, so the page sees them in
// this order. A registration or a document-state update first waits while
// a list is still queued for the page: each list carries every
// instance's entry, and a flood of changes must not queue a copy per change.
#include "app/app.hpp"
#include "revit/instances.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vd::revit {

// The upgrade headers an add-in announces itself with; "Unknown" for each
// one missing or unreadable.
struct AddinHeaders {
  std::string revit_version = "Unknown";
  std::string revit_version_build = "Unknown";
  std::string revit_language = "Unknown";
};

// {"revit_version", "active_document", "views": [{"id", "name"}], "instance_id"}
nlohmann::ordered_json to_instance_dto(const ConnectedRevitInstance& instance);

// One entry per instance, in registry order (the order they connected).
boost::asio::awaitable<nlohmann::ordered_json> list_revit_instances(App& app);

// Replaces the document state of the instance `instance_id` (if it is still
// registered), then emits the list. Its entry is built before the registry is
// locked; the lock covers the swap and the emit.
boost::asio::awaitable<Result<void>> on_revit_document_state(App& app, const std::string& instance_id,
                                                             std::optional<std::string> active_document,
                                                             std::vector<RevitView> views);

// Emits "revit-document-state" with the current list, under the registry lock.
boost::asio::awaitable<Result<void>> emit_revit_instances(App& app);

// Appends the record, then announces it ("revit-connected", then the list).
boost::asio::awaitable<void> on_revit_connected(App& app, std::string instance_id, AddinHeaders headers,
                                                std::shared_ptr<AddinSender> sender);

// Closes the requests sent on that connection (open_requests.hpp), removes
// every record with this id and emits "revit-disconnected" under the lock;
// then the list. The list's failure is returned.
boost::asio::awaitable<Result<void>> on_revit_disconnected(App& app, std::string instance_id);

}  // namespace vd::revit
