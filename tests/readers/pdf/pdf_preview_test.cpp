// PDF previews through the engine library the build puts beside the program:
// sizes, drawing, pages with their own rotation, the failures of hostile or
// locked documents, and loading the engine.
#include "readers/pdf/pdf_preview.hpp"

#include "readers/pdf/engine/pdf_engine.h"
#include "readers/pdf/pdf_engine_binding.hpp"
#include "readers/pdf/pdf_fixtures.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <thread>
#include <type_traits>

namespace vd::readers::pdf {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_bytes;
using test::pdf::black_box;
using test::pdf::decode_png;
using test::pdf::one_page_pdf;
using test::pdf::Png;
using test::pdf::write_cairo_pdf;

// The build supplies this path. It has to be absolute, as the loading test below expects relative
// ones to be refused.
const fs::path kEngine = VD_PDF_ENGINE_FILE;

// The expected sizes follow from one scale, the smaller of 400 / width and 400 / height. For 595 x
// 842 that is 400 / 842 = 0.475, which gives 282.66 x 400 and so 283 x 400.
TEST(PreviewSize, FitsTheWidthOrTheHeightAndRoundsHalvesAwayFromZero) {
  struct Case {
    float width, height;
    PreviewSize expected;
  };
  const Case cases[] = {
      {595, 842, {283, 400}},                              // A4 portrait
      {842, 595, {400, 283}},                              // A4 landscape
      {200, 200, {400, 400}},                              // enlarged to the width
      {2000, 100, {400, 20}},                              // very wide
      {1, 1, {400, 400}},                                  // tiny
      {14400, 14400, {400, 400}}, {800, 401, {400, 201}},  // 200.5 rounds up, not to even
      {800, 403, {400, 202}},                              // 201.5 rounds up too
      {100, 100000, {0, 0}},                               // 0.4 pixels wide: refused below
  };
  for (const Case& c : cases) {
    auto size = preview_size(c.width, c.height);
    // A zero width in the table marks a size that must be refused; there is no value to compare
    // then.
    if (c.expected.width == 0) {
      EXPECT_FALSE(size) << c.width << "x" << c.height;
      continue;
    }
    ASSERT_TRUE(size) << c.width << "x" << c.height << ": " << size.error();
    EXPECT_EQ(*size, c.expected) << c.width << "x" << c.height;
  }
}

TEST(PreviewSize, DegenerateSizesFailWithTheirValues) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Besides zero, negative and non-finite sides, the last two pairs are valid numbers whose short
  // side vanishes: 1 * 400 / 1e7 is 0.00004 pixels, which rounds to 0.
  const std::pair<float, float> cases[] = {{0, 842}, {595, 0}, {-10, 10}, {inf, 10}, {10, nan}, {1, 1e7f}, {1e7f, 1}};
  for (auto [w, h] : cases) {
    auto size = preview_size(w, h);
    ASSERT_FALSE(size) << w << "x" << h;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(size.error().rfind("The PDF page has no usable size (", 0), 0u) << size.error();
  }
  // Pins the whole message once, including that whole numbers are printed without decimals.
  EXPECT_EQ(preview_size(0, 842).error(), "The PDF page has no usable size (0 x 842 points)");
}

// GoogleTest builds a new fixture object for each test, so each one gets its own dir_ and file
// names may repeat between tests.
class PdfPreview : public ::testing::Test {
 protected:
  fs::path file(const std::string& name, const std::string& bytes) {
    fs::path p = dir_.path() / name;
    write_bytes(p, bytes);
    return p;
  }
  // Throws instead of asserting, because a fatal assertion cannot be used in a function that
  // returns a value. GoogleTest reports the exception as a failure of the running test.
  Png render(const fs::path& pdf) {
    auto png = render_pdf_preview(pdf, kEngine);
    if (!png) throw std::runtime_error(png.error());
    return decode_png(*png);
  }
  // A render that succeeds by mistake comes back as "rendered", which matches none of the expected
  // errors and so shows up in the failure message.
  std::string failure(const fs::path& pdf) {
    auto png = render_pdf_preview(pdf, kEngine);
    return png ? "rendered" : png.error();
  }
  TempDir dir_;
};

