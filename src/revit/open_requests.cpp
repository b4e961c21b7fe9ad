/*
 * Records requests per connection under one mutex, with the instance id first in the key. No timer
 * runs: opening or looking up a request first sweeps out the expired ones, so a look-up cannot
 * return a request past its limit.
 */
#include "revit/open_requests.hpp"

#include <algorithm>

namespace vd::revit {

void OpenAddinRequests::open(const std::string& id, RequestKind kind, const std::string& instance_id) {
  const auto now = std::chrono::steady_clock::now();
  const auto limit = kind == RequestKind::export_project ? limits.export_project : limits.family_load;
  std::lock_guard lock(mutex_);
  close_expired(now);
  // Opening the same key again restarts both times. The limit runs on the steady clock, so setting
  // the wall clock cannot shorten or extend it.
  requests_.insert_or_assign({instance_id, id}, OpenRequest{kind, std::chrono::system_clock::now(), now + limit});
}

std::optional<OpenRequest> OpenAddinRequests::find(std::string_view id, const std::string& instance_id) {
  std::lock_guard lock(mutex_);
  close_expired(std::chrono::steady_clock::now());
  auto it = requests_.find(std::pair<std::string_view, std::string_view>{instance_id, id});
  if (it == requests_.end()) return std::nullopt;
  return it->second;
}

void OpenAddinRequests::close(std::string_view id, const std::string& instance_id) {
  std::lock_guard lock(mutex_);
  auto it = requests_.find(std::pair<std::string_view, std::string_view>{instance_id, id});
  // An id that is unknown, expired or already closed is simply ignored.
  if (it != requests_.end()) requests_.erase(it);
}

void OpenAddinRequests::close_instance(const std::string& instance_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(requests_, [&](const auto& entry) { return entry.first.first == instance_id; });
}

void OpenAddinRequests::close_expired(std::chrono::steady_clock::time_point now) {
  // A request is gone at its exact limit, not just after it.
  std::erase_if(requests_, [&](const auto& entry) { return entry.second.closes_at <= now; });
}

}  // namespace vd::revit
