#pragma once
// What a Revit project or template on disk tells about itself: the version
// of Revit that saved it and, for a project, its preview picture.
//
//   auto facts = read_project_file(path);  // blocking: on the blocking pool
//   // RevitFileFacts {revit_version?, preview?}
//
// Only a file that cannot be opened as a compound file fails ("Failed to
// open RVT file: " / "Failed to open RTE file: " + the reason). A preview or
// version that cannot be read leaves its field empty and writes one
// critical error record, "parse-rvt: " / "parse-rte: " + the reason, so
// the file can still be indexed.
#include "utils/result.hpp"

#include <optional>
#include <string>

namespace vd::readers {

struct RevitFileFacts {
  std::optional<std::string> revit_version;
  std::optional<std::string> preview;  // PNG bytes; never read for a template
};

Result<RevitFileFacts> read_project_file(const std::string& path);
Result<RevitFileFacts> read_template_file(const std::string& path);

}  // namespace vd::readers
