#include "revit/registry.hpp"

#include "events/emit.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace vd::revit {

namespace asio = boost::asio;
using nlohmann::ordered_json;

namespace {

ordered_json instances_dto(const std::vector<ConnectedRevitInstance>& instances) {
  ordered_json list = ordered_json::array();
  for (const auto& instance : instances) list.push_back(to_instance_dto(instance));
  return list;
}

}  // namespace

ordered_json to_instance_dto(const ConnectedRevitInstance& instance) {
  ordered_json views = ordered_json::array();
  for (const auto& view : instance.views) views.push_back(ordered_json{{"id", view.id}, {"name", view.name}});
  ordered_json dto;
  dto["revit_version"] = instance.revit_version;
  dto["active_document"] = instance.active_document ? ordered_json(*instance.active_document) : ordered_json(nullptr);
  dto["views"] = std::move(views);
  dto["instance_id"] = instance.instance_id;
  return dto;
}

asio::awaitable<ordered_json> list_revit_instances(App& app) {
  auto guard = co_await app.revit_instances.mutex.async_lock();
  co_return instances_dto(app.revit_instances.instances);
}

asio::awaitable<Result<void>> emit_revit_instances(App& app) {
  auto guard = co_await app.revit_instances.mutex.async_lock();
  // The shell queues the event; it cannot fail once built.
  events::emit_json(app.shell(), events::kRevitDocumentState, instances_dto(app.revit_instances.instances));
  co_return Result<void>{};
}

asio::awaitable<void> on_revit_connected(App& app, std::string instance_id, AddinHeaders headers,
                                         std::shared_ptr<AddinSender> sender) {
  {
    auto guard = co_await app.revit_instances.mutex.async_lock();
    app.revit_instances.instances.push_back({instance_id, headers.revit_version, std::nullopt, {}, std::move(sender)});
  }
  ordered_json connected;
  connected["revit_version"] = headers.revit_version;
  connected["revit_version_build"] = headers.revit_version_build;
  connected["revit_language"] = headers.revit_language;
  connected["instance_id"] = instance_id;
  events::emit_json(app.shell(), events::kRevitConnected, connected);
  (void)co_await emit_revit_instances(app);
}

asio::awaitable<Result<void>> on_revit_disconnected(App& app, std::string instance_id) {
  {
    auto guard = co_await app.revit_instances.mutex.async_lock();
    std::erase_if(app.revit_instances.instances, [&](const auto& r) { return r.instance_id == instance_id; });
    events::emit_revit_disconnected(app.shell(), instance_id);
  }
  co_return co_await emit_revit_instances(app);
}

}  // namespace vd::revit
