#include "revit/registry.hpp"

#include "events/emit.hpp"
#include "revit/open_requests.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>

namespace vd::revit {

namespace asio = boost::asio;
using nlohmann::ordered_json;

namespace {

// One list on its way to the page at a time: the page replaces its list
// with each, so a change waiting for the one before loses nothing.
constexpr int kListsOnTheWay = 1;
// How often a waiting change looks again: a list takes the main thread
// milliseconds to hand over.
constexpr auto kListPoll = std::chrono::milliseconds(5);

// Objects are filled field by field: an initializer list would copy every
// element (a view's name included) once more.
ordered_json object_of(std::size_t fields) {
  ordered_json object(ordered_json::value_t::object);
  object.get_ref<ordered_json::object_t&>().reserve(fields);
  return object;
}

void add_field(ordered_json& object, const char* key, ordered_json value) {
  // Keys are this file's own and distinct, so no look-up before appending.
  object.get_ref<ordered_json::object_t&>().emplace_back(key, std::move(value));
}

ordered_json make_instance_dto(const std::string& instance_id, const std::string& revit_version,
                               const std::optional<std::string>& active_document, const std::vector<RevitView>& views) {
  ordered_json list(ordered_json::value_t::array);
  auto& entries = list.get_ref<ordered_json::array_t&>();
  entries.reserve(views.size());
  for (const auto& view : views) {
    auto& entry = entries.emplace_back(object_of(2));
    add_field(entry, "id", view.id);
    add_field(entry, "name", view.name);
  }
  ordered_json dto = object_of(4);
  add_field(dto, "revit_version", revit_version);
  add_field(dto, "active_document", active_document ? ordered_json(*active_document) : ordered_json(nullptr));
  add_field(dto, "views", std::move(list));
  add_field(dto, "instance_id", instance_id);
  return dto;
}

std::shared_ptr<const ordered_json> shared_dto(const ConnectedRevitInstance& instance) {
  if (instance.dto) return instance.dto;
  return std::make_shared<const ordered_json>(to_instance_dto(instance));
}

ordered_json list_of(const std::vector<std::shared_ptr<const ordered_json>>& dtos) {
  ordered_json list(ordered_json::value_t::array);
  auto& entries = list.get_ref<ordered_json::array_t&>();
  entries.reserve(dtos.size());
  for (const auto& dto : dtos) entries.push_back(*dto);
  return list;
}

std::vector<std::shared_ptr<const ordered_json>> dtos_of(const std::vector<ConnectedRevitInstance>& instances) {
  std::vector<std::shared_ptr<const ordered_json>> dtos;
  dtos.reserve(instances.size());
  for (const auto& instance : instances) dtos.push_back(shared_dto(instance));
  return dtos;
}

// Emits the list; the caller holds the registry lock, so lists reach the
// page in the order the registry changed. The shell's queue is first in,
// first out, so the task posted after the event runs once it is delivered.
void emit_list_locked(App& app) {
  auto on_the_way = connected_instances(app).lists_on_the_way;
  ++*on_the_way;
  events::emit_json(app.shell(), events::kRevitDocumentState, list_of(dtos_of(connected_instances(app).instances)));
  app.shell().post_main([on_the_way] { --*on_the_way; });
}

// Waits while kListsOnTheWay lists wait for the main thread. Every list
// carries every instance's entry, so add-ins that change their state (or
// connect) faster than the page takes the lists would otherwise pile up
// copies of them all in the shell's queue; waiting here holds them back in
// their own connection, which reads nothing meanwhile.
asio::awaitable<void> wait_for_the_page(App& app) {
  auto on_the_way = connected_instances(app).lists_on_the_way;
  if (*on_the_way < kListsOnTheWay) co_return;
  asio::steady_timer poll(co_await asio::this_coro::executor);
  while (*on_the_way >= kListsOnTheWay) {
    poll.expires_after(kListPoll);
    co_await poll.async_wait(asio::use_awaitable);
  }
}

}  // namespace

ordered_json to_instance_dto(const ConnectedRevitInstance& instance) {
  return make_instance_dto(instance.instance_id, instance.revit_version, instance.active_document, instance.views);
}

asio::awaitable<ordered_json> list_revit_instances(App& app) {
  std::vector<std::shared_ptr<const ordered_json>> dtos;
  {
    auto guard = co_await connected_instances(app).mutex.async_lock();
    dtos = dtos_of(connected_instances(app).instances);
  }
  // The entries are immutable once built: copied without the lock.
  co_return list_of(dtos);
}

asio::awaitable<Result<void>> emit_revit_instances(App& app) {
  auto guard = co_await connected_instances(app).mutex.async_lock();
  // The shell queues the event; it cannot fail once built.
  emit_list_locked(app);
  co_return Result<void>{};
}

asio::awaitable<Result<void>> on_revit_document_state(App& app, const std::string& instance_id,
                                                      std::optional<std::string> active_document,
                                                      std::vector<RevitView> views) {
  co_await wait_for_the_page(app);
  // The version never changes after registration, so the entry can be built
  // between two short holds of the lock.
  std::optional<std::string> revit_version;
  {
    auto guard = co_await connected_instances(app).mutex.async_lock();
    for (const auto& instance : connected_instances(app).instances)
      if (instance.instance_id == instance_id) revit_version = instance.revit_version;
  }
  std::shared_ptr<const ordered_json> dto;
  if (revit_version)
    dto = std::make_shared<const ordered_json>(make_instance_dto(instance_id, *revit_version, active_document, views));
  auto guard = co_await connected_instances(app).mutex.async_lock();
  for (auto& instance : connected_instances(app).instances) {
    if (instance.instance_id != instance_id) continue;
    instance.active_document = std::move(active_document);
    instance.views = std::move(views);
    instance.dto = std::move(dto);
    break;
  }
  emit_list_locked(app);
  co_return Result<void>{};
}

asio::awaitable<void> on_revit_connected(App& app, std::string instance_id, AddinHeaders headers,
                                         std::shared_ptr<AddinSender> sender) {
  co_await wait_for_the_page(app);
  auto dto =
      std::make_shared<const ordered_json>(make_instance_dto(instance_id, headers.revit_version, std::nullopt, {}));
  {
    auto guard = co_await connected_instances(app).mutex.async_lock();
    connected_instances(app).instances.push_back(
        {instance_id, headers.revit_version, std::nullopt, {}, std::move(sender), std::move(dto)});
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
  // Nothing more is taken for what was sent on this connection.
  open_requests(app).close_instance(instance_id);
  {
    auto guard = co_await connected_instances(app).mutex.async_lock();
    std::erase_if(connected_instances(app).instances, [&](const auto& r) { return r.instance_id == instance_id; });
    events::emit_revit_disconnected(app.shell(), instance_id);
  }
  co_return co_await emit_revit_instances(app);
}

}  // namespace vd::revit
