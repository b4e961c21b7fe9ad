/*
 * Builds small libvips images for tests, saves them or patches their bytes, and turns WebP output
 * back into plain samples to compare. The image builders chain libvips operations, passing each
 * result through one helper that throws on failure and otherwise takes ownership of the new
 * reference. Operations hold their own references to their inputs, so intermediate images may be
 * released when a builder returns, and pixels are mostly computed when an image is written or
 * copied to memory.
 */
#include "readers/material/fixtures.hpp"

#include <mutex>
#include <sstream>
#include <stdexcept>

namespace vd::test::material {

namespace {

// `out` by reference: read only after the call that fills it has run.
Image checked(int rc, VipsImage*& out, const char* what) {
  // libvips appends to one error buffer, so it is cleared after copying; otherwise a later failure
  // would also report this one.
  if (rc != 0) {
    std::string message = std::string(what) + ": " + vips_error_buffer();
    vips_error_clear();
    throw std::runtime_error(message);
  }
  return Image(out);
}

// Bitwise CRC-32 in the reflected form PNG uses. The caller must keep from + length within the
// string.
std::uint32_t crc32(const std::string& bytes, std::size_t from, std::size_t length) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < from + length; ++i) {
    crc ^= static_cast<std::uint8_t>(bytes[i]);
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// Most significant byte first: 800 (0x320) is stored as 00 00 03 20.
void put_be32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

}  // namespace

void start_vips() {
  static std::once_flag once;
  static bool ready = false;
  // The outcome is kept in a static, so after a failed start each later call throws too instead of
  // trying again.
  std::call_once(once, [] { ready = vips_init("material-tests") == 0; });
  if (!ready) throw std::runtime_error("libvips did not start");
}

Image ramp(int width, int height, int bands, VipsInterpretation interpretation) {
  start_vips();
  VipsImage* out = nullptr;
  Image xy = checked(vips_xyz(&out, width, height, nullptr), out, "xyz");
  Image x = checked(vips_extract_band(xy.get(), &out, 0, nullptr), out, "band");
  Image y = checked(vips_extract_band(xy.get(), &out, 1, nullptr), out, "band");
  // Dividing by width - 1 makes the last column exactly 255; a width of 1 uses factor 0, avoiding
  // a division by zero.
  Image xs = checked(vips_linear1(x.get(), &out, width > 1 ? 255.0 / (width - 1) : 0.0, 0.0, nullptr), out, "linear");
  Image ys = checked(vips_linear1(y.get(), &out, height > 1 ? 255.0 / (height - 1) : 0.0, 0.0, nullptr), out, "linear");
  Image grey128 = checked(vips_linear1(x.get(), &out, 0.0, 128.0, nullptr), out, "linear");
  // Alpha falls from 255 at the left to 128 at the right, so a lost or swapped alpha band shows
  // up.
  Image alpha = checked(vips_linear1(x.get(), &out, width > 1 ? -127.0 / (width - 1) : 0.0, 255.0, nullptr), out, "linear");
  std::vector<VipsImage*> parts;
  if (bands <= 2)
    parts = {xs.get(), alpha.get()};
  else
    parts = {xs.get(), ys.get(), grey128.get(), alpha.get()};
  // Cuts the list to the bands asked for: 1 keeps the ramp alone, 3 drops alpha. `bands` must be 1
  // to 4, as a longer list would be padded with null pointers.
  parts.resize(static_cast<std::size_t>(bands));
  Image joined = checked(vips_bandjoin(parts.data(), &out, bands, nullptr), out, "bandjoin");
  // The cast truncates, so rounding comes first: at width 4000, x = 2000 gives 127.53, stored as
  // 128 rather than 127.
  Image rounded = checked(vips_round(joined.get(), &out, VIPS_OPERATION_ROUND_RINT, nullptr), out, "round");
  Image bytes = checked(vips_cast(rounded.get(), &out, VIPS_FORMAT_UCHAR, nullptr), out, "cast");
  return checked(vips_copy(bytes.get(), &out, "interpretation", interpretation, nullptr), out, "copy");
}

Image solid(int width, int height, const std::vector<double>& values, VipsInterpretation interpretation) {
  start_vips();
  VipsImage* out = nullptr;
  Image black = checked(vips_black(&out, width, height, "bands", int(values.size()), nullptr), out, "black");
  std::vector<double> zero(values.size(), 1.0);
  // Each band is computed as 0 * 1 + value, which turns the black image into the wanted colour.
  Image filled = checked(vips_linear(black.get(), &out, zero.data(), const_cast<double*>(values.data()),
                                     int(values.size()), nullptr),
                         out, "linear");
  Image bytes = checked(vips_cast(filled.get(), &out, VIPS_FORMAT_UCHAR, nullptr), out, "cast");
  return checked(vips_copy(bytes.get(), &out, "interpretation", interpretation, nullptr), out, "copy");
}

Image cast(VipsImage* image, VipsBandFormat format, double scale, VipsInterpretation interpretation) {
  VipsImage* out = nullptr;
  // Scaling precedes the cast so the target's range is filled: 255 * 257 = 65535 for 16-bit
  // samples.
  Image scaled = checked(vips_linear1(image, &out, scale, 0.0, nullptr), out, "linear");
  Image converted = checked(vips_cast(scaled.get(), &out, format, nullptr), out, "cast");
  return checked(vips_copy(converted.get(), &out, "interpretation", interpretation, nullptr), out, "copy");
}

Image pages(const std::vector<VipsImage*>& frames) {
  VipsImage* out = nullptr;
  Image stacked = checked(vips_arrayjoin(const_cast<VipsImage**>(frames.data()), &out, int(frames.size()), "across",
                                         1, nullptr),
                          out, "arrayjoin");
  Image copy = checked(vips_copy(stacked.get(), &out, nullptr), out, "copy");
  // Readers split the strip by this height: two 480-high frames make 960 rows, hence two pages.
  // Frames must be non-empty and of equal height.
  vips_image_set_int(copy.get(), "page-height", vips_image_get_height(frames.front()));
  int delays[16] = {};
  for (int& d : delays) d = 100;
  vips_image_set_array_int(copy.get(), "delay", delays, int(frames.size() < 16 ? frames.size() : 16));
  return copy;
}

void write(VipsImage* image, const std::string& path_and_options) {
  if (vips_image_write_to_file(image, path_and_options.c_str(), nullptr) != 0) {
    std::string message = "write " + path_and_options + ": " + vips_error_buffer();
    vips_error_clear();
    throw std::runtime_error(message);
  }
}

std::string with_png_size(std::string png, std::uint32_t width, std::uint32_t height) {
  // Signature (8), IHDR length (4), "IHDR" (4), width, height, ... , CRC.
  if (png.size() < 33 || png.compare(12, 4, "IHDR") != 0) throw std::runtime_error("not a PNG");
  put_be32(png, 16, width);
  put_be32(png, 20, height);
  // The CRC covers type and data, 4 + 13 = 17 bytes from offset 12, and sits right after them at
  // 29. It must be computed after both sizes are written.
  put_be32(png, 29, crc32(png, 12, 17));
  return png;
}

Decoded pixels_of(VipsImage* image) {
  VipsImage* out = nullptr;
  Image bytes = checked(vips_cast(image, &out, VIPS_FORMAT_UCHAR, nullptr), out, "cast");
  Decoded d;
  d.width = vips_image_get_width(bytes.get());
  d.height = vips_image_get_height(bytes.get());
  d.bands = vips_image_get_bands(bytes.get());
  size_t size = 0;
  void* memory = vips_image_write_to_memory(bytes.get(), &size);
  if (!memory) throw std::runtime_error("decode failed");
  // Copied into the vector because libvips allocated the block, which has to go back through
  // g_free.
  d.pixels.assign(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size);
  g_free(memory);
  return d;
}

Decoded decode_webp(const std::string& bytes) {
  start_vips();
  if (bytes.size() < 16 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WEBP") != 0)
    throw std::runtime_error("not a WebP");
  VipsImage* out = nullptr;
  Image image = checked(vips_webpload_buffer(const_cast<char*>(bytes.data()), bytes.size(), &out, nullptr), out,
                        "webpload");
  if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) throw std::runtime_error("not 8-bit");
  Decoded d = pixels_of(image.get());
  bool lossy = false;
  // Walks the top-level chunks after the 12-byte RIFF header. Each has a 4-byte name and a
  // little-endian length.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string name = bytes.substr(at, 4);
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<std::uint8_t>(bytes[at + 4 + i]);
    d.chunks.push_back(name);
    d.lossless |= name == "VP8L";
    lossy |= name == "VP8 ";
    // Payloads are padded to an even size: length 5 advances by 8 + 5 + 1 = 14.
    at += 8 + length + (length & 1);
  }
  d.lossless = d.lossless && !lossy;
  return d;
}

}  // namespace vd::test::material
