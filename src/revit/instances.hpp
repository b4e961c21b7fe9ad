#pragma once
// The connected add-ins: the add-in link's state on the application object,
// registered at start-up (manage_link_states) and reached through
// connected_instances(app). Its lock is taken before a connection's write
// lock: senders hold it across their frames, so requests go out one at a
// time.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include "app/app.hpp"
#include "utils/async_mutex.hpp"
#include "utils/result.hpp"

namespace vd::revit {

// The write half of one add-in connection. Every frame to an add-in goes
// through it; writes are serialised by the connection itself.
class AddinSender {
 public:
  virtual ~AddinSender() = default;
  // Writes one text frame. Error: the transport's text (the add-in has gone,
  // or stopped reading for longer than the connection allows).
  virtual boost::asio::awaitable<Result<void>> send_text(std::string frame) = 0;
};

// A view of the document an add-in reported.
struct RevitView {
  std::int64_t id = 0;
  std::string name;
};

// One connected Revit add-in.
struct ConnectedRevitInstance {
  std::string instance_id;  // lower-case hyphenated UUID
  std::string revit_version;
  std::optional<std::string> active_document;
  std::vector<RevitView> views;
  std::shared_ptr<AddinSender> sender;
  // The page's view of this record, rebuilt only when its document state
  // changes, so listing copies it instead of building it again. Empty: not
  // built yet.
  std::shared_ptr<const nlohmann::ordered_json> dto;
};

// The connected add-ins in the order their connections were accepted.
struct ConnectedRevitInstances {
  AsyncMutex mutex;
  std::vector<ConnectedRevitInstance> instances;
  // Instance lists emitted that the shell's main thread has not handed to
  // the page yet (each carries every instance's entry). Shared with the
  // main-thread tasks that count them off.
  std::shared_ptr<std::atomic<int>> lists_on_the_way = std::make_shared<std::atomic<int>>(0);
};

inline ConnectedRevitInstances& connected_instances(App& app) { return app.state<ConnectedRevitInstances>(); }

}  // namespace vd::revit
