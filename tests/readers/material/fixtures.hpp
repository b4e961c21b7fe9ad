#pragma once
// Pictures for the material tests, made with libvips at test time, and a
// look into the WebP bytes a thumbnail comes out as.
//
//   auto picture = ramp(4000, 2000, 3);
//   write(picture.get(), dir / "Oak.jpg");                 // saver by suffix
//   Decoded webp = decode_webp(*thumbnail);                // 800 x 400, 3 bands
#include <vips/vips.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vd::test::material {

struct ImageDeleter {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, ImageDeleter>;

// vips_init once; throws when libvips cannot start.
void start_vips();

// A width x height 8-bit picture of `bands` bands: band 0 rises from 0 at
// the left to 255 at the right, band 1 likewise from the top to the bottom,
// band 2 is 128 and band 3 is 255. `interpretation` is set as given.
Image ramp(int width, int height, int bands, VipsInterpretation interpretation = VIPS_INTERPRETATION_sRGB);
// Every pixel `values` (one per band), 8-bit.
Image solid(int width, int height, const std::vector<double>& values, VipsInterpretation interpretation);
// `image` cast to `format` (values scaled by `scale`), interpretation kept or set.
Image cast(VipsImage* image, VipsBandFormat format, double scale, VipsInterpretation interpretation);
// `frames` pictures stacked as the pages of one animation.
Image pages(const std::vector<VipsImage*>& frames);

// Saves by the path's suffix, options in brackets ("a.png[bitdepth=16]").
// Throws on failure.
void write(VipsImage* image, const std::string& path_and_options);

// A PNG's bytes with its header's size replaced (its CRC made right again).
std::string with_png_size(std::string png, std::uint32_t width, std::uint32_t height);

struct Decoded {
  int width = 0;
  int height = 0;
  int bands = 0;
  bool lossless = false;           // a VP8L image and no lossy (VP8) one
  std::vector<std::string> chunks;   // the RIFF chunks' names, in order
  std::vector<std::uint8_t> pixels;  // row by row, bands interleaved
  std::uint8_t at(int x, int y, int band) const {
    return pixels[(std::size_t(y) * width + x) * bands + band];
  }
};
// Throws when the bytes are not an 8-bit WebP.
Decoded decode_webp(const std::string& bytes);
// The pixels of `image` as 8-bit samples.
Decoded pixels_of(VipsImage* image);

}  // namespace vd::test::material