TEST_F(PdfPreview, PortraitA4IsAn8BitRgbPngOfTheFirstPageWhiteWhereEmpty) {
  const fs::path pdf = dir_.path() / "a4.pdf";
  // Page one: the top left quarter black, the bottom right one red. Page
  // two, all black, is not drawn.
  auto draw = [](cairo_t* cr) {
    // At 400 / 842 the quarter ends near column 141 and row 200. The probes at (130, 190) and
    // (150, 190) therefore lie just inside and just outside it, which catches a wrong scale or
    // offset.
    black_box(0, 0, 297.5, 421)(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 297.5, 421, 297.5, 421);
    cairo_fill(cr);
  };
  // The second page would turn the white probes dark if it were drawn in place of the first or
  // over it.
  write_cairo_pdf(pdf, {{595, 842, draw}, {595, 842, black_box(0, 0, 595, 842)}});
  const Png png = render(pdf);
  EXPECT_EQ(png.width, 283);
  EXPECT_EQ(png.height, 400);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.colour_type, 2);  // RGB, no alpha
  EXPECT_TRUE(png.dark(10, 10));
  EXPECT_TRUE(png.dark(130, 190));
  EXPECT_TRUE(png.white(150, 190));
  EXPECT_EQ(png.at(200, 300), (std::array<int, 3>{255, 0, 0}));
  EXPECT_TRUE(png.white(270, 10));
  EXPECT_TRUE(png.white(10, 390));
}

TEST_F(PdfPreview, PageSizesScaleToTheBoundsWithoutStretching) {
  struct Case {
    double width, height;
    int expected_width, expected_height;
  };
  const Case cases[] = {
      {200, 200, 400, 400}, {2000, 100, 400, 20}, {842, 595, 400, 283}, {1, 1, 400, 400}, {14400, 14400, 400, 400}};
  for (const Case& c : cases) {
    // The same file is overwritten in each round, which works because the render has returned
    // before the next write.
    const fs::path pdf = dir_.path() / "page.pdf";
    // The right half black: the boundary lands in the middle, whatever the scale.
    write_cairo_pdf(pdf, {{c.width, c.height, black_box(c.width / 2, 0, c.width / 2, c.height)}});
    const Png png = render(pdf);
    EXPECT_EQ(png.width, c.expected_width) << c.width << "x" << c.height;
    EXPECT_EQ(png.height, c.expected_height) << c.width << "x" << c.height;
    // Probes at a quarter and three quarters of the width stay well clear of the boundary. For
    // 2000 x 100 they are (100, 10) and (300, 10) in a 400 x 20 image.
    EXPECT_TRUE(png.white(png.width / 4, png.height / 2)) << c.width << "x" << c.height;
    EXPECT_TRUE(png.dark(png.width * 3 / 4, png.height / 2)) << c.width << "x" << c.height;
  }
}

TEST_F(PdfPreview, APageIsSizedAndDrawnAfterItsOwnRotation) {
  // 200 x 100 points with its left quarter black, shown turned a quarter
  // clockwise: 100 x 200 upright, the black strip on top.
  const std::string content = "0 0 0 rg 0 0 50 100 re f";
  const Png turned = render(file("rotated.pdf", one_page_pdf("0 0 200 100", "/Rotate 90", content)));
  // The scale must come from the turned page: 100 x 200 points doubles to 200 x 400 pixels. The
  // strip's 50 points become the top 100 rows, so row 20 is dark and row 380 white.
  EXPECT_EQ(turned.width, 200);
  EXPECT_EQ(turned.height, 400);
  EXPECT_TRUE(turned.dark(100, 20));
  EXPECT_TRUE(turned.white(100, 380));
  // Turned the other way the strip is at the bottom; not turned, on the left.
  const Png back = render(file("rotated270.pdf", one_page_pdf("0 0 200 100", "/Rotate 270", content)));
  EXPECT_EQ(back.width, 200);
  EXPECT_EQ(back.height, 400);
  EXPECT_TRUE(back.white(100, 20));
  EXPECT_TRUE(back.dark(100, 380));
  // The control case: without /Rotate the same content gives 400 x 200 pixels, with the strip in
  // the left 100 columns.
  const Png plain = render(file("plain.pdf", one_page_pdf("0 0 200 100", "", content)));
  EXPECT_EQ(plain.width, 400);
  EXPECT_EQ(plain.height, 200);
  EXPECT_TRUE(plain.dark(20, 100));
  EXPECT_TRUE(plain.white(380, 100));
}

