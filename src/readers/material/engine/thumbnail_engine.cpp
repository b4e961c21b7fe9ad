/* The material thumbnail maker on libvips. See thumbnail_engine.h; what a
 * thumbnail is, and the limits, come from material_thumbnail.hpp, shared
 * with the host.
 *
 * libvips registers GLib types and starts worker threads: the library is
 * linked so that it is never unloaded once loaded. */
#include "readers/material/engine/thumbnail_engine.h"

#include "readers/material/material_thumbnail.hpp"
#include "utils/glib_ptr.hpp"

#include <vips/vips.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#define EXPORT __attribute__((visibility("default")))

namespace vd::readers {

namespace {

bool vips_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    ready = vips_init("vandrel-design-app") == 0;
    // A file that fails to decode is not worth a line on the console: the
    // material simply goes without its thumbnail.
    g_log_set_handler("VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
                      [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    // Every picture is read once: cached operations would only hold memory.
    if (ready) vips_cache_set_max(0);
  });
  return ready;
}

using ImagePtr = GObjectPtr<VipsImage>;
using SourcePtr = GObjectPtr<VipsSource>;

// The failure has been turned into "nothing"; libvips's message buffer is
// per process and would otherwise keep growing.
std::nullopt_t failed() {
  vips_error_clear();
  return std::nullopt;
}

// The header is read here; pixels are decoded only when the image is
// written. A truncated file fails then rather than coming out padded.
ImagePtr load(VipsSource* source, int format) {
  VipsImage* out = nullptr;
  int rc = -1;
  switch (format) {
    case THUMBNAIL_ENGINE_JPEG:
      rc = vips_jpegload_source(source, &out, "fail_on", VIPS_FAIL_ON_TRUNCATED, "access", VIPS_ACCESS_SEQUENTIAL,
                                nullptr);
      break;
    case THUMBNAIL_ENGINE_PNG:
      rc = vips_pngload_source(source, &out, "fail_on", VIPS_FAIL_ON_TRUNCATED, "access", VIPS_ACCESS_SEQUENTIAL,
                               nullptr);
      break;
    case THUMBNAIL_ENGINE_GIF:  // page 0 by default: the first frame, composited
      rc = vips_gifload_source(source, &out, "fail_on", VIPS_FAIL_ON_TRUNCATED, "access", VIPS_ACCESS_SEQUENTIAL,
                               nullptr);
      break;
    case THUMBNAIL_ENGINE_TIFF:  // page 0 by default: the first image
      rc = vips_tiffload_source(source, &out, "fail_on", VIPS_FAIL_ON_TRUNCATED, "access", VIPS_ACCESS_SEQUENTIAL,
                                nullptr);
      break;
  }
  return ImagePtr(rc == 0 ? out : nullptr);
}

bool within_decode_limit(VipsImage* image) {
  const std::uint64_t bytes = std::uint64_t(vips_image_get_width(image)) * std::uint64_t(vips_image_get_height(image)) *
                              std::uint64_t(vips_image_get_bands(image)) *
                              std::uint64_t(vips_format_sizeof(vips_image_get_format(image)));
  return bytes > 0 && bytes <= kMaxDecodedBytes;
}

// 8-bit grey or sRGB, with or without alpha.
bool encodable(VipsImage* image) {
  if (vips_image_get_format(image) != VIPS_FORMAT_UCHAR || vips_image_get_coding(image) != VIPS_CODING_NONE)
    return false;
  const int bands = vips_image_get_bands(image);
  switch (vips_image_get_interpretation(image)) {
    case VIPS_INTERPRETATION_B_W:
      return bands == 1 || bands == 2;
    case VIPS_INTERPRETATION_sRGB:
    case VIPS_INTERPRETATION_RGB:
      return bands == 3 || bands == 4;
    default:
      return false;
  }
}

// The picture in a colour type the thumbnail can hold, or nothing. Only
// 8-bit pictures qualify; four CMYK bands are never taken for RGBA.
ImagePtr to_encodable(ImagePtr image) {
  if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR ||
      vips_image_get_coding(image.get()) != VIPS_CODING_NONE)
    return nullptr;
  if (encodable(image.get())) return image;
  const VipsInterpretation interpretation = vips_image_get_interpretation(image.get());
  if (interpretation == VIPS_INTERPRETATION_MULTIBAND || !vips_colourspace_issupported(image.get())) return nullptr;
  VipsImage* out = nullptr;
  if (vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr) != 0) return nullptr;
  ImagePtr converted(out);
  if (!encodable(converted.get())) return nullptr;
  return converted;
}

