#pragma once
// The kind workers' way to read an outside file: in a reader helper
// (helper_pool.hpp), never in the program's own process. Each call answers
// as the reader it stands for, except that a file the helper could not
// finish (over a limit, the helper killed or broken) fails with the helper's
// text (helper_process.hpp) as if the reader had failed on it.
//
//   auto png = co_await read_pdf_preview(app, path, readers::pdf::default_pdf_engine_file());
//   auto facts = co_await read_project_file(app, path);   // "Failed to open RVT file: ..."
//
// The helper's reply is outside input like any file: every value is checked
// against what its reader can give (sizes, the version's shape) and a reply
// that does not fit fails the file. The error records the reader wrote in
// the helper are written to the program's log as they were.
#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "app/app.hpp"
#include "readers/revit/revit_files.hpp"
#include "utils/result.hpp"

namespace vd::reader_helper {

// The largest preview and thumbnail taken from a helper: far above what
// 400 x 400 RGB as PNG or 800 x 800 RGBA as lossless WebP can be.
inline constexpr std::size_t kMaxPreviewPngBytes = std::size_t{2} << 20;
inline constexpr std::size_t kMaxThumbnailBytes = std::size_t{8} << 20;

// render_pdf_preview (readers/pdf/pdf_preview.hpp).
boost::asio::awaitable<Result<std::string>> read_pdf_preview(App& app, std::string pdf, std::string engine_file);
// make_material_thumbnail (readers/material/material_thumbnail.hpp).
boost::asio::awaitable<std::optional<std::string>> read_material_thumbnail(App& app, std::string image,
                                                                           std::string engine_file);
// read_project_file / read_template_file (readers/revit/revit_files.hpp).
boost::asio::awaitable<Result<readers::RevitFileFacts>> read_project_file(App& app, std::string path);
boost::asio::awaitable<Result<readers::RevitFileFacts>> read_template_file(App& app, std::string path);

}  // namespace vd::reader_helper
