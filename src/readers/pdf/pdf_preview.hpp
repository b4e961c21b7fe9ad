#pragma once
// The preview of a PDF document: its first page drawn at most 400 x 400
// pixels, aspect ratio kept, on opaque white, as an 8-bit RGB PNG in memory.
//
//   auto png = render_pdf_preview("/jobs/j/Sheet.pdf");
//   // A4 portrait: 283 x 400; 200 x 200 points: 400 x 400; 2000 x 100: 400 x 20
//
// Blocking: call it on the blocking pool. Renders of the whole process take
// turns at the engine (see pdf_engine_binding.hpp). Failures, each ending
// the render:
//   "Failed to load the PDF library: ..."            no usable engine file
//   "Failed to open the PDF file: <system text>"     missing, unreadable, not a regular file
//   "Failed to read the PDF file"                    reading failed midway
//   "The file is not a PDF document or is damaged"
//   "The PDF document is protected by a password"
//   "The PDF document is protected in a way the PDF library does not support"
//   "The PDF document has no pages"
//   "The PDF page has no usable size (<w> x <h> points)"  zero, negative, endless, or too
//                                                         thin to give one pixel a side
//   "Failed to create the preview bitmap", "Failed to draw the PDF page",
//   "Failed to encode the preview as PNG: ..."
#include <filesystem>
#include <string>

#include "utils/result.hpp"

namespace vd::readers::pdf {

inline constexpr int kPreviewWidth = 400;
inline constexpr int kPreviewMaxHeight = 400;

struct PreviewSize {
  int width = 0;
  int height = 0;
  bool operator==(const PreviewSize&) const = default;
};

// The output size for a page of `width` x `height` points, worked in 32-bit
// floating point: scaled to 400 wide, or to 400 high when that would be
// taller; each side rounded to nearest, halves away from zero.
Result<PreviewSize> preview_size(float width, float height);

// With the engine in `engine_file` (an absolute path).
Result<std::string> render_pdf_preview(const std::filesystem::path& pdf, const std::filesystem::path& engine_file);
// With the engine beside the program.
Result<std::string> render_pdf_preview(const std::filesystem::path& pdf);

// `rgb`: `height` rows of `width` pixels, 3 bytes each, no padding.
Result<std::string> encode_png_rgb(const unsigned char* rgb, int width, int height);

}  // namespace vd::readers::pdf