TEST_F(PdfPreview, APageBoxWithoutAreaIsTakenAsALetterPage) {
  // Letter is 612 x 792 points, and 612 * 400 / 792 = 309.09 gives the width of 309. The content
  // fills the lower 396 points, half the height, so the edge falls at row 200, between the two
  // probes.
  const Png letter = render(file("zero.pdf", one_page_pdf("0 0 0 0", "", "0 0 0 rg 0 0 612 396 re f")));
  EXPECT_EQ(letter.width, 309);
  EXPECT_EQ(letter.height, 400);
  EXPECT_TRUE(letter.white(150, 100));
  EXPECT_TRUE(letter.dark(150, 300));
}

TEST_F(PdfPreview, AnnotationsAndFormFieldContentsAreDrawn) {
  using test::pdf::make_pdf;
  using test::pdf::stream_object;
  // Each /BBox has the size of its annotation's /Rect, so the appearance streams, objects 6 and 7,
  // are placed without scaling.
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 200 100]";
  // The page has no /Contents, so black pixels can come only from the annotation and the field.
  // PDF's y axis points up: the /Rect from y 100 to 200 is the top half, rows 0 to 199 at two
  // pixels a point.
  const std::string pdf = make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 5 0 R] >>",
      // A square annotation over the top half, a text field over the bottom left quarter.
      "<< /Type /Annot /Subtype /Square /Rect [0 100 200 200] /AP << /N 6 0 R >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (x) /Rect [0 0 100 100] /P 3 0 R /AP << /N 7 0 R >> >>",
      stream_object("0 0 0 rg 0 0 200 100 re f", form),
      stream_object("0 0 0 rg 0 0 100 100 re f", "/Type /XObject /Subtype /Form /BBox [0 0 100 100]"),
  });
  const Png png = render(file("annotated.pdf", pdf));
  ASSERT_EQ(png.width, 400);
  EXPECT_TRUE(png.dark(200, 100));  // the annotation
  EXPECT_TRUE(png.dark(100, 300));  // the field
  EXPECT_TRUE(png.white(300, 300));
}

