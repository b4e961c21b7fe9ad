#include "jobs/upload_job.hpp"

#include "download/download.hpp"
#include "jobs/job_records.hpp"
#include "jobs/job_states.hpp"
#include "library/library_client.hpp"
#include "revit/requests.hpp"
#include "telemetry/log.hpp"
#include "utils/async/run_blocking.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <optional>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

namespace vd::jobs {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

constexpr const char* kCancelled = "Job failed: cancelled";

// A job's token, registered under its id for as long as process_job runs
// and dropped (not cancelled) however that ends: a job that fails early
// leaves nothing behind.
class RegisteredToken {
 public:
  RegisteredToken(App& app, std::string job_id) : app_(app), job_id_(std::move(job_id)) {
    std::lock_guard lock(job_cancellations(app_).mutex);
    // A job id is never reused by the page; a replaced entry is dropped as it is.
    job_cancellations(app_).tokens.insert_or_assign(job_id_, token_);
  }
  ~RegisteredToken() {
    std::lock_guard lock(job_cancellations(app_).mutex);
    job_cancellations(app_).tokens.erase(job_id_);
  }
  RegisteredToken(const RegisteredToken&) = delete;
  RegisteredToken& operator=(const RegisteredToken&) = delete;

  const CancellationToken& token() const { return token_; }

