#pragma once
// The shared state objects that live for the whole process. Each is created
// once in its initial value and reached through the application handle.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include "utils/async_mutex.hpp"
#include "utils/cancellation_token.hpp"
#include "utils/result.hpp"

namespace vd {

// Serialises access-token refreshes.
struct TokenMutex {
  AsyncMutex mutex;
};

// The cancellation token of the running sign-in.
struct LoginCancellation {
  AsyncMutex mutex;
  CancellationToken token;
};

// The current access token text, empty until a sign-in or refresh.
struct AccessTokenState {
  AsyncMutex mutex;
  std::string token;
};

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
};

// Library job id -> its cancellation token. A blocking lock, never held
// across a suspension point.
struct AsyncCommandCancellation {
  std::mutex mutex;
  std::map<std::string, CancellationToken> tokens;
};

// A library upload job while it has files not yet reported.
struct JobRecord {
  std::string id;
  std::uint64_t parsed = 0;  // files reported so far
  std::uint64_t total = 0;   // files expected
  // Where the job's families went and what is still owed for them: an add-in
  // result is taken only from that instance, for that library, once per
  // pending file id.
  std::string instance_id;
  std::string library_id;
  std::set<std::string> pending_families;
};

struct JobsMutex {
  std::mutex mutex;
  std::vector<JobRecord> jobs;
};

}  // namespace vd