TEST_F(PdfPreview, HostileAndLockedDocumentsFailWithTheirReason) {
  std::string valid;
  {
    const fs::path pdf = dir_.path() / "valid.pdf";
    // The small black corner is what the repaired copy is checked for at the end of this test.
    write_cairo_pdf(pdf, {{595, 842, black_box(0, 0, 10, 10)}});
    valid = test::read_bytes(pdf);
  }
  fs::create_directories(dir_.path() / "folder.pdf");
  ASSERT_EQ(mkfifo((dir_.path() / "fifo.pdf").c_str(), 0600), 0);  // would hang a plain open
  const std::string damaged = "The file is not a PDF document or is damaged";
  const std::string no_size = "The PDF page has no usable size (";
  struct Case {
    std::string name;
    fs::path pdf;
    std::string expected;  // the error, or its start
  };
  // The calls to file() write their documents while this table is being built, so they all exist
  // before the loop starts. The thin page is a readable PDF that fails later, at the size check: 1
  // * 400 / 100000 is 0.004 pixels.
  const Case cases[] = {
      {"missing", dir_.path() / "missing.pdf", "Failed to open the PDF file: No such file or directory (os error 2)"},
      {"folder", dir_.path() / "folder.pdf", "Failed to open the PDF file: Is a directory (os error 21)"},
      {"fifo", dir_.path() / "fifo.pdf", "Failed to open the PDF file: Not a regular file"},
      {"empty", file("empty.pdf", ""), damaged},
      {"garbage", file("garbage.pdf", std::string(4096, '\x07') + "not a pdf"), damaged},
      {"truncated", file("truncated.pdf", valid.substr(0, 40)), damaged},
      {"encrypted", file("locked.pdf", test::pdf::encrypted_pdf("user", "owner")),
       "The PDF document is protected by a password"},
      {"no pages",
       file("no-pages.pdf",
            test::pdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"})),
       "The PDF document has no pages"},
      {"thin page", file("thin.pdf", one_page_pdf("0 0 1 100000", "", "")), no_size},
  };
  for (const Case& c : cases) {
    const std::string got = failure(c.pdf);
    // Only as many characters as expected are compared, because no_size is just the start of its
    // message. A shorter error still fails, since substr then returns less.
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.name << ": " << got;
  }
  // Cut off before its cross-reference table, the document is repaired and drawn.
  const std::size_t table = valid.rfind("xref");
  ASSERT_NE(table, std::string::npos);
  const Png repaired = render(file("no-table.pdf", valid.substr(0, table)));
  EXPECT_EQ(repaired.width, 283);
  // The 10-point box is 4.75 pixels wide at this scale, so pixel (2, 2) lies inside it.
  EXPECT_TRUE(repaired.dark(2, 2));
}

TEST_F(PdfPreview, TheEngineLoadsOnlyFromAnAbsolutePathThatOffersEveryFunction) {
  const fs::path pdf = dir_.path() / "a4.pdf";
  // An empty draw function leaves the page blank; this test is about loading, not pixels.
  write_cairo_pdf(pdf, {{595, 842, {}}});
  const std::string prefix = "Failed to load the PDF library: ";
  struct Case {
    fs::path engine;
    std::string expected;
  };
  // Any library without the engine's functions will do; the C library is
  // always there.
  const Case cases[] = {
      {dir_.path() / "libpdfium.so", prefix + (dir_.path() / "libpdfium.so").string() +
                                         ": cannot open shared object file: No such file or directory"},
      {"libpdfium.so", prefix + "libpdfium.so is not an absolute path"},
      {"./libpdfium.so", prefix + "./libpdfium.so is not an absolute path"},  // the working folder
      {"/lib/x86_64-linux-gnu/libc.so.6", prefix + "/lib/x86_64-linux-gnu/libc.so.6 lacks FPDF_InitLibrary"},
  };
  // The document is valid in each round, so the error can come only from the engine path. The
  // messages are compared whole, including the dynamic loader's own wording for the missing file.
  for (const Case& c : cases) {
    auto png = render_pdf_preview(pdf, c.engine);
    ASSERT_FALSE(png) << c.engine;
    EXPECT_EQ(png.error(), c.expected);
  }
  // Beside this test program there is no engine: the default fails the same way.
  auto beside = render_pdf_preview(pdf);
  ASSERT_FALSE(beside);
  // Only the prefix is checked, because the rest depends on where the test program stands.
  EXPECT_EQ(beside.error().rfind(prefix, 0), 0u) << beside.error();
  // And the real one still works afterwards.
  EXPECT_TRUE(render_pdf_preview(pdf, kEngine));
}

// The stand-in offers PDFium's interface under PDFium's names and nothing
// else, so a PDFium build can take its place beside the program.
const char* const kPdfiumNames[] = {
    "FPDFBitmap_Create",    "FPDFBitmap_Destroy",      "FPDFBitmap_FillRect", "FPDFBitmap_GetBuffer",
    "FPDFBitmap_GetStride", "FPDF_CloseDocument",      "FPDF_ClosePage",      "FPDF_DestroyLibrary",
    "FPDF_GetLastError",    "FPDF_GetPageCount",       "FPDF_GetPageHeightF", "FPDF_GetPageWidthF",
    "FPDF_InitLibrary",     "FPDF_LoadCustomDocument", "FPDF_LoadPage",       "FPDF_RenderPageBitmap",
};

TEST_F(PdfPreview, TheEngineExportsExactlyPdfiumsNames) {
  // -D lists the dynamic symbols, the ones dlsym can find, and --defined-only drops those the
  // engine merely imports from other libraries.
  const std::string command = "nm -D --defined-only " + kEngine.string();
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    // "<address> <kind> <name>": functions (T) and data (D, B, R) alike.
    std::istringstream fields(line);
    std::string address, kind, name;
    // A line with fewer than three fields is skipped rather than stored as a broken name.
    if (fields >> address >> kind >> name) names.push_back(name);
  }
  // Checks nm's exit status. Without it, a missing tool or engine file would show only as an empty
  // list of names.
  ASSERT_EQ(::pclose(pipe), 0) << command;
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected(std::begin(kPdfiumNames), std::end(kPdfiumNames));
  std::sort(expected.begin(), expected.end());
  // Equality works in both directions: a missing name fails, and so does an extra one that leaks
  // out of the engine. Both lists are sorted because nm's order is of no interest.
  EXPECT_EQ(names, expected);
}

