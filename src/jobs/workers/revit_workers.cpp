#include "jobs/workers/revit_workers.hpp"

#include "jobs/job_records.hpp"
#include "library/library_client.hpp"
#include "reader_helper/reader_calls.hpp"
#include "readers/revit/revit_files.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <exception>

namespace vd::jobs {

namespace asio = boost::asio;

namespace {

// What differs between projects and templates.
template <typename Request>
struct Kind {
  const char* category;
  const char* open_failure;  // for a reader that throws, as for one that cannot open
  const char* record_failure;
  asio::awaitable<Result<readers::RevitFileFacts>> (*read)(App&, std::string);
  Request (*request)(const std::string&, const JobFile&, readers::RevitFileFacts);
  asio::awaitable<Result<std::string>> (*create)(App&, Request);
};

// The project's record: what the file told, under the job's ids.
library::ProjectRequest rvt_request(const std::string& library_id, const JobFile& file, readers::RevitFileFacts facts) {
  return library::ProjectRequest{library_id, file.file_id, "RVT", std::move(facts.revit_version),
                                 std::move(facts.preview)};
}

library::TemplateRequest rte_request(const std::string& library_id, const JobFile& file,
                                     readers::RevitFileFacts facts) {
  return library::TemplateRequest{library_id, file.file_id, "RTE", std::move(facts.revit_version)};
}

const Kind<library::ProjectRequest> kProjects{
    "RVT",       "Failed to open RVT file: ", "Failed to create project", reader_helper::read_project_file,
    rvt_request, library::create_project};
const Kind<library::TemplateRequest> kTemplates{
    "RTE",       "Failed to open RTE file: ",  "Failed to create template", reader_helper::read_template_file,
    rte_request, library::create_template_file};

template <typename Request>
asio::awaitable<void> process_one(App& app, const Kind<Request>& kind, const std::string& library_id,
                                  const JobFile& file, ParsedFileResult& result) {
  // The compound-file reader runs in a reader helper: a hostile document
  // costs the helper, and the file fails as one that cannot be opened.
  auto reading = kind.read(app, file.file_path);
  Result<readers::RevitFileFacts> facts = co_await std::move(reading);
  if (!facts) {
    result.error = facts.error();
    co_return;
  }
  Request request = kind.request(library_id, file, std::move(*facts));
  std::optional<std::string> version = request.revit_version;
  Result<std::string> created = err(std::string(kind.record_failure));
  try {
    auto posting = kind.create(app, std::move(request));
    created = co_await std::move(posting);
  } catch (const std::exception&) {
    // The file was read; only its record failed.
  }
  if (!created) {
    // The library client has printed the status; the page gets the kind's text.
    result.error = kind.record_failure;
    co_return;
  }
  result.success = true;
  result.revit_version = std::move(version);
}

template <typename Request>
asio::awaitable<void> process_files(App& app, const Kind<Request>& kind, std::string library_id, std::string job_id,
                                    std::vector<JobFile> files) {
  for (const JobFile& file : files) {
    ParsedFileResult result;
    result.file_id = file.file_id;
    result.category = kind.category;
    try {
      co_await process_one(app, kind, library_id, file, result);
    } catch (const std::exception& e) {
      // Out of memory, say: the file still counts, so the job can complete.
      result = {file.file_id, kind.category, std::nullopt, std::string(kind.open_failure) + e.what(), false};
    }
    (void)handle_file_parsed(app, job_id, std::move(result));
  }
}

}  // namespace

asio::awaitable<void> process_project_files(App& app, std::string library_id, std::string job_id,
                                            std::vector<JobFile> files) {
  return process_files(app, kProjects, std::move(library_id), std::move(job_id), std::move(files));
}

asio::awaitable<void> process_template_files(App& app, std::string library_id, std::string job_id,
                                             std::vector<JobFile> files) {
  return process_files(app, kTemplates, std::move(library_id), std::move(job_id), std::move(files));
}

void start_project_worker(App& app, const std::string& library_id, const std::string& job_id,
                          std::vector<JobFile> files) {
  asio::co_spawn(app.runtime(), process_project_files(app, library_id, job_id, std::move(files)), asio::detached);
}

void start_template_worker(App& app, const std::string& library_id, const std::string& job_id,
                           std::vector<JobFile> files) {
  asio::co_spawn(app.runtime(), process_template_files(app, library_id, job_id, std::move(files)), asio::detached);
}

}  // namespace vd::jobs
