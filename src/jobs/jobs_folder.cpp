/*
 * Locates the jobs folder under the app's data folder and empties it by deleting and recreating
 * it.
 */
#include "jobs/jobs_folder.hpp"

#include "config/identity.hpp"

namespace vd {

Result<std::filesystem::path> jobs_folder() {
  auto data = app_data_dir();
  if (!data) return err(data.error());
  return *data / "jobs";
}

Result<void> reset_jobs_folder() {
  std::error_code ec;
  auto found = jobs_folder();
  if (!found) return err(found.error());
  const std::filesystem::path folder = *found;
  // A missing folder is an error and is not created here, so a caller cannot count on the folder
  // existing after a failure.
  if (!std::filesystem::exists(folder, ec)) return err("jobs folder does not exist");
  std::filesystem::remove_all(folder, ec);
  if (ec) return err("failed to delete the jobs folder: " + ec.message());
  std::filesystem::create_directory(folder, ec);
  if (ec) return err("failed to create the jobs folder: " + ec.message());
  return {};
}

}  // namespace vd
