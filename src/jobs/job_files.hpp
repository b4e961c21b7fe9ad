#pragma once
// A library upload job's files once they are on disk, and their sorting into
// the five kinds the program processes.
//
//   ClassifiedFiles kinds = classify_job_files(files, config.allowed_upload_file_extensions);
//   // kinds.families: Door.rfa with type_catalog_file_id = the id of Door.txt
#include <cstdint>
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

// The most a job's file of each kind may hold. A download stops at the
// first byte past its kind's cap, and the file is reported as failed; the
// caps only keep a hostile or broken upload from filling the disk and
// holding a worker, so each is well above what the kind holds in practice.
struct JobFileCaps {
  std::uint64_t families;
  std::uint64_t catalogs;  // and every other file of no kind: none is read
  std::uint64_t projects;
  std::uint64_t templates;
  std::uint64_t pdfs;
  std::uint64_t materials;
};

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
// Families are single components: tens of MiB is already heavy, and the
// add-in opens the file whole in Revit.
inline constexpr std::uint64_t kMaxFamilyBytes = 1 * kGiB;
// A type catalog is a comma-separated text of types and values: even
// thousands of types stay within a few MiB.
inline constexpr std::uint64_t kMaxCatalogBytes = 64 * kMiB;
// Projects are whole building models: large central models reach several
// GiB, and the only reader looks at the file's header.
inline constexpr std::uint64_t kMaxProjectBytes = 16 * kGiB;
// Templates are projects without a building: views, families and
// standards, rarely past a few hundred MiB.
inline constexpr std::uint64_t kMaxTemplateBytes = 4 * kGiB;
// Drawing sets with scanned sheets reach hundreds of MiB; only the first
// page is rendered.
inline constexpr std::uint64_t kMaxPdfBytes = 1 * kGiB;
// Texture pictures (an uncompressed 8k by 8k TIFF of 16-bit RGBA is
// 512 MiB) and material libraries; the thumbnail reader decodes the whole
// picture.
inline constexpr std::uint64_t kMaxMaterialBytes = 1 * kGiB;

inline constexpr JobFileCaps kJobFileCaps{kMaxFamilyBytes,   kMaxCatalogBytes, kMaxProjectBytes,
                                          kMaxTemplateBytes, kMaxPdfBytes,     kMaxMaterialBytes};

// The text after the last "." of the name; empty when there is none or the
// only dot starts the name (".rvt" has no extension).
std::string_view file_extension(std::string_view file_name);

// A file whose lower-cased extension is in none of the lists is left out
// (type catalogs travel only as their family's type_catalog_file_id). A
// family's catalog is the first file named like it with every ".rfa",
// in any case, replaced by ".txt"; names are compared exactly.
ClassifiedFiles classify_job_files(const std::vector<JobFile>& files, const AllowedUploadFileExtensions& kinds);

// The cap of the kind classify_job_files gives a file of this name; a file
// of no kind (a type catalog among them) has the catalogs' cap.
std::uint64_t job_file_cap(std::string_view file_name, const AllowedUploadFileExtensions& kinds,
                           const JobFileCaps& caps);

}  // namespace vd::jobs