TEST_F(PdfPreview, APageRendersThroughPdfiumsNamesAlone) {
  const fs::path pdf = dir_.path() / "square.pdf";
  write_cairo_pdf(pdf, {{200, 200, black_box(0, 0, 100, 100)}});
  const std::string bytes = test::read_bytes(pdf);
  // Loaded and bound the way a program built against PDFium would.
  void* library = ::dlopen(kEngine.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  // Covers the full list, including FPDF_GetLastError and FPDF_DestroyLibrary, which are not bound
  // or called below.
  for (const char* name : kPdfiumNames) EXPECT_NE(::dlsym(library, name), nullptr) << name;
  // The cast takes its type from the pointer passed in, so the signature is stated once, at the
  // declaration. A name that is not found leaves a null pointer for the ASSERT_TRUE below to
  // catch.
  auto bind = [&](const char* name, auto& fn) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(library, name));
  };
  // decltype does not evaluate its operand, so these lines use the header's signatures without
  // linking the test against the engine.
  decltype(&FPDF_InitLibrary) init = nullptr;
  decltype(&FPDF_LoadCustomDocument) load = nullptr;
  decltype(&FPDF_GetPageCount) count = nullptr;
  decltype(&FPDF_LoadPage) load_page = nullptr;
  decltype(&FPDF_GetPageWidthF) width = nullptr;
  decltype(&FPDF_GetPageHeightF) height = nullptr;
  decltype(&FPDFBitmap_Create) create = nullptr;
  decltype(&FPDFBitmap_FillRect) fill = nullptr;
  decltype(&FPDF_RenderPageBitmap) render = nullptr;
  decltype(&FPDFBitmap_GetBuffer) buffer = nullptr;
  decltype(&FPDFBitmap_GetStride) stride = nullptr;
  decltype(&FPDFBitmap_Destroy) destroy = nullptr;
  decltype(&FPDF_ClosePage) close_page = nullptr;
  decltype(&FPDF_CloseDocument) close = nullptr;
  bind("FPDF_InitLibrary", init), bind("FPDF_LoadCustomDocument", load), bind("FPDF_GetPageCount", count);
  bind("FPDF_LoadPage", load_page), bind("FPDF_GetPageWidthF", width), bind("FPDF_GetPageHeightF", height);
  bind("FPDFBitmap_Create", create), bind("FPDFBitmap_FillRect", fill), bind("FPDF_RenderPageBitmap", render);
  bind("FPDFBitmap_GetBuffer", buffer), bind("FPDFBitmap_GetStride", stride), bind("FPDFBitmap_Destroy", destroy);
  bind("FPDF_ClosePage", close_page), bind("FPDF_CloseDocument", close);
  ASSERT_TRUE(init && load && count && load_page && width && height && create && fill && render && buffer && stride &&
              destroy && close_page && close);

  // The library has to be initialised before its other functions are used.
  init();
  // The engine gets no path, only a length, a read callback and a pointer passed back to it. The
  // lambda captures nothing, as it must to convert to a C function pointer, so the bytes arrive
  // through param.
  FPDF_FILEACCESS access{bytes.size(),
                         [](void* param, unsigned long position, unsigned char* out, unsigned long size) {
                           const auto& all = *static_cast<const std::string*>(param);
                           // The position is tested first so that the subtraction cannot wrap
                           // around. With 100 bytes, a read of 20 at 90 is refused because 20 >
                           // 10; returning 0 reports the failure.
                           if (position > all.size() || size > all.size() - position) return 0;
                           std::memcpy(out, all.data() + position, size);
                           return 1;
                         },
                         const_cast<std::string*>(&bytes)};
  // The engine may read through the callback until the document is closed, so access and bytes
  // must outlive it. The null is the password: none is given.
  FPDF_DOCUMENT document = load(&access, nullptr);
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(count(document), 1);
  FPDF_PAGE page = load_page(document, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(width(page), 200.0f);
  EXPECT_EQ(height(page), 200.0f);
  // The last argument asks for no alpha channel. A pixel still takes 4 bytes, hence the minimum of
  // 400 bytes for a row of 100.
  FPDF_BITMAP bitmap = create(100, 100, 0);
  ASSERT_NE(bitmap, nullptr);
  // Rendering paints onto what the bitmap already holds, so the white paper has to be laid down
  // first.
  EXPECT_TRUE(fill(bitmap, 0, 0, 100, 100, 0xFFFFFFFFul));
  // Draws the 200-point page into 100 x 100 pixels, so the 100-point square ends at column and row
  // 50.
  render(bitmap, page, 0, 0, 100, 100, 0, FPDF_ANNOT);
  const auto* pixels = static_cast<const unsigned char*>(buffer(bitmap));
  const int row = stride(bitmap);
  ASSERT_NE(pixels, nullptr);
  ASSERT_GE(row, 400);
  // The black square fills the top left quarter (B, G, R, unused); the rest is white.
  EXPECT_LT(pixels[10 * row + 10 * 4], 32);
  EXPECT_GT(pixels[90 * row + 90 * 4], 223);
  EXPECT_GT(pixels[10 * row + 90 * 4 + 2], 223);
  // Released from the inside out: the page belongs to the document, and the document still refers
  // to access.
  destroy(bitmap);
  close_page(page);
  close(document);
  // Never unloaded: the engine is linked to stay.
}

