#pragma once
// The shared state objects that live for the whole process. Each is created
// once in its initial value and reached through the application handle.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/async_mutex.hpp"
#include "utils/cancellation_token.hpp"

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

// One connected Revit add-in; the connection half is added with the server.
struct ConnectedRevitInstance {
  std::string instance_id;
  std::string revit_version;
  std::optional<std::string> active_document;
  nlohmann::json views = nlohmann::json::array();
};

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

struct JobRecord {
  std::string id;
  unsigned parsed = 0;
  unsigned total = 0;
};

struct JobsMutex {
  std::mutex mutex;
  std::vector<JobRecord> jobs;
};

}  // namespace vd
