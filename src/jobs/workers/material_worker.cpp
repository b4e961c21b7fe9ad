/*
 * Creates a library entry for each material file, one after another, and reports every outcome to
 * the job's count. Both ways of starting spawn the same coroutine detached on the runtime and
 * differ only in where the engine file path comes from. For each file an image is tried first,
 * then the create request goes out with or without it, and the report comes last.
 */
#include "jobs/workers/material_worker.hpp"

#include "jobs/job_records.hpp"
#include "library/library_client.hpp"
#include "reader_helper/reader_calls.hpp"
#include "readers/material/material_thumbnail.hpp"
#include "readers/material/thumbnail_engine_binding.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <exception>
#include <optional>
#include <utility>

namespace vd::jobs {

namespace asio = boost::asio;

void start_material_worker(App& app, const std::string& library_id, const std::string& job_id,
                           std::vector<MaterialFile> files) {
  asio::co_spawn(
      app.runtime(),
      process_material_files(app, library_id, job_id, std::move(files), readers::default_thumbnail_engine_file()),
      asio::detached);
}

StartWorker<MaterialFile> material_worker(std::filesystem::path engine_file) {
  return [engine_file](App& app, const std::string& library_id, const std::string& job_id,
                       std::vector<MaterialFile> files) {
    asio::co_spawn(app.runtime(), process_material_files(app, library_id, job_id, std::move(files), engine_file),
                   asio::detached);
  };
}

// Strings, list and path are taken by value because the coroutine outlives the call that spawned
// it; `app` is only referenced and must outlive the run.
asio::awaitable<void> process_material_files(App& app, std::string library_id, std::string job_id,
                                             std::vector<MaterialFile> files, std::filesystem::path engine_file) {
  for (MaterialFile& file : files) {
    ParsedFileResult result;
    result.file_id = file.file_id;
    result.category = kMaterialCategory;
    // Failure is the preset outcome: only a successful create clears this text, so a refused
    // request and an exception report the same error.
    result.error = "Failed to create material file";

    // Only the image kinds are decoded; others ("adsklib") go without image.
    std::optional<std::string> image;
    if (readers::has_thumbnail_format(file.extension)) {
      // In a reader helper; any failure there leaves the material without image.
      try {
        auto reading = reader_helper::read_material_thumbnail(app, file.file_path, engine_file.string());
        image = co_await std::move(reading);
      } catch (const std::exception&) {
        image.reset();
      }
    }

    // The file id is moved away here, which is why `result` took its own copy at the top of the
    // loop.
    library::MaterialRequest request{library_id, std::move(file.file_id), kMaterialCategory, std::move(image)};
    // Whatever happens to the request, the file is reported: a job waits
    // for every one of its files.
    try {
      auto created = co_await library::create_material_file(app, std::move(request));
      if (created) {
        result.success = true;
        result.error.reset();
      }
    } catch (const std::exception&) {
    }
    (void)handle_file_parsed(app, job_id, std::move(result));
  }
}

}  // namespace vd::jobs
