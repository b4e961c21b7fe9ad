/*
 * Keeps the progress count of each upload job from its first expected files to the report that
 * completes it. Totals and the awaited family ids go in first; each admitted family result then
 * crosses its id off, and a separate call counts the file, emits the event and, at the total,
 * empties the folder and drops the record. Functions that reach the records lock the mutex
 * themselves, while find and erase rely on the caller holding it. The mutex is not recursive, so
 * code under the lock must not call another locking function.
 */
#include "jobs/job_records.hpp"

#include "download/download.hpp"
#include "events/emit.hpp"
#include "jobs/jobs_folder.hpp"
#include "utils/text/utf8.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace vd::jobs {

namespace fs = std::filesystem;

namespace {

// The pointer leads into the vector: it holds only under the records lock and until the next
// push_back or erase.
JobRecord* find(JobRecords& jobs, const std::string& job_id) {
  auto it = std::find_if(jobs.jobs.begin(), jobs.jobs.end(), [&](const JobRecord& r) { return r.id == job_id; });
  return it == jobs.jobs.end() ? nullptr : &*it;
}

void erase(JobRecords& jobs, const std::string& job_id) {
  std::erase_if(jobs.jobs, [&](const JobRecord& r) { return r.id == job_id; });
}

// Regular files and links are removed; a folder's entries one level down are
// removed the same way; nothing deeper and no folder.
void remove_files_in(const fs::path& folder, bool descend) {
  std::error_code ec;
  // A folder that does not exist sets ec here, so cleaning a job that never got one does nothing.
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path entry = it->path();
    std::error_code kind_ec;
    // is_directory follows links, so without the symlink test a link to a folder would be
    // descended into and files outside the job deleted; this way only the link itself is removed.
    const bool is_folder = it->is_directory(kind_ec) && !it->is_symlink(kind_ec);
    if (is_folder) {
      if (descend) remove_files_in(entry, false);
      continue;
    }
    // A separate error code keeps a failed removal from ending the loop: the entry stays and the
    // next one is tried.
    std::error_code gone;
    fs::remove(entry, gone);
  }
}

}  // namespace

Result<fs::path> job_folder(const std::string& job_id) {
  // Tested before the join, because appending an absolute path with `/` would replace the jobs
  // folder altogether.
  if (!is_plain_file_name(job_id)) return err("Invalid job id");
  auto jobs = jobs_folder();
  if (!jobs) return err("Failed finding local data dir");
  if (!text::is_utf8(jobs->native())) return err("Failed to convert path to string");
  return *jobs / job_id;
}

void add_to_job(App& app, const std::string& job_id, std::uint64_t count) {
  std::lock_guard lock(job_records(app).mutex);
  if (JobRecord* record = find(job_records(app), job_id)) {
    // process_job adds kind by kind: 3 families, then 2 PDFs, give totals of 3 and then 5.
    record->total += count;
    return;
  }
  JobRecord record;
  record.id = job_id;
  record.total = count;
  job_records(app).jobs.push_back(std::move(record));
}

void expect_family_results(App& app, const std::string& job_id, const std::string& instance_id,
                           const std::string& library_id, const std::set<std::string>& file_ids) {
  std::lock_guard lock(job_records(app).mutex);
  JobRecord* record = find(job_records(app), job_id);
  // Without a record nothing is noted, so add_to_job has to come first.
  if (!record) return;
  record->instance_id = instance_id;
  record->library_id = library_id;
  record->pending_families.insert(file_ids.begin(), file_ids.end());
}

std::optional<std::string> admit_family_result(App& app, const std::string& job_id, const std::string& instance_id,
                                               const std::string& library_id, const std::string& file_id) {
  std::lock_guard lock(job_records(app).mutex);
  JobRecord* record = find(job_records(app), job_id);
  if (!record) return "Job not found";
  if (record->instance_id != instance_id) return "Parse result from another Revit instance than the job's";
  if (record->library_id != library_id) return "Parse result for another library than the job's";
  // Erasing is both the test and the crossing off. It comes last, so a result refused for its
  // instance or library leaves the id pending.
  if (record->pending_families.erase(file_id) == 0) return "Parse result for a file the job does not wait for";
  return std::nullopt;
}

void remove_job(App& app, const std::string& job_id) {
  std::lock_guard lock(job_records(app).mutex);
  erase(job_records(app), job_id);
}

Result<void> handle_file_parsed(App& app, const std::string& job_id, ParsedFileResult result) {
  std::lock_guard lock(job_records(app).mutex);
  JobRecord* record = find(job_records(app), job_id);
  if (!record) return err("Job not found");
  record->parsed += 1;
  events::FileParsedEvent event;
  event.job_id = job_id;
  event.file_id = std::move(result.file_id);
  event.category = std::move(result.category);
  event.revit_version = std::move(result.revit_version);
  event.current_count = record->parsed;
  event.total_count = record->total;
  // With a total of 3, the third report completes the job. Were only 2 of the 3 added by then, the
  // second would complete it too early.
  event.completed = record->parsed == record->total;
  event.success = result.success;
  event.error = std::move(result.error);
  if (event.completed) {
    clean_job_folder(job_id);
    // `record` dangles from here on; the event already holds its counts.
    erase(job_records(app), job_id);
  }
  // The shell queues the event for its main loop; it cannot fail here.
  events::emit_file_parsed(app.shell(), event);
  return {};
}

void complete_empty_job(App& app, const std::string& job_id) {
  std::lock_guard lock(job_records(app).mutex);
  if (find(job_records(app), job_id)) return;
  events::FileParsedEvent event;
  event.job_id = job_id;
  event.completed = true;
  event.success = true;
  clean_job_folder(job_id);
  events::emit_file_parsed(app.shell(), event);
}

// Takes no lock, so it can run while the caller holds the records mutex.
void clean_job_folder(const std::string& job_id) {
  auto folder = job_folder(job_id);
  if (!folder) return;
  remove_files_in(*folder, true);
}

}  // namespace vd::jobs
