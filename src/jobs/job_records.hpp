#pragma once
// The progress records of library upload jobs and the one operation through
// which every finished file is counted.
//
//   add_to_job(app, job_id, 3);                       // before any file can finish
//   auto counted = handle_file_parsed(app, job_id, {.file_id = id, .success = true});
//   // "file-parsed" {current_count 1, total_count 3, completed false, ...}
//
// The increment, the completion test, the emptying of the job's folder and
// the event all happen under the one `JobRecords` lock, so a job's events go
// out in the order of their count and exactly one of them completes it,
// whatever threads report its files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "app/app.hpp"
#include "jobs/job_states.hpp"
#include "utils/result.hpp"

namespace vd::jobs {

// The outcome of one file of a job.
struct ParsedFileResult {
  std::string file_id;
  std::optional<std::string> category;
  std::optional<std::string> revit_version;
  std::optional<std::string> error;
  bool success = false;
};

// The job's folder inside the jobs folder, not created. Errors: "Failed
// finding local data dir", "Failed to convert path to string", and "Invalid
// job id" for an id that is not a plain name (it must never reach another
// job's folder or the settings beside the jobs folder).
Result<std::filesystem::path> job_folder(const std::string& job_id);

// Adds `count` expected files to the job, creating its record on first use.
void add_to_job(App& app, const std::string& job_id, std::uint64_t count);

// The job's families were sent to `instance_id` for `library_id`: a parse
// result is taken only from there, once for each of `file_ids`.
void expect_family_results(App& app, const std::string& job_id, const std::string& instance_id,
                           const std::string& library_id, const std::set<std::string>& file_ids);

// Why an add-in's parse result is not taken; none when it is. Taking it
// crosses its file id off, so a repeated result is refused.
std::optional<std::string> admit_family_result(App& app, const std::string& job_id, const std::string& instance_id,
                                               const std::string& library_id, const std::string& file_id);

void remove_job(App& app, const std::string& job_id);

// Counts one file and emits "file-parsed"; the file that completes the job
// empties its folder and removes its record. "Job not found" (nothing
// emitted) when the job has no record.
Result<void> handle_file_parsed(App& app, const std::string& job_id, ParsedFileResult result);

// Ends a job that has no file to count: one "file-parsed" that names no file
// (file_id ""), 0 of 0, completed and successful, and its folder emptied as
// the last file of a job would. Nothing when the job has a record: its
// files complete it.
void complete_empty_job(App& app, const std::string& job_id);

// Deletes the files in the job's folder and in its direct subfolders;
// folders stay. Every failure is ignored.
void clean_job_folder(const std::string& job_id);

}  // namespace vd::jobs
