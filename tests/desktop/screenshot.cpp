/*
 * Turns Base64 PNG text into tightly packed RGB rows by way of a gdk-pixbuf loader. The picture is
 * written only when decoding succeeds; otherwise it keeps its former contents.
 */
#include "screenshot.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

namespace vd::test {

bool decode_png(const std::string& base64, Picture& out) {
  gsize size = 0;
  std::unique_ptr<guchar, void (*)(gpointer)> bytes(g_base64_decode(base64.c_str(), &size), g_free);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  bool ok = gdk_pixbuf_loader_write(loader, bytes.get(), size, nullptr);
  // The close comes first in the condition so that it runs even after a failed write.
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) {
    out.width = gdk_pixbuf_get_width(pixbuf);
    out.height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    // Source rows may be padded and carry alpha, which is dropped. With width 2, 3 channels and
    // stride 8, pixel (0, 1) is read at 8 and stored at 6.
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x)
        for (int c = 0; c < 3; ++c)
          out.rgb[(static_cast<size_t>(y) * out.width + x) * 3 + c] = pixels[y * stride + x * channels + c];
  }
  // The loader owns the pixbuf, so it is released only after the copy.
  g_object_unref(loader);
  return pixbuf != nullptr;
}

}  // namespace vd::test
