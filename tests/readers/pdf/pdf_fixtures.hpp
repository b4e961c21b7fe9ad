#pragma once
// PDF documents written at test time: through cairo's PDF surface where it
// can say what is wanted, by hand (with a correct cross-reference table)
// where it cannot: a page's own rotation, annotations, encryption, odd page
// boxes. And a reader for the PNG previews that come out.
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <cairo.h>

namespace vd::test::pdf {

// One page of `width` x `height` points per entry; `draw` paints it in page
// coordinates (origin top left, y down), or leaves it empty.
struct CairoPage {
  double width = 0, height = 0;
  std::function<void(cairo_t*)> draw;
};
void write_cairo_pdf(const std::filesystem::path& file, const std::vector<CairoPage>& pages);

// Fills the rectangle with black.
std::function<void(cairo_t*)> black_box(double x, double y, double w, double h);

// A document from object bodies: objects[i] is object i + 1; object 1 must
// be the catalog. `trailer_extra` goes into the trailer dictionary.
std::string make_pdf(const std::vector<std::string>& objects, const std::string& trailer_extra = "");

// A stream object's body.
std::string stream_object(const std::string& data, const std::string& extra_dictionary = "");

// One page with this MediaBox text ("0 0 200 100"), extra page dictionary
// entries ("/Rotate 90") and content stream (PDF drawing operators, origin
// bottom left).
std::string one_page_pdf(const std::string& media_box, const std::string& page_extra, const std::string& content);

// One Letter-size page encrypted by the standard security handler (RC4,
// 40-bit key) with a non-empty user password.
std::string encrypted_pdf(const std::string& user_password, const std::string& owner_password);

// A decoded PNG: 3 bytes a pixel, as the file's IHDR chunk describes it.
struct Png {
  int width = 0, height = 0;
  int bit_depth = 0, colour_type = 0;  // from IHDR: 8 and 2 for 8-bit RGB
  std::vector<unsigned char> rgb;
  // The pixel's (r, g, b).
  std::array<int, 3> at(int x, int y) const;
  bool white(int x, int y) const;
  bool dark(int x, int y) const;
};
// Throws std::runtime_error when the bytes are not a PNG.
Png decode_png(const std::string& bytes);

}  // namespace vd::test::pdf
