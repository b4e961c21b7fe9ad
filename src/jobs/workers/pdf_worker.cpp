/*
 * Runs one coroutine per started list of PDF files and turns each file into a preview attempt, a
 * record post and a report to the job. The two start functions differ only in where the engine
 * file path comes from; both spawn process_pdf_files detached, so nobody waits for it or receives
 * its errors. Data flows from the JobFile through a PdfFileRequest to the service, while a
 * ParsedFileResult collects the outcome for handle_file_parsed.
 */
#include "jobs/workers/pdf_worker.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "jobs/job_records.hpp"
#include "library/library_client.hpp"
#include "reader_helper/reader_calls.hpp"
#include "readers/pdf/pdf_engine_binding.hpp"
#include "telemetry/log.hpp"

namespace vd::jobs {

namespace asio = boost::asio;

boost::asio::awaitable<void> process_pdf_files(App& app, std::string library_id, std::string job_id,
                                               std::vector<JobFile> files, std::filesystem::path engine_file) {
  for (JobFile& file : files) {
    ParsedFileResult result;
    result.file_id = file.file_id;
    result.category = "PDF";
    // The result starts out as a failure and is turned into a success only after the post, so
    // whichever way a step fails the report already carries its text.
    result.error = "Failed to create pdf file";

    // In a reader helper: a file that makes the engine run away costs the
    // helper, and the record goes without its preview.
    Result<std::string> image = err("not read");
    // An exception here becomes the same kind of error as a failed Result, so the loop still posts
    // this file's record and goes on to the next file.
    try {
      auto reading = reader_helper::read_pdf_preview(app, file.file_path, engine_file.string());
      image = co_await std::move(reading);
    } catch (const std::exception& e) {
      image = err(e.what());
    }

    library::PdfFileRequest request;
    request.library_id = library_id;
    request.file_id = file.file_id;
    request.category = "PDF";
    if (image)
      request.image = std::move(*image);
    else
      log::error({{"message", "parse-pdf: " + image.error()}, {"severity", "critical"}});

    // The service's own failure text is not kept: the page shows the fixed one.
    Result<std::string> created = err("not sent");
    try {
      auto posting = library::create_pdf_file(app, std::move(request));
      created = co_await std::move(posting);
    } catch (const std::exception&) {
    }
    // Still "not sent" when the post threw, so an exception and a refused record both leave the
    // preset error in place.
    if (created) {
      result.success = true;
      result.error.reset();
    }
    (void)handle_file_parsed(app, job_id, std::move(result));
  }
}

StartWorker<JobFile> pdf_worker(std::filesystem::path engine_file) {
  // The returned function keeps its own copy of the path and gives each coroutine another, so it
  // can be called repeatedly or destroyed while a worker runs.
  return [engine_file](App& app, const std::string& library_id, const std::string& job_id, std::vector<JobFile> files) {
    asio::co_spawn(app.runtime(), process_pdf_files(app, library_id, job_id, std::move(files), engine_file),
                   asio::detached);
  };
}

void start_pdf_worker(App& app, const std::string& library_id, const std::string& job_id, std::vector<JobFile> files) {
  asio::co_spawn(app.runtime(),
                 process_pdf_files(app, library_id, job_id, std::move(files), readers::pdf::default_pdf_engine_file()),
                 asio::detached);
}

}  // namespace vd::jobs
