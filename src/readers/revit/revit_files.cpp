/*
 * Opens the document once and lends that one handle to the stream readers in turn. Only a failed
 * open returns an error; each later read stands alone, so a project whose preview fails still has
 * its version looked up, and facts with both fields empty are still a success.
 */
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

Result<RevitFileFacts> read_project_file(const std::string& path) {
  auto document = CompoundFile::open(path);
  if (!document) return err("Failed to open RVT file: " + document.error());

  RevitFileFacts facts;
  // Preview before version only fixes the order of the log records; each reader opens its own
  // stream.
  if (auto image = read_revit_preview(*document))
    facts.preview = std::move(*image);
  else
    log_critical("parse-rvt: ", image.error());
  if (auto version = read_revit_version(*document))
    facts.revit_version = std::move(*version);
  else
    log_critical("parse-rvt: ", version.error());
  return facts;
}

// Never asks for the preview, so its absence logs nothing.
Result<RevitFileFacts> read_template_file(const std::string& path) {
  auto document = CompoundFile::open(path);
  if (!document) return err("Failed to open RTE file: " + document.error());

  RevitFileFacts facts;
  if (auto version = read_revit_version(*document))
    facts.revit_version = std::move(*version);
  else
    log_critical("parse-rte: ", version.error());
  return facts;
}

}  // namespace vd::readers
