// The PDF engine's entry points with arbitrary bytes as the document, in the
// order a preview uses them: open through the caller's reader, first page,
// its size, the preview size, a bitmap filled white, the page drawn into
// it, the pixels turned into RGB and encoded as PNG. Besides the
// sanitizers' findings it stops on:
//   - the engine reading outside [0, length) or reading nothing;
//   - a loaded page whose size is not finite;
//   - a preview size outside 1..400 on either side;
//   - a bitmap without pixels or with rows shorter than its width;
//   - a PNG that fails to encode or does not describe the preview's size.
// The engine's source is compiled in, with the fuzzer's instrumentation;
// poppler and cairo are the system's, uninstrumented.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "readers/pdf/engine/pdf_engine.h"
#include "readers/pdf/pdf_preview.hpp"

namespace {

struct Input {
  const std::uint8_t* data;
  std::size_t size;
};

int read_block(void* context, unsigned long position, unsigned char* buffer, unsigned long size) {
  const Input& input = *static_cast<const Input*>(context);
  if (size == 0 || position >= input.size || size > input.size - position) std::abort();
  std::memcpy(buffer, input.data + position, size);
  return 1;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool initialised = [] {
    FPDF_InitLibrary();
    return true;
  }();
  (void)initialised;

  Input input{data, size};
  FPDF_FILEACCESS access{size, read_block, &input};
  FPDF_DOCUMENT document = FPDF_LoadCustomDocument(&access, nullptr);
  if (!document) {
    check(FPDF_GetLastError() != FPDF_ERR_SUCCESS);
    return 0;
  }
  FPDF_PAGE page = FPDF_LoadPage(document, 0);
  if (page) {
    const float width = FPDF_GetPageWidthF(page), height = FPDF_GetPageHeightF(page);
    check(std::isfinite(width) && std::isfinite(height));
    auto fitted = vd::readers::pdf::preview_size(width, height);
    if (fitted) {
      const int w = fitted->width, h = fitted->height;
      check(w >= 1 && w <= 400 && h >= 1 && h <= 400);
      FPDF_BITMAP bitmap = FPDFBitmap_Create(w, h, 0);
      check(bitmap != nullptr);
      FPDFBitmap_FillRect(bitmap, 0, 0, w, h, 0xFFFFFFFFul);
      FPDF_RenderPageBitmap(bitmap, page, 0, 0, w, h, 0, FPDF_ANNOT);
      const auto* pixels = static_cast<const unsigned char*>(FPDFBitmap_GetBuffer(bitmap));
      const int stride = FPDFBitmap_GetStride(bitmap);
      check(pixels != nullptr && stride >= 4 * w);
      std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 3; ++c)
            rgb[(static_cast<std::size_t>(y) * w + x) * 3 + c] = pixels[y * stride + x * 4 + 2 - c];
      auto png = vd::readers::pdf::encode_png_rgb(rgb.data(), w, h);
      check(png && png->size() > 24);
      auto be32 = [&](std::size_t at) {
        const auto* p = reinterpret_cast<const unsigned char*>(png->data()) + at;
        return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
      };
      check(be32(16) == w && be32(20) == h);
      FPDFBitmap_Destroy(bitmap);
    }
    FPDF_ClosePage(page);
  } else {
    check(FPDF_GetLastError() == FPDF_ERR_PAGE);
  }
  FPDF_CloseDocument(document);
  return 0;
}
