#pragma once
// The upload jobs' states on the application object, registered at start-up
// (manage_job_states) and reached through job_records(app) and
// job_cancellations(app), which take blocking locks never held across a
// suspension point; and the reader helpers of their kind workers.
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "reader_helper/helper_pool.hpp"
#include "utils/cancellation_token.hpp"

namespace vd::jobs {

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

struct JobRecords {
  std::mutex mutex;
  std::vector<JobRecord> jobs;
};

// Job id -> the cancellation token of its processing, while it runs.
struct JobCancellations {
  std::mutex mutex;
  std::map<std::string, CancellationToken> tokens;
};

// The reader helpers the kind workers read their files in: the program's
// own helper and limits unless a state was registered before (tests).
inline void manage_job_states(App& app) {
  app.manage<JobRecords>();
  app.manage<JobCancellations>();
  app.manage<reader_helper::ReaderHelpers>(app.runtime().get_executor(), reader_helper::default_helper_options());
}

inline JobRecords& job_records(App& app) { return app.state<JobRecords>(); }
inline JobCancellations& job_cancellations(App& app) { return app.state<JobCancellations>(); }

}  // namespace vd::jobs
