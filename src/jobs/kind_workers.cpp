#include "jobs/kind_workers.hpp"

#include "jobs/job_records.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace vd::jobs {

namespace asio = boost::asio;

namespace {

// The readers of these kinds are not part of this build: each file is
// reported as failed, so the job still completes and the page can say why.
template <typename File>
StartWorker<File> unavailable(std::string kind) {
  return [kind](App& app, const std::string&, const std::string& job_id, std::vector<File> files) {
    auto worker = [](App& app, std::string job_id, std::vector<File> files, std::string kind) -> asio::awaitable<void> {
      for (File& file : files) {
        ParsedFileResult result;
        result.file_id = std::move(file.file_id);
        result.error = "Reading " + kind + " files is not available in this build";
        (void)handle_file_parsed(app, job_id, std::move(result));
      }
      co_return;
    };
    asio::co_spawn(app.runtime(), worker(app, job_id, std::move(files), kind), asio::detached);
  };
}

}  // namespace

const KindWorkers& kind_workers() {
  static const KindWorkers workers{unavailable<JobFile>("project"), unavailable<JobFile>("template"),
                                   unavailable<JobFile>("PDF"), unavailable<MaterialFile>("material")};
  return workers;
}

}  // namespace vd::jobs
