#pragma once
// A Revit project or template on disk turned into the library record that
// describes it.
//
//   auto request = parse_rvt(library_id, file);  // blocking: on the blocking pool
//   // ProjectRequest {library_id, file_id, "RVT", revit_version?, image?}
//
// Only a file that cannot be opened as a compound file fails ("Failed to
// open RVT file: " / "Failed to open RTE file: " + the reason). A preview or
// version that cannot be read leaves its field empty and writes one
// critical error record, "parse-rvt: " / "parse-rte: " + the reason, so
// the file is still indexed.
#include "jobs/job_files.hpp"
#include "library/library_client.hpp"
#include "utils/result.hpp"

#include <string>

namespace vd::readers {

Result<library::ProjectRequest> parse_rvt(const std::string& library_id, const jobs::JobFile& file);
Result<library::TemplateRequest> parse_rte(const std::string& library_id, const jobs::JobFile& file);

}  // namespace vd::readers
