#pragma once
// The worker that registers a job's material files with the library
// service, each in the category "Material & Textures", an image file with
// its thumbnail.
//
//   start_material_worker(app, library_id, job_id, kinds.materials);  // returns at once
//   // per file, in list order: POST .../files/<file id>/material
//   //   (category, image = lossless WebP when one could be made),
//   // then "file-parsed" for the job
//
// A material never fails for want of a thumbnail: without one it is posted
// with its category alone. A file fails only when its record is refused or
// not answered ("Failed to create material file"). The thumbnails are made
// in a reader helper (reader_helper/reader_calls.hpp), one file at a time; a
// picture over the helper's limits goes without one. The worker never looks
// at the job's cancellation and ends after its last file.
#include "app/app.hpp"
#include "jobs/job_files.hpp"
#include "jobs/kind_workers.hpp"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace vd::jobs {

inline constexpr const char* kMaterialCategory = "Material & Textures";

// Copies the ids and the list, spawns process_material_files detached on the
// shared runtime and returns. Shaped as StartWorker<MaterialFile>;
// the thumbnail library is the one beside the program.
void start_material_worker(App& app, const std::string& library_id, const std::string& job_id,
                           std::vector<MaterialFile> files);

// The same worker with the thumbnail library in `engine_file`.
StartWorker<MaterialFile> material_worker(std::filesystem::path engine_file);

// The worker itself: each file's record, then its result to the job.
boost::asio::awaitable<void> process_material_files(App& app, std::string library_id, std::string job_id,
                                                    std::vector<MaterialFile> files, std::filesystem::path engine_file);

}  // namespace vd::jobs
