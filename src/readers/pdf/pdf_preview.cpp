#include "readers/pdf/pdf_preview.hpp"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "readers/pdf/pdf_engine_binding.hpp"
#include "utils/safe_open.hpp"

namespace vd::readers::pdf {

namespace {

std::string points(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

// The engine's reader: the open file, read at any position.
int read_block(void* context, unsigned long position, unsigned char* buffer, unsigned long size) {
  const int fd = *static_cast<const int*>(context);
  while (size > 0) {
    const ssize_t n = pread(fd, buffer, size, static_cast<off_t>(position));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;  // an error, or the file shrank under us
    buffer += n;
    position += static_cast<unsigned long>(n);
    size -= static_cast<unsigned long>(n);
  }
  return 1;
}

std::string engine_error(const PdfEngine& engine) {
  const unsigned long error = engine.last_error();
  switch (error) {
    case FPDF_ERR_FILE:
      return "Failed to read the PDF file";
    case FPDF_ERR_FORMAT:
      return "The file is not a PDF document or is damaged";
    case FPDF_ERR_PASSWORD:
      return "The PDF document is protected by a password";
    case FPDF_ERR_SECURITY:
      return "The PDF document is protected in a way the PDF library does not support";
    case FPDF_ERR_PAGE:
      return "The PDF document has no pages";
    default:
      return "The PDF library failed (error " + std::to_string(error) + ")";
  }
}

// Each closes its engine object under the engine lock: they are declared
// after the lock, so they go before it is released.
template <typename T>
struct Closer {
  void (*close)(T*);
  void operator()(T* p) const { close(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Closer<T>>;

}  // namespace

Result<PreviewSize> preview_size(float width, float height) {
  const std::string unusable =
      "The PDF page has no usable size (" + points(width) + " x " + points(height) + " points)";
  if (!std::isfinite(width) || !std::isfinite(height) || width <= 0.0f || height <= 0.0f) return err(unusable);
  float scale = static_cast<float>(kPreviewWidth) / width;
  if (height * scale > static_cast<float>(kPreviewMaxHeight)) scale = static_cast<float>(kPreviewMaxHeight) / height;
  // std::round rounds halves away from zero.
  const float w = std::round(width * scale);
  const float h = std::round(height * scale);
  // A page thousands of times longer than wide comes out less than a pixel
  // thin; extreme values could also overflow the scale.
  if (!(w >= 1.0f && w <= kPreviewWidth && h >= 1.0f && h <= kPreviewMaxHeight)) return err(unusable);
  return PreviewSize{static_cast<int>(w), static_cast<int>(h)};
}

Result<std::string> render_pdf_preview(const std::filesystem::path& pdf) {
  return render_pdf_preview(pdf, default_pdf_engine_file());
}

Result<std::string> render_pdf_preview(const std::filesystem::path& pdf, const std::filesystem::path& engine_file) {
  std::vector<unsigned char> rgb;
  PreviewSize size;
  {
    std::unique_lock held = lock_pdf_engine();
    auto bound = bind_pdf_engine(engine_file, held);
    if (!bound) return err(bound.error());
    const PdfEngine& engine = **bound;

    auto file = open_regular_file(pdf);
    if (!file) return err("Failed to open the PDF file: " + file.error().text);
    const int fd = file->fd.get();
    FPDF_FILEACCESS access{static_cast<unsigned long>(file->status.st_size), read_block, const_cast<int*>(&fd)};

    Owned<VdFpdfDocument> document(engine.load_document(&access, nullptr), {engine.close_document});
    if (!document) return err(engine_error(engine));
    // PDFium leaves the error alone when a page is missing: asked first.
    if (engine.page_count(document.get()) < 1) return err("The PDF document has no pages");
    Owned<VdFpdfPage> page(engine.load_page(document.get(), 0), {engine.close_page});
    if (!page) return err(engine_error(engine));

    auto fitted = preview_size(engine.page_width(page.get()), engine.page_height(page.get()));
    if (!fitted) return err(fitted.error());
    size = *fitted;

    Owned<VdFpdfBitmap> bitmap(engine.bitmap_create(size.width, size.height, 0), {engine.bitmap_destroy});
    if (!bitmap) return err("Failed to create the preview bitmap");
    engine.bitmap_fill(bitmap.get(), 0, 0, size.width, size.height, 0xFFFFFFFFul);
    engine.render_page(bitmap.get(), page.get(), 0, 0, size.width, size.height, 0, FPDF_ANNOT);

    // B, G, R, x to R, G, B.
    const auto* pixels = static_cast<const unsigned char*>(engine.bitmap_buffer(bitmap.get()));
    const int stride = engine.bitmap_stride(bitmap.get());
    if (!pixels || stride < size.width * 4) return err("Failed to draw the PDF page");
    rgb.resize(static_cast<std::size_t>(size.width) * size.height * 3);
    unsigned char* out = rgb.data();
    for (int y = 0; y < size.height; ++y) {
      const unsigned char* in = pixels + static_cast<std::ptrdiff_t>(y) * stride;
      for (int x = 0; x < size.width; ++x, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    }
  }
  // The engine is free again: encoding needs none of it.
  return encode_png_rgb(rgb.data(), size.width, size.height);
}

Result<std::string> encode_png_rgb(const unsigned char* rgb, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t length = 0;
  // The first call measures, the second writes; both at libpng's default
  // compression.
  if (!png_image_write_to_memory(&image, nullptr, &length, 0, rgb, 0, nullptr))
    return err(std::string("Failed to encode the preview as PNG: ") + image.message);
  std::string bytes(length, '\0');
  if (!png_image_write_to_memory(&image, bytes.data(), &length, 0, rgb, 0, nullptr))
    return err(std::string("Failed to encode the preview as PNG: ") + image.message);
  bytes.resize(length);
  return bytes;
}

}  // namespace vd::readers::pdf