TEST_F(PdfPreview, ConcurrentRendersTakeTurnsAndAgree) {
  const fs::path pdf = dir_.path() / "a4.pdf";
  write_cairo_pdf(pdf, {{595, 842, black_box(100, 100, 300, 300)}});
  const fs::path locked = file("locked.pdf", test::pdf::encrypted_pdf("user", "owner"));
  // Rendered before the threads start; from then on they only read it, so it needs no lock.
  auto reference = render_pdf_preview(pdf, kEngine);
  ASSERT_TRUE(reference) << reference.error();
  std::vector<std::thread> threads;
  // The threads share these counters, so they must be atomic. Each comparison adds 0 or 1.
  std::atomic<int> same = 0, refused = 0;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        auto png = render_pdf_preview(pdf, kEngine);
        same += png && *png == *reference;
        // Refused documents alternate with good ones, so an error in one thread that disturbed a
        // render in another would lower a count. A refusal that never gave up its turn would hang
        // the test.
        refused += !render_pdf_preview(locked, kEngine);
      }
    });
  for (auto& thread : threads) thread.join();
  // Read after the joins, when the counts are final: 4 threads times 10 rounds.
  EXPECT_EQ(same, 40);
  EXPECT_EQ(refused, 40);
}

}  // namespace
}  // namespace vd::readers::pdf