ImagePtr reduce_to(ImagePtr image, PixelSize size) {
  const double hshrink = double(vips_image_get_width(image.get())) / size.width;
  const double vshrink = double(vips_image_get_height(image.get())) / size.height;
  const bool alpha = vips_image_hasalpha(image.get());
  VipsImage* out = nullptr;
  if (alpha) {
    if (vips_premultiply(image.get(), &out, nullptr) != 0) return nullptr;
    image.reset(out);
  }
  // No box pre-shrink ("gap" 0): the separable Lanczos3 over the whole picture.
  if (vips_reduce(image.get(), &out, hshrink, vshrink, "kernel", VIPS_KERNEL_LANCZOS3, "gap", 0.0, nullptr) != 0)
    return nullptr;
  image.reset(out);
  if (alpha) {
    if (vips_unpremultiply(image.get(), &out, nullptr) != 0) return nullptr;
    image.reset(out);
    if (vips_cast(image.get(), &out, VIPS_FORMAT_UCHAR, nullptr) != 0) return nullptr;
    image.reset(out);
  }
  if (vips_image_get_width(image.get()) != size.width || vips_image_get_height(image.get()) != size.height)
    return nullptr;
  return image;
}

// The lossless bitstream alone, in WebP's simple format. The encoder wraps
// it in an extended file with an EXIF block made from the picture's header
// even when asked to strip metadata; a thumbnail carries none. The VP8L
// bitstream holds the size and the alpha itself.
std::optional<std::string> bare_lossless(std::string_view webp) {
  if (webp.size() < 12 || webp.substr(0, 4) != "RIFF" || webp.substr(8, 4) != "WEBP") return std::nullopt;
  for (std::size_t at = 12; at + 8 <= webp.size();) {
    const std::string_view name = webp.substr(at, 4);
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<std::uint8_t>(webp[at + 4 + i]);
    if (length > webp.size() - at - 8) return std::nullopt;
    if (name == "VP8L") {
      const std::string_view chunk = webp.substr(at, 8 + length + (length & 1));
      if (chunk.size() != 8 + length + (length & 1)) return std::nullopt;
      const std::uint32_t riff_size = 4 + std::uint32_t(chunk.size());
      std::string out = "RIFF";
      for (int i = 0; i < 4; ++i) out += static_cast<char>((riff_size >> (8 * i)) & 0xFF);
      out += "WEBP";
      out += chunk;
      return out;
    }
    if (name == "ANIM" || name == "VP8 ") return std::nullopt;
    at += 8 + std::size_t(length) + (length & 1);
  }
  return std::nullopt;
}

std::optional<std::string> thumbnail_from_source(VipsSource* source, int format) {
  ImagePtr image = load(source, format);
  if (!image) return failed();
  if (!within_decode_limit(image.get())) return failed();
  image = to_encodable(std::move(image));
  if (!image) return failed();

  const PixelSize original{vips_image_get_width(image.get()), vips_image_get_height(image.get())};
  const PixelSize target = thumbnail_size(original);
  if (target != original) {
    image = reduce_to(std::move(image), target);
    if (!image) return failed();
  }

  // Decoding and scaling run here, into the thumbnail's own (small) pixels:
  // a picture that turns out broken halfway fails before the encoder
  // starts, whose buffers libvips does not free on that path.
  ImagePtr pixels(vips_image_copy_memory(image.get()));
  if (!pixels) return failed();
  image = std::move(pixels);

  void* buffer = nullptr;
  size_t length = 0;
  if (vips_webpsave_buffer(image.get(), &buffer, &length, "lossless", TRUE, "strip", TRUE, nullptr) != 0)
    return failed();
  std::unique_ptr<void, GFreeDeleter> owned(buffer);
  auto webp = bare_lossless(std::string_view(static_cast<const char*>(buffer), length));
  if (!webp) return failed();
  return webp;
}

// The thumbnail handed over in memory of the engine's own, freed by
// thumbnail_engine_free.
int hand_over(const std::optional<std::string>& thumbnail, unsigned char** webp, size_t* length) {
  if (!thumbnail) return 0;
  auto* out = static_cast<unsigned char*>(std::malloc(thumbnail->size()));
  if (!out) return 0;
  std::memcpy(out, thumbnail->data(), thumbnail->size());
  *webp = out;
  *length = thumbnail->size();
  return 1;
}

}  // namespace

}  // namespace vd::readers

using namespace vd::readers;

// No exception may cross into the host: each one (out of memory, mostly) is
// a failure like any other.
extern "C" EXPORT int thumbnail_engine_from_descriptor(int descriptor, int format, unsigned char** webp,
                                                       size_t* length) try {
  *webp = nullptr;
  *length = 0;
  if (descriptor < 0 || !vips_ready()) return 0;
  SourcePtr source(vips_source_new_from_descriptor(descriptor));
  return hand_over(source ? thumbnail_from_source(source.get(), format) : failed(), webp, length);
} catch (...) {
  return 0;
}

extern "C" EXPORT int thumbnail_engine_from_memory(const void* bytes, size_t size, int format, unsigned char** webp,
                                                   size_t* length) try {
  *webp = nullptr;
  *length = 0;
  if (!vips_ready()) return 0;
  SourcePtr source(vips_source_new_from_memory(bytes, size));
  return hand_over(source ? thumbnail_from_source(source.get(), format) : failed(), webp, length);
} catch (...) {
  return 0;
}

extern "C" EXPORT void thumbnail_engine_free(unsigned char* webp) { std::free(webp); }
