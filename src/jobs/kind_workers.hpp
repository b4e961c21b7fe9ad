#pragma once
// The workers that read a job's project, template, PDF and material files on
// the program's side. Each start function copies what it needs, spawns its
// worker on the shared runtime and returns at once; the worker takes the
// files one at a time in list order and reports each through
// handle_file_parsed with the job id it was given. A started worker runs
// through its whole list, cancelled job or not.
#include <functional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "jobs/job_files.hpp"

namespace vd::jobs {

template <typename File>
using StartWorker =
    std::function<void(App& app, const std::string& library_id, const std::string& job_id, std::vector<File> files)>;

struct KindWorkers {
  StartWorker<JobFile> projects;
  StartWorker<JobFile> templates;
  StartWorker<JobFile> pdfs;
  StartWorker<MaterialFile> materials;
};

// The workers of this build.
const KindWorkers& kind_workers();

}  // namespace vd::jobs
