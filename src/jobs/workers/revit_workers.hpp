#pragma once
// The workers that index a library upload job's Revit projects and
// templates. Each start function has the shape of StartWorker: it
// copies the ids and the list, spawns one detached worker on the shared
// runtime and returns at once.
//
//   start_project_worker(app, library_id, job_id, kinds.projects);
//
// The worker takes its files one at a time in list order: it reads the file
// in a reader helper (readers/revit/revit_files.hpp through
// reader_helper/reader_calls.hpp; a file over the helper's limits cannot be
// opened), posts the record to the library service (create_project /
// create_template_file) and reports the file through handle_file_parsed:
//   read and posted   success, category, revit_version (none when unreadable)
//   not readable      error "Failed to open RVT file: ...", nothing posted
//   post failed       error "Failed to create project" / "Failed to create template"
// Every file is reported exactly once and no failure stops the worker; it
// does not look at the job's cancellation (later reports of a cancelled job
// find no job and are dropped). The application must outlive the worker:
// App::shutdown stops the runtime it runs on.
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app/app.hpp"
#include "jobs/job_files.hpp"

namespace vd::jobs {

void start_project_worker(App& app, const std::string& library_id, const std::string& job_id,
                          std::vector<JobFile> files);
void start_template_worker(App& app, const std::string& library_id, const std::string& job_id,
                           std::vector<JobFile> files);

// The workers themselves, spawned by the functions above.
boost::asio::awaitable<void> process_project_files(App& app, std::string library_id, std::string job_id,
                                                   std::vector<JobFile> files);
boost::asio::awaitable<void> process_template_files(App& app, std::string library_id, std::string job_id,
                                                    std::vector<JobFile> files);

}  // namespace vd::jobs
