#include "jobs/jobs_folder.hpp"

#include "app_settings/app_settings.hpp"

namespace vd {

std::filesystem::path jobs_folder() { return app_data_dir() / "jobs"; }

Result<void> reset_jobs_folder() {
  std::error_code ec;
  auto folder = jobs_folder();
  if (!std::filesystem::exists(folder, ec)) return err("jobs folder does not exist");
  std::filesystem::remove_all(folder, ec);
  if (ec) return err("failed to delete the jobs folder: " + ec.message());
  std::filesystem::create_directory(folder, ec);
  if (ec) return err("failed to create the jobs folder: " + ec.message());
  return {};
}

}  // namespace vd
