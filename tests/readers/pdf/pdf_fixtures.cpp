/*
 * Builds small PDFs for tests and reads PNGs back pixel by pixel. write_cairo_pdf draws pages into
 * a file, while make_pdf assembles a document as a string, noting byte offsets as it goes so that
 * the cross-reference table is right. one_page_pdf and encrypted_pdf hand it object bodies, whose
 * positions must match the object references inside them. The encrypted document gets its keys
 * from the local md5 and rc4 helpers; decode_png fills the Png that at, white and dark then query.
 */
#include "readers/pdf/pdf_fixtures.hpp"

#include <cairo-pdf.h>
#include <glib.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace vd::test::pdf {

void write_cairo_pdf(const std::filesystem::path& file, const std::vector<CairoPage>& pages) {
  // at(0) throws std::out_of_range for an empty list. The first page's size is set here, so the
  // loop resizes only from the second page on.
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), pages.at(0).width, pages.at(0).height);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) cairo_pdf_surface_set_size(surface, pages[i].width, pages[i].height);
    cairo_t* cr = cairo_create(surface);
    if (pages[i].draw) pages[i].draw(cr);
    cairo_show_page(cr);
    cairo_destroy(cr);
  }
  cairo_surface_finish(surface);
  // Finishing writes out what is still pending, so an error may show only now; destroy then gives
  // up the surface.
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(cairo_status_to_string(status));
}

std::function<void(cairo_t*)> black_box(double x, double y, double w, double h) {
  return [=](cairo_t* cr) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
  };
}

std::string make_pdf(const std::vector<std::string>& objects, const std::string& trailer_extra) {
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[24];
    // A table entry must be exactly 20 bytes, because readers find entry n by multiplying: 10 + 1
    // + 5 + 1 + 1 + 1 + 1.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + trailer_extra +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string stream_object(const std::string& data, const std::string& extra_dictionary) {
  return "<< /Length " + std::to_string(data.size()) + " " + extra_dictionary + " >>\nstream\n" + data + "\nendstream";
}

std::string one_page_pdf(const std::string& media_box, const std::string& page_extra, const std::string& content) {
  return make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [" + media_box + "] /Contents 4 0 R " + page_extra + " >>",
                   stream_object(content)});
}

namespace {

using Bytes = std::string;

// The explicit length is needed: the tenth byte is zero, where a plain C string would end after
// nine.
const Bytes kPadding(
    "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
    "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
    32);

Bytes md5(const Bytes& data) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_MD5);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(data.data()), static_cast<gssize>(data.size()));
  guint8 digest[16];
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  return Bytes(reinterpret_cast<const char*>(digest), length);
}

// Encrypting and decrypting are the same XOR with the key stream. The key must not be empty, as
// its size is a divisor.
Bytes rc4(const Bytes& key, const Bytes& data) {
  std::array<unsigned char, 256> s;
  for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xff;
    std::swap(s[i], s[j]);
  }
  Bytes out(data.size(), '\0');
  for (std::size_t n = 0, i = 0, j = 0; n < data.size(); ++n) {
    i = (i + 1) & 0xff;
    j = (j + s[i]) & 0xff;
    std::swap(s[i], s[j]);
    out[n] = static_cast<char>(data[n] ^ s[(s[i] + s[j]) & 0xff]);
  }
  return out;
}

// Gives 32 bytes: "user" takes 4 and 28 padding bytes follow; a longer password is cut.
Bytes padded(const std::string& password) { return (password + kPadding).substr(0, 32); }

std::string hex(const Bytes& data) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : data) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

std::string encrypted_pdf(const std::string& user_password, const std::string& owner_password) {
  // Revision 2 of the standard security handler.
  const Bytes id = md5("vandrel encrypted fixture");
  const Bytes owner = rc4(md5(padded(owner_password)).substr(0, 5), padded(user_password));
  const Bytes permissions("\xFC\xFF\xFF\xFF", 4);  // -4, little-endian
  // The order of the hash input is fixed, and these values must equal the /O, /P and /ID written
  // below, or a reader derives another key.
  const Bytes key = md5(padded(user_password) + owner + permissions + id).substr(0, 5);
  const Bytes user = rc4(key, kPadding);
  // Object 4's own key: the file key, its number and generation.
  const Bytes content = rc4(md5(key + Bytes("\x04\x00\x00\x00\x00", 5)).substr(0, 10), "0 0 0 rg 72 72 200 200 re f");
  // RC4 keeps the length, so /Length also holds for the encrypted content. That stream must stay
  // fourth, since its key includes object number 4.
  return make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>", stream_object(content),
                   "<< /Filter /Standard /V 1 /R 2 /O <" + hex(owner) + "> /U <" + hex(user) + "> /P -4 >>"},
                  "/Encrypt 5 0 R /ID [<" + hex(id) + "> <" + hex(id) + ">]");
}

std::array<int, 3> Png::at(int x, int y) const {
  // Rows are packed without gaps: in an image 283 wide, pixel (10, 2) starts at (2 * 283 + 10) * 3
  // = 1728.
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
  return {rgb.at(i), rgb.at(i + 1), rgb.at(i + 2)};
}
bool Png::white(int x, int y) const { return at(x, y) == std::array<int, 3>{255, 255, 255}; }
bool Png::dark(int x, int y) const {
  const auto p = at(x, y);
  return p[0] < 64 && p[1] < 64 && p[2] < 64;
}

Png decode_png(const std::string& bytes) {
  // 33 bytes hold the signature (8) and the whole IHDR chunk (4 + 4 + 13 + 4), so offsets 24 and
  // 25 exist.
  if (bytes.size() < 33 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
    throw std::runtime_error("not a PNG");
  Png out;
  // Read from the raw header, because the decoding below converts to 8-bit RGB and would hide the
  // file's own format.
  out.bit_depth = static_cast<unsigned char>(bytes[24]);
  out.colour_type = static_cast<unsigned char>(bytes[25]);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) throw std::runtime_error(image.message);
  // Set between the two read calls, since PNG_IMAGE_SIZE and the final conversion both go by it.
  image.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) throw std::runtime_error(image.message);
  return out;
}

}  // namespace vd::test::pdf
