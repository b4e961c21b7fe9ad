// libFuzzer entry: arbitrary bytes as a material's picture, in each of the
// four formats the thumbnail library reads (the first byte picks it, the
// rest is the file), straight into the library's entry point. Besides the
// sanitizers' findings it stops on a thumbnail that breaks its promise:
// anything but a bare lossless WebP (RIFF, WEBP, one VP8L chunk) that
// decodes to at most 800 x 800 pixels.
#include "readers/material/engine/thumbnail_engine.h"
#include "readers/material/material_thumbnail.hpp"

#include <vips/vips.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void check(const std::string& webp) {
  if (webp.size() < 20 || webp.compare(0, 4, "RIFF") != 0 || webp.compare(8, 8, "WEBPVP8L") != 0)
    broken("not a bare lossless WebP");
  VipsImage* image = nullptr;
  if (vips_webpload_buffer(const_cast<char*>(webp.data()), webp.size(), &image, nullptr) != 0)
    broken("the thumbnail does not decode");
  const int width = vips_image_get_width(image), height = vips_image_get_height(image);
  g_object_unref(image);
  if (width < 1 || height < 1 || width > vd::readers::kThumbnailBound || height > vd::readers::kThumbnailBound)
    broken("the thumbnail is out of bounds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr int kFormats[] = {THUMBNAIL_ENGINE_JPEG, THUMBNAIL_ENGINE_PNG, THUMBNAIL_ENGINE_GIF,
                                     THUMBNAIL_ENGINE_TIFF};
  if (size < 1) return 0;
  unsigned char* webp = nullptr;
  std::size_t length = 0;
  if (thumbnail_engine_from_memory(data + 1, size - 1, kFormats[data[0] % 4], &webp, &length)) {
    check(std::string(reinterpret_cast<const char*>(webp), length));
    thumbnail_engine_free(webp);
  }
  return 0;
}
