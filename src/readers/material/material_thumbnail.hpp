#pragma once
// The thumbnail of a material's image file: the picture itself, brought
// within 800 x 800 pixels with its aspect ratio kept, as lossless WebP.
//
//   auto webp = make_material_thumbnail("/jobs/j/f-1/Oak.JPG");
//   // 4000 x 2000 JPEG -> 800 x 400 RGB WebP; a broken file -> nothing
//
// The format follows the path's extension in any case (jpg/jpeg, png, gif,
// tif/tiff); the content is not sniffed, so a PNG named .jpg gives nothing.
// A GIF gives its first frame, a TIFF its first page. Pictures larger than
// the bounds are resampled with a separable Lanczos3 filter (alpha
// premultiplied while filtering, so transparent pixels bleed no colour);
// smaller ones keep their size. Only 8-bit pictures are made into
// thumbnails: grey, grey with alpha, RGB and RGBA as they are, CMYK and
// other colour spaces converted to sRGB first; 16-bit and floating-point
// pictures give nothing. Metadata (EXIF, ICC, XMP) is not carried over.
//
// Every failure gives nothing and nothing is reported: a missing or
// unreadable file, a file that is not a regular file, a truncated or
// undecodable picture, and a picture whose decoded size (width x height x
// bands x bytes per band, read from its header before any pixel is
// decoded) exceeds kMaxDecodedBytes.
//
// Memory: the picture streams from the file through the scaling, so only
// the thumbnail's own pixels (at most 800 x 800) are held whole, then the
// WebP bytes.
//
// Blocking: decoding and encoding take the calling thread (and libvips's
// own workers). Call it on the blocking pool. Safe from any thread.
//
// libvips lives in a library of our own, libvd-thumbnails.so beside the
// program (engine/thumbnail_engine.h), loaded on the first picture and kept
// for the rest of the process, so that the program starts without mapping
// libvips and its many dependencies. Without it every picture gives nothing;
// the first attempt says why, once per process (an error event of severity
// "warn", and the same line on standard error):
//   "parse-material: Failed to load the thumbnail library: ..."
//
//   auto webp = make_material_thumbnail(path, "/opt/app/libvd-thumbnails.so");
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vd::readers {

inline constexpr int kThumbnailBound = 800;
inline constexpr std::uint64_t kMaxDecodedBytes = std::uint64_t{512} << 20;

// Whether a material with this extension (lower case, without the dot)
// gets a thumbnail.
bool has_thumbnail_format(std::string_view extension);

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The size a picture of `size` is brought to: itself within the bounds,
// else scaled by the smaller of 800 / width and 800 / height, each side
// rounded half away from zero and at least 1.
// Inline: the thumbnail library sizes its pictures by it as well.
inline PixelSize thumbnail_size(PixelSize size) {
  if (size.width <= kThumbnailBound && size.height <= kThumbnailBound) return size;
  const double ratio = std::min(double(kThumbnailBound) / size.width, double(kThumbnailBound) / size.height);
  // std::round takes halves away from zero.
  auto side = [ratio](int length) { return std::max(1, int(std::round(length * ratio))); };
  return {side(size.width), side(size.height)};
}

// WebP bytes, or nothing; with the thumbnail library beside the program.
std::optional<std::string> make_material_thumbnail(const std::filesystem::path& path);
// The same with the library in `engine_file` (an absolute path).
std::optional<std::string> make_material_thumbnail(const std::filesystem::path& path,
                                                   const std::filesystem::path& engine_file);

namespace detail {
// The same from bytes in memory, the format named by `extension` as above.
std::optional<std::string> thumbnail_from_memory(std::string_view bytes, std::string_view extension,
                                                 const std::filesystem::path& engine_file);
}  // namespace detail

}  // namespace vd::readers