 private:
  App& app_;
  std::string job_id_;
  CancellationToken token_;
};

// The job's folder, created with its missing parents.
asio::awaitable<Result<fs::path>> make_job_folder(App& app, const std::string& job_id) {
  auto folder = job_folder(job_id);
  if (!folder) co_return err(folder.error());
  auto create = [path = *folder]() -> Result<void> {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return err(ec.message());
    return {};
  };
  auto created = co_await run_blocking(app.blocking(), std::move(create));
  if (!created) co_return err(created.error());
  co_return *folder;
}

struct PlannedDownload {
  std::string url;
  std::string file_name;
  fs::path target;
  SizeLimit limit;
};

// "1 GiB", "64 MiB" or "1500 bytes".
std::string size_text(std::uint64_t bytes) {
  if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// Downloads `planned` with at most kMaxParallelDownloads running at once.
// Answers, for each planned file in order, why its size failed it, or
// nothing (other failures fail the file where it is read).
asio::awaitable<std::vector<std::optional<std::string>>> download_all(App& app,
                                                                      const std::vector<PlannedDownload>& planned) {
  auto failed = std::make_shared<std::vector<std::optional<std::string>>>(planned.size());
  if (planned.empty()) co_return std::move(*failed);
  // Each runner takes the next file not yet taken until none is left.
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  auto take = [next, &planned]() -> std::optional<std::size_t> {
    const std::size_t i = next->fetch_add(1);
    return i < planned.size() ? std::optional(i) : std::nullopt;
  };
  auto runner = [&app, &planned, take, failed]() -> asio::awaitable<void> {
    while (const std::optional<std::size_t> i = take()) {
      const PlannedDownload& file = planned[*i];
      std::optional<fs::path> target = file.target;
      // The SAS address carries its own authorisation: no access token.
      auto saved = co_await download(app, file.url, file.file_name, false, std::move(target), file.limit);
      if (saved) continue;
      if (saved.error() == DownloadError::too_large)
        (*failed)[*i] = kFileTooLarge + size_text(file.limit.max_bytes);
      else if (saved.error() == DownloadError::wrong_size)
        (*failed)[*i] = kFileNotListedSize;
    }
  };
  const std::size_t runners = std::min(planned.size(), kMaxParallelDownloads);
  using Op = decltype(asio::co_spawn(app.runtime(), runner(), asio::deferred));
  std::vector<Op> ops;
  ops.reserve(runners);
  for (std::size_t i = 0; i < runners; ++i) ops.push_back(asio::co_spawn(app.runtime(), runner(), asio::deferred));
  auto group = asio::experimental::make_parallel_group(std::move(ops));
  auto done = group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  co_await std::move(done);
  co_return std::move(*failed);
}

// Families race the job's cancellation; the add-in request is given up
// between frames, never in the middle of one.
asio::awaitable<Result<void>> send_families(App& app, const ProcessJobRequest& request,
                                            std::vector<revit::RfaFile> families, CancellationToken cancel) {
  if (families.empty()) co_return Result<void>{};
  if (cancel.is_cancelled()) co_return err(kCancelled);
  revit::EnqueueRfaFilesCommand command{request.library_id, request.job_id, std::move(families)};
  auto sent = co_await revit::enqueue_rfa_files(app, request.id, std::move(command), request.instance_id, cancel);
  if (!sent && sent.error() == revit::kRequestStopped) co_return err(kCancelled);
  co_return sent;
}

// A local kind: its worker starts unless the job is cancelled by now.
template <typename File>
Result<void> start_worker(App& app, const StartWorker<File>& start, const ProcessJobRequest& request,
                          std::vector<File> files, const CancellationToken& cancel) {
  if (files.empty()) return {};
  if (cancel.is_cancelled()) return err(kCancelled);
  start(app, request.library_id, request.job_id, std::move(files));
  return {};
}

}  // namespace

asio::awaitable<Result<FetchedJobFiles>> fetch_job_files(App& app, std::string library_id, std::string job_id,
                                                         fs::path folder, JobFileCaps caps) {
  auto listed = co_await library::get_job_files(app, std::move(library_id), std::move(job_id));
  if (!listed) co_return err(listed.error());

  // The names that keep their place in the job's folder: the first file of
  // each. A later file of a used name goes to a subfolder named by its id,
  // unless that id could not be a folder there (not a plain name, or the name
  // of a file in the folder). A repeated id is left out: its record and its
  // result could not be told from the first's.
  std::set<std::string> names;
  for (const library::FileUpload& upload : *listed)
    if (is_plain_file_name(upload.file_name)) names.insert(upload.file_name);
  FetchedJobFiles fetched;
  std::vector<PlannedDownload> planned;
  std::vector<fs::path> subfolders;
  std::set<std::string> placed;
  std::set<std::string> ids;
  auto leave_out = [&](const library::FileUpload& upload, const char* why) {
    ParsedFileResult failed;
    failed.file_id = upload.file_id;
    failed.error = why;
    fetched.left_out.push_back(std::move(failed));
  };
  for (library::FileUpload& upload : *listed) {
    if (!is_plain_file_name(upload.file_name)) {
      leave_out(upload, kInvalidFileName);
      continue;
    }
    if (!ids.insert(upload.file_id).second) {
      leave_out(upload, kRepeatedFileId);
      continue;
    }
    fs::path target = folder / upload.file_name;
    if (!placed.insert(upload.file_name).second) {
      // The first of a name keeps its place beside the family it may be the
      // catalog of; the others must not overwrite it.
      if (!is_plain_file_name(upload.file_id) || names.contains(upload.file_id)) {
        leave_out(upload, kFileNameTaken);
        continue;
      }
      subfolders.push_back(folder / upload.file_id);
      target = subfolders.back() / upload.file_name;
    }
    // Held to its kind's cap, and to the service's size when it lists one.
    const SizeLimit limit{job_file_cap(upload.file_name, app.config().allowed_upload_file_extensions, caps),
                          upload.file_size};
    fetched.files.push_back({upload.file_id, target.string(), upload.file_name});
    planned.push_back({std::move(upload.blob_sas_uri), std::move(upload.file_name), std::move(target), limit});
  }
  if (!subfolders.empty()) {
    auto create = [subfolders] {
      for (const fs::path& sub : subfolders) {
        std::error_code ec;
        fs::create_directory(sub, ec);  // a failure fails that file's download
      }
    };
    co_await run_blocking(app.blocking(), std::move(create));
  }
  // A file whose size failed it is not on disk: it is left out, and no
  // other file takes it for a type catalog.
  const std::vector<std::optional<std::string>> failed = co_await download_all(app, planned);
  std::vector<JobFile> kept;
  kept.reserve(fetched.files.size());
  for (std::size_t i = 0; i < fetched.files.size(); ++i) {
    if (!failed[i]) {
      kept.push_back(std::move(fetched.files[i]));
      continue;
    }
    ParsedFileResult result;
    result.file_id = std::move(fetched.files[i].file_id);
    result.error = *failed[i];
    fetched.left_out.push_back(std::move(result));
  }
  fetched.files = std::move(kept);
  co_return fetched;
}

asio::awaitable<Result<void>> process_job(App& app, ProcessJobRequest request, KindWorkers workers) {
  return process_job(app, std::move(request), std::move(workers), kJobFileCaps);
}

asio::awaitable<Result<void>> process_job(App& app, ProcessJobRequest request, KindWorkers workers, JobFileCaps caps) {
  if (!is_plain_file_name(request.job_id)) co_return err("Invalid job id");
  const RegisteredToken registered(app, request.job_id);
  const CancellationToken& cancel = registered.token();

  auto folder = co_await make_job_folder(app, request.job_id);
  if (!folder) co_return err(folder.error());
  auto fetched = co_await fetch_job_files(app, request.library_id, request.job_id, *folder, caps);
  if (!fetched) co_return err("Failed to get files: " + fetched.error());
  ClassifiedFiles kinds = classify_job_files(fetched->files, app.config().allowed_upload_file_extensions);

  // The whole count goes in before any file can be reported.
  std::uint64_t counted = 0;
  for (std::size_t count : {kinds.families.size(), kinds.projects.size(), kinds.templates.size(), kinds.pdfs.size(),
                            kinds.materials.size(), fetched->left_out.size()}) {
    if (count > 0) add_to_job(app, request.job_id, count);
    counted += count;
  }
  if (!kinds.families.empty()) {
    std::set<std::string> ids;
    for (const revit::RfaFile& family : kinds.families) ids.insert(family.file_id);
    expect_family_results(app, request.job_id, request.instance_id, request.library_id, ids);
  }
  // The page waits for the event that completes its job: files the job could
  // not take are reported at once, and a job with nothing to count ends here.
  if (!cancel.is_cancelled()) {
    if (counted == 0) complete_empty_job(app, request.job_id);
    for (ParsedFileResult& failed : fetched->left_out) (void)handle_file_parsed(app, request.job_id, std::move(failed));
  }

  // The local kinds start at once; the families' request is the only branch
  // that waits. Results are combined in branch order all the same.
  std::vector<Result<void>> results(5);
  results[1] = start_worker(app, workers.projects, request, std::move(kinds.projects), cancel);
  results[2] = start_worker(app, workers.templates, request, std::move(kinds.templates), cancel);
  results[3] = start_worker(app, workers.pdfs, request, std::move(kinds.pdfs), cancel);
  results[4] = start_worker(app, workers.materials, request, std::move(kinds.materials), cancel);
  results[0] = co_await send_families(app, request, std::move(kinds.families), cancel);

  for (Result<void>& result : results)
    if (!result) co_return result;
  co_return Result<void>{};
}

asio::awaitable<Result<void>> cancel_process_job(App& app, CancelJobRequest request) {
  if (!is_plain_file_name(request.job_id)) co_return err("Invalid job id");
  std::optional<CancellationToken> token;
  {
    std::lock_guard lock(job_cancellations(app).mutex);
    auto it = job_cancellations(app).tokens.find(request.job_id);
    if (it != job_cancellations(app).tokens.end()) {
      token = std::move(it->second);
      job_cancellations(app).tokens.erase(it);
    }
  }
  if (token) token->cancel();
  auto sent = co_await revit::cancel_process_rfas(app, request.id, request.instance_id, request.job_id);
  if (!sent)
    log::error({{"message", "Failed to cancel processing rfa files: " + sent.error()},
                {"operationId", request.id},
                {"endpoint", "cancel_process_job"}});
  auto clean = [job_id = request.job_id] { clean_job_folder(job_id); };
  co_await run_blocking(app.blocking(), std::move(clean));
  remove_job(app, request.job_id);
  co_return sent;
}

}  // namespace vd::jobs
