#pragma once
// Library upload jobs on the program's side: the page has put a job's files
// into blob storage; the program downloads them into the job's folder, sends
// the families to a connected add-in for parsing, hands the other kinds to
// their workers, and reports every file with "file-parsed" until the job is
// complete. A file the job cannot take (a name that is not a plain file
// name, a repeated id, a download past its kind's cap or not of its listed
// size) is reported as failed; a job without a file to count ends at once
// with one completing event that names no file.
//
//   auto started = co_await process_job(app, {id, instance_id, library_id, job_id}, kind_workers());
//   // returns once the families are with the add-in and the workers run
//   auto stopped = co_await cancel_process_job(app, {id, instance_id, job_id});
//
// Cancelling stops only what has not started: the downloads finish, a
// started worker runs through its list, and results that arrive after the
// job's record is gone are refused ("Job not found").
#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "jobs/job_files.hpp"
#include "jobs/job_records.hpp"
#include "jobs/kind_workers.hpp"
#include "utils/result.hpp"
#include "utils/uuid.hpp"

namespace vd::jobs {

// The arguments of the commands `process_job` and `cancel_process_job`.
struct ProcessJobRequest {
  std::string id;    // the request id of the add-in messages
  Uuid instance_id;  // where the families go
  std::string library_id;
  std::string job_id;
};
BOOST_DESCRIBE_STRUCT(ProcessJobRequest, (), (id, instance_id, library_id, job_id))

struct CancelJobRequest {
  std::string id;
  Uuid instance_id;
  std::string job_id;
};
BOOST_DESCRIBE_STRUCT(CancelJobRequest, (), (id, instance_id, job_id))

// At most this many of a job's files are downloaded at once.
inline constexpr std::size_t kMaxParallelDownloads = 16;

boost::asio::awaitable<Result<void>> process_job(App& app, ProcessJobRequest request, KindWorkers workers);
// The same with other caps on the files' sizes than kJobFileCaps.
boost::asio::awaitable<Result<void>> process_job(App& app, ProcessJobRequest request, KindWorkers workers,
                                                 JobFileCaps caps);

boost::asio::awaitable<Result<void>> cancel_process_job(App& app, CancelJobRequest request);

// A job's files as fetched: those in its folder, and those left out of it,
// each as its failed result.
struct FetchedJobFiles {
  std::vector<JobFile> files;
  std::vector<ParsedFileResult> left_out;
};

// Why a listed file is left out of its job.
inline constexpr const char* kInvalidFileName = "Failed to place file: invalid file name";
inline constexpr const char* kRepeatedFileId = "Failed to place file: repeated file id";
inline constexpr const char* kFileNameTaken = "Failed to place file: another file of the job has its name";
// Why a file's download fails its file: the first is followed by its kind's
// cap ("1 GiB"); the second is a file longer or shorter than the size the
// library service lists for it.
inline constexpr const char* kFileTooLarge = "Failed to download file: the file is larger than ";
inline constexpr const char* kFileNotListedSize = "Failed to download file: the file is not the size the library lists";

// Lists the job's files with the library service and downloads them into
// `folder`, at most kMaxParallelDownloads at a time. A name that is not a
// plain file name is left out, and so is a repeated file id; of several
// files with one name the first keeps it and the others go to a subfolder
// named by their file id, unless that id cannot name one there. A download
// past its kind's cap in `caps`, or not of the size the service lists, is
// stopped, removed and left out; any other failed download is not an error
// here: its file fails where it is read.
boost::asio::awaitable<Result<FetchedJobFiles>> fetch_job_files(App& app, std::string library_id, std::string job_id,
                                                                std::filesystem::path folder,
                                                                JobFileCaps caps = kJobFileCaps);

}  // namespace vd::jobs
