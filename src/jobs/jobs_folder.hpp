#pragma once
#include <filesystem>

#include "utils/result.hpp"

namespace vd {

// "jobs" inside the local data folder.
Result<std::filesystem::path> jobs_folder();

// Deletes the jobs folder with everything in it and, when that succeeded,
// creates it anew. Called once at start; leftovers of earlier runs go.
Result<void> reset_jobs_folder();

}  // namespace vd
