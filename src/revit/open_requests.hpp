#pragma once
// The requests this program has sent to add-ins and still waits on. Any
// local process can connect to the add-in link and send a report with any
// request id, so a progress or export report is acted on only while the
// request it names is open, and only when it comes from the connection the
// request went to (an instance id is one connection: a Revit that connects
// again is a new instance).
//
//   open_requests(app).open(export_id, RequestKind::export_project, instance_id);  // before the frame goes out
//   auto open = open_requests(app).find(envelope.id, instance_id);                  // a report arrives
//   if (!open) ...                                                                  // dropped
//   open_requests(app).close(envelope.id, instance_id);                            // its last report
//
// A request is open from just before its frame is written (the add-in may
// answer before the write completes) until its last report, its failed send,
// the end of its connection, or its time limit, whichever comes first. The
// upload jobs' families are followed by the jobs' own records
// (jobs/job_records.hpp), not here.
//
// Thread safety: every member takes the table's own lock for a moment and
// never suspends; callable from any thread.
#include "app/app.hpp"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vd::revit {

enum class RequestKind { load_family, export_project };

// How long a request stays open without its last report. Long enough for
// Revit to load a family or export the largest model while the user keeps it
// busy with a dialog; short enough that a request the add-in never answers
// does not stay open for the rest of the session.
inline constexpr std::chrono::hours kFamilyLoadLimit{1};
inline constexpr std::chrono::hours kExportLimit{4};

struct OpenRequest {
  RequestKind kind = RequestKind::load_family;
  // When the request was sent, by the wall clock: files the add-in writes for
  // it carry times of that clock.
  std::chrono::system_clock::time_point sent_at;
  std::chrono::steady_clock::time_point closes_at;
};

class OpenAddinRequests {
 public:
  struct Limits {
    std::chrono::steady_clock::duration family_load = kFamilyLoadLimit;
    std::chrono::steady_clock::duration export_project = kExportLimit;
  };

  // Opens request `id` of `kind` on the connection of `instance_id`; a
  // request of that id already open there is replaced.
  void open(const std::string& id, RequestKind kind, const std::string& instance_id);
  // The request `id` sent to `instance_id`, while it is open.
  std::optional<OpenRequest> find(std::string_view id, const std::string& instance_id);
  void close(std::string_view id, const std::string& instance_id);
  // Every request sent on a connection that has ended.
  void close_instance(const std::string& instance_id);

  // Tests shorten them, while no request is being opened.
  Limits limits;

 private:
  // Drops the requests past their limit; the caller holds mutex_.
  void close_expired(std::chrono::steady_clock::time_point now);

  // Orders (instance id, request id) keys, owned or viewed, so a look-up
  // copies no id.
  struct KeyLess {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return std::pair<std::string_view, std::string_view>(a.first, a.second) <
             std::pair<std::string_view, std::string_view>(b.first, b.second);
    }
  };

  std::mutex mutex_;
  // (instance id, request id) -> the request.
  std::map<std::pair<std::string, std::string>, OpenRequest, KeyLess> requests_;
};

inline OpenAddinRequests& open_requests(App& app) { return app.state<OpenAddinRequests>(); }

}  // namespace vd::revit
