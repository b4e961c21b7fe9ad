#pragma once
// The worker that an upload job starts for its PDF documents: for each file,
// in list order and one at a time, it renders the preview (in a reader
// helper: reader_helper/reader_calls.hpp), posts the document's record to the
// library service and reports the file to the job. A document over the
// helper's limits goes without preview, like one the engine cannot read.
//
//   start_pdf_worker(app, "lib-7", "job-1", kinds.pdfs);   // returns at once
//   // per file: POST .../files/<file id>/pdf  {category "PDF", image?}
//   //           "file-parsed" {file_id, category "PDF", success, error?}
//
// A preview that cannot be had is logged ("parse-pdf: " and the reason,
// severity "critical") and the record goes without "image". The file's
// result reflects the post alone: success, or the error "Failed to create
// pdf file". The worker runs through its whole list, cancelled job or not.
#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app/app.hpp"
#include "jobs/job_files.hpp"
#include "jobs/kind_workers.hpp"

namespace vd::jobs {

// A StartWorker<JobFile>, with the engine beside the program.
void start_pdf_worker(App& app, const std::string& library_id, const std::string& job_id, std::vector<JobFile> files);

// The same worker with the engine in `engine_file`.
StartWorker<JobFile> pdf_worker(std::filesystem::path engine_file);

boost::asio::awaitable<void> process_pdf_files(App& app, std::string library_id, std::string job_id,
                                               std::vector<JobFile> files, std::filesystem::path engine_file);

}  // namespace vd::jobs
