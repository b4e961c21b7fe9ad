#pragma once
// A library upload job's files once they are on disk, and their sorting into
// the five kinds the program processes.
//
//   ClassifiedFiles kinds = classify_job_files(files, config.allowed_upload_file_extensions);
//   // kinds.families: Door.rfa with type_catalog_file_id = the id of Door.txt
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "addin_messages/protocol.hpp"

namespace vd::jobs {

struct JobFile {
  std::string file_id;
  std::string file_path;  // where it was downloaded
  std::string file_name;  // as the library service names it
};

struct MaterialFile {
  std::string file_id;
  std::string file_path;
  std::string extension;  // lower case, without the dot
};

// In branch order; each list keeps the order of the job's file list.
struct ClassifiedFiles {
  std::vector<revit::RfaFile> families;
  std::vector<JobFile> projects;
  std::vector<JobFile> templates;
  std::vector<JobFile> pdfs;
  std::vector<MaterialFile> materials;
};

// The text after the last "." of the name; empty when there is none or the
// only dot starts the name (".rvt" has no extension).
std::string_view file_extension(std::string_view file_name);

// A file whose lower-cased extension is in none of the lists is left out
// (type catalogs travel only as their family's type_catalog_file_id). A
// family's catalog is the first file named like it with every ".rfa",
// in any case, replaced by ".txt"; names are compared exactly.
ClassifiedFiles classify_job_files(const std::vector<JobFile>& files, const AllowedUploadFileExtensions& kinds);

}  // namespace vd::jobs
