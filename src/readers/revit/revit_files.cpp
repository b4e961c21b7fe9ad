#include "readers/revit/revit_files.hpp"

#include "readers/revit/compound_file.hpp"
#include "readers/revit/revit_streams.hpp"
#include "telemetry/log.hpp"

namespace vd::readers {

namespace {

void log_critical(const std::string& prefix, const std::string& why) {
  log::error({{"message", prefix + why}, {"severity", "critical"}});
}

}  // namespace

Result<library::ProjectRequest> parse_rvt(const std::string& library_id, const jobs::JobFile& file) {
  auto document = CompoundFile::open(file.file_path);
  if (!document) return err("Failed to open RVT file: " + document.error());

  library::ProjectRequest request{library_id, file.file_id, "RVT", std::nullopt, std::nullopt};
  if (auto image = read_revit_preview(*document))
    request.image = std::move(*image);
  else
    log_critical("parse-rvt: ", image.error());
  if (auto version = read_revit_version(*document))
    request.revit_version = std::move(*version);
  else
    log_critical("parse-rvt: ", version.error());
  return request;
}

Result<library::TemplateRequest> parse_rte(const std::string& library_id, const jobs::JobFile& file) {
  auto document = CompoundFile::open(file.file_path);
  if (!document) return err("Failed to open RTE file: " + document.error());

  library::TemplateRequest request{library_id, file.file_id, "RTE", std::nullopt};
  if (auto version = read_revit_version(*document))
    request.revit_version = std::move(*version);
  else
    log_critical("parse-rte: ", version.error());
  return request;
}

}  // namespace vd::readers
