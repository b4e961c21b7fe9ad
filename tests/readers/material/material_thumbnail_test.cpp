// Material thumbnails made from real files written by libvips, through the
// thumbnail library the build puts beside the program: sizes and colour
// types per format, the resampling, colour conversion, the pictures that
// must give nothing (hostile ones included), and loading the library.
#include "readers/material/material_thumbnail.hpp"

#include "readers/material/fixtures.hpp"
#include "readers/material/thumbnail_engine_binding.hpp"
#include "support/error_events.hpp"
#include "support/deadline.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace vd::readers {
namespace {

namespace fs = std::filesystem;
using namespace test::material;

const fs::path kEngine = VD_THUMBNAIL_ENGINE_FILE;

class MaterialThumbnail : public ::testing::Test {
 protected:
  fs::path at(const std::string& name) const { return dir_.path() / name; }
  // Writes `image` as `saved` (saver and options by its suffix), then names
  // the file `name`.
  fs::path file(const std::string& name, VipsImage* image, const std::string& saved = "") {
    const std::string as = saved.empty() ? name : saved;
    write(image, at(as).string());
    const std::string written = as.substr(0, as.find('['));
    if (written != name) fs::rename(at(written), at(name));
    return at(name);
  }

  test::TempDir dir_;
};

TEST(ThumbnailSize, RatioRoundedHalfAwayFromZeroAndAtLeastOne) {
  struct Case {
    PixelSize in, out;
  };
  const Case cases[] = {
      {{4000, 2000}, {800, 400}}, {{1000, 3}, {800, 2}},    {{5000, 1}, {800, 1}},     {{640, 480}, {640, 480}},
      {{800, 800}, {800, 800}},   {{1, 800}, {1, 800}},     {{801, 800}, {800, 799}},  {{1600, 1001}, {800, 501}},
      {{1001, 1600}, {501, 800}}, {{3, 1000}, {2, 800}},    {{65535, 65535}, {800, 800}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thumbnail_size(c.in), c.out) << c.in.width << " x " << c.in.height;
  }
}

TEST_F(MaterialThumbnail, EachFormatGivesALosslessWebPOfTheExpectedSizeAndColourType) {
  struct Case {
    std::string name;
    std::function<Image()> picture;
    std::string saved;  // when the saver needs options or another suffix
    int width, height, bands;
  };
  const Case cases[] = {
      {"Oak.jpg", [] { return ramp(4000, 2000, 3); }, "", 800, 400, 3},
      {"Wood.JPG", [] { return ramp(1200, 900, 3); }, "Wood.jpeg", 800, 600, 3},
      {"Ash.jpeg", [] { return ramp(300, 200, 3); }, "", 300, 200, 3},
      {"Strip.png", [] { return ramp(1000, 3, 3); }, "", 800, 2, 3},
      {"Grey.png", [] { return ramp(300, 200, 1, VIPS_INTERPRETATION_B_W); }, "", 300, 200, 3},
      {"GreyAlpha.png", [] { return ramp(300, 200, 2, VIPS_INTERPRETATION_B_W); }, "", 300, 200, 4},
      {"Glass.png", [] { return ramp(1200, 400, 4); }, "", 800, 267, 4},
      {"Line.tif", [] { return ramp(5000, 1, 3); }, "", 800, 1, 3},
      {"Stone.TIFF", [] { return ramp(900, 1800, 3); }, "Stone.tiff", 400, 800, 3},
      {"Edge.png", [] { return ramp(800, 800, 3); }, "", 800, 800, 3},
      {"Leaf.gif", [] { return ramp(640, 480, 3); }, "", 640, 480, 3},
      {"Bark.gif", [] { return ramp(1600, 1200, 3); }, "", 800, 600, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto webp = make_material_thumbnail(file(c.name, c.picture().get(), c.saved), kEngine);
    ASSERT_TRUE(webp);
    const Decoded d = decode_webp(*webp);
    EXPECT_TRUE(d.lossless);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.bands, c.bands);
    // The source's metadata (the saver's EXIF, say) stays behind.
    for (const std::string& chunk : d.chunks) EXPECT_TRUE(chunk == "VP8X" || chunk == "VP8L") << chunk;
  }
}

TEST_F(MaterialThumbnail, PicturesWithinTheBoundsKeepEveryPixel) {
  // 800 wide: exactly on the bound, so not resampled either.
  for (int bands : {1, 2, 3, 4}) {
    SCOPED_TRACE(bands);
    Image source = ramp(800, 480, bands, bands < 3 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
    auto webp = make_material_thumbnail(file("p" + std::to_string(bands) + ".png", source.get()), kEngine);
    ASSERT_TRUE(webp);
    const Decoded got = decode_webp(*webp);
    const Decoded want = pixels_of(source.get());
    ASSERT_EQ(got.width, 800);
    ASSERT_EQ(got.height, 480);
    // Grey comes back as three equal channels; alpha stays the last band.
    int mismatches = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 800; ++x)
        for (int b = 0; b < got.bands; ++b) {
          const bool alpha_band = got.bands == 4 && b == 3;
          const int from = alpha_band ? want.bands - 1 : (want.bands < 3 ? 0 : b);
          mismatches += got.at(x, y, b) != want.at(x, y, from);
        }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(MaterialThumbnail, ScaledPicturesFollowTheSourceAlongBothAxes) {
  // Band 0 rises left to right, band 1 top to bottom: a swapped axis, a
  // wrong ratio or a shifted grid shows up as a wrong value.
  Image source = ramp(4000, 2000, 3);
  auto webp = make_material_thumbnail(file("Ramp.png", source.get()), kEngine);
  ASSERT_TRUE(webp);
  const Decoded d = decode_webp(*webp);
  ASSERT_EQ(d.width, 800);
  ASSERT_EQ(d.height, 400);
  int worst = 0;
  for (int y = 4; y < 396; y += 7)
    for (int x = 4; x < 796; x += 7) {
      worst = std::max(worst, std::abs(d.at(x, y, 0) - int(std::lround((x + 0.5) * 5 - 0.5) * 255.0 / 3999)));
      worst = std::max(worst, std::abs(d.at(x, y, 1) - int(std::lround((y + 0.5) * 5 - 0.5) * 255.0 / 1999)));
      worst = std::max(worst, std::abs(d.at(x, y, 2) - 128));
    }
  EXPECT_LE(worst, 2);
}

TEST_F(MaterialThumbnail, TransparentPixelsLendNoColourToTheirNeighbours) {
  // Left half invisible red, right half opaque blue.
  Image red = solid(500, 100, {255, 0, 0, 0}, VIPS_INTERPRETATION_sRGB);
  Image blue = solid(500, 100, {0, 0, 255, 255}, VIPS_INTERPRETATION_sRGB);
  VipsImage* both[] = {red.get(), blue.get()};
  VipsImage* out = nullptr;
  ASSERT_EQ(vips_arrayjoin(both, &out, 2, "across", 2, nullptr), 0);
  Image joined(out);
  auto webp = make_material_thumbnail(file("Half.png", joined.get()), kEngine);
  ASSERT_TRUE(webp);
  const Decoded d = decode_webp(*webp);
  ASSERT_EQ(d.width, 800);
  ASSERT_EQ(d.bands, 4);
  int reddest = 0;
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x)
      if (d.at(x, y, 3) >= 64) reddest = std::max<int>(reddest, d.at(x, y, 0));
  EXPECT_LE(reddest, 2);
}

TEST_F(MaterialThumbnail, CmykPicturesAreConvertedToRgbNotTakenForRgba) {
  struct Case {
    std::string name;
    std::vector<double> cmyk;
    int r_min, r_max, g_min, g_max;
  };
  const Case cases[] = {
      {"Paper.jpg", {0, 0, 0, 0}, 235, 255, 235, 255},      // no ink: white, and no transparency
      {"Paper.tif", {0, 0, 0, 0}, 235, 255, 235, 255},
      {"Red.jpg", {0, 255, 255, 0}, 180, 255, 0, 90},       // magenta and yellow: red
      {"Red.tiff", {0, 255, 255, 0}, 180, 255, 0, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image source = solid(1000, 500, c.cmyk, VIPS_INTERPRETATION_CMYK);
    auto webp = make_material_thumbnail(file(c.name, source.get()), kEngine);
    ASSERT_TRUE(webp);
    const Decoded d = decode_webp(*webp);
    EXPECT_EQ(d.width, 800);
    EXPECT_EQ(d.height, 400);
    EXPECT_EQ(d.bands, 3);
    const int r = d.at(400, 200, 0), g = d.at(400, 200, 1);
    EXPECT_TRUE(r >= c.r_min && r <= c.r_max && g >= c.g_min && g <= c.g_max) << r << "," << g;
  }
}

TEST_F(MaterialThumbnail, AnAnimatedGifGivesItsFirstFrame) {
  Image first = solid(640, 480, {255, 0, 0}, VIPS_INTERPRETATION_sRGB);
  Image second = solid(640, 480, {0, 0, 255}, VIPS_INTERPRETATION_sRGB);
  Image animation = pages({first.get(), second.get()});
  auto webp = make_material_thumbnail(file("Flame.gif", animation.get()), kEngine);
  ASSERT_TRUE(webp);
  const Decoded d = decode_webp(*webp);
  EXPECT_EQ(d.width, 640);
  EXPECT_EQ(d.height, 480);
  EXPECT_GE(d.at(320, 240, 0), 240);
  EXPECT_LE(d.at(320, 240, 2), 15);
}

TEST_F(MaterialThumbnail, UnsupportedBrokenAndHostileFilesGiveNothing) {
  Image rgb = ramp(1000, 800, 3);
  const fs::path jpeg = file("source.jpg", rgb.get());
  const fs::path png = file("source.png", rgb.get());
  const std::string jpeg_bytes = test::read_bytes(jpeg);
  const std::string png_bytes = test::read_bytes(png);

  file("Deep.png", cast(rgb.get(), VIPS_FORMAT_USHORT, 257, VIPS_INTERPRETATION_RGB16).get());
  file("Deep.tif", cast(rgb.get(), VIPS_FORMAT_USHORT, 257, VIPS_INTERPRETATION_RGB16).get());
  file("Float.tif", cast(rgb.get(), VIPS_FORMAT_FLOAT, 1.0 / 255, VIPS_INTERPRETATION_scRGB).get());
  test::write_bytes(at("Cut.jpg"), jpeg_bytes.substr(0, jpeg_bytes.size() / 2));
  test::write_bytes(at("Cut.png"), png_bytes.substr(0, png_bytes.size() / 2));
  test::write_bytes(at("Png.jpg"), png_bytes);
  test::write_bytes(at("Jpeg.png"), jpeg_bytes);
  test::write_bytes(at("Jpeg.gif"), jpeg_bytes);
  test::write_bytes(at("Huge.png"), with_png_size(png_bytes, 60000, 60000));
  // Valid and small on disk (tiles of black), but 13400 x 13400 RGB is
  // 539 MB once decoded: over the limit, refused from its header.
  {
    VipsImage* out = nullptr;
    ASSERT_EQ(vips_black(&out, 13400, 13400, "bands", 3, nullptr), 0);
    Image black(out);
    file("Big.tif", black.get(), "Big.tif[compression=deflate,tile,tile-width=512,tile-height=512]");
  }
  test::write_bytes(at("Empty.png"), "");
  test::write_bytes(at("Texture.bmp"), png_bytes);
  test::write_bytes(at("Library.adsklib"), png_bytes);
  test::write_bytes(at("png"), png_bytes);
  fs::create_directory(at("Folder.png"));
  test::make_fifo(at("Pipe.png"));

  for (const char* name : {"Deep.png", "Deep.tif", "Float.tif", "Cut.jpg", "Cut.png", "Png.jpg", "Jpeg.png",
                           "Jpeg.gif", "Huge.png", "Big.tif", "Empty.png", "Texture.bmp", "Library.adsklib", "png",
                           "Folder.png", "Missing.png"}) {
    EXPECT_FALSE(make_material_thumbnail(at(name), kEngine)) << name;
  }
  // A FIFO without a writer must not hold the thread.
  const fs::path pipe = at("Pipe.png");
  auto answer = test::within_deadline([pipe] { return make_material_thumbnail(pipe, kEngine).has_value(); },
                                      [pipe] { test::release_fifo(pipe); });
  ASSERT_TRUE(answer.has_value()) << "the FIFO held the thread";
  EXPECT_FALSE(*answer);
  // The sources themselves were fine.
  EXPECT_TRUE(make_material_thumbnail(jpeg, kEngine));
  EXPECT_TRUE(make_material_thumbnail(png, kEngine));
}

TEST(MaterialThumbnailFromMemory, ChoosesTheFormatByTheExtensionGiven) {
  Image rgb = ramp(100, 50, 3);
  void* buffer = nullptr;
  size_t length = 0;
  ASSERT_EQ(vips_pngsave_buffer(rgb.get(), &buffer, &length, nullptr), 0);
  const std::string png(static_cast<const char*>(buffer), length);
  g_free(buffer);
  EXPECT_TRUE(detail::thumbnail_from_memory(png, "PNG", kEngine));
  EXPECT_FALSE(detail::thumbnail_from_memory(png, "jpg", kEngine));
  EXPECT_FALSE(detail::thumbnail_from_memory(png, "webp", kEngine));
}

TEST_F(MaterialThumbnail, TheLibraryLoadsOnlyFromAnAbsolutePathThatOffersEveryFunction) {
  Image rgb = ramp(100, 50, 3);
  const fs::path png = file("Oak.png", rgb.get());
  auto errors = std::make_shared<test::ErrorEvents>();
  log::set_sink_for_testing(errors);
  const std::string prefix = "Failed to load the thumbnail library: ";
  struct Case {
    fs::path engine;
    std::string expected;
  };
  // Any library without the thumbnail functions will do; the C library is
  // always there.
  const Case cases[] = {
      {at("libvd-thumbnails.so"),
       prefix + at("libvd-thumbnails.so").string() + ": cannot open shared object file: No such file or directory"},
      {"libvd-thumbnails.so", prefix + "libvd-thumbnails.so is not an absolute path"},
      {"./libvd-thumbnails.so", prefix + "./libvd-thumbnails.so is not an absolute path"},  // the working folder
      {"/lib/x86_64-linux-gnu/libc.so.6",
       prefix + "/lib/x86_64-linux-gnu/libc.so.6 lacks thumbnail_engine_from_descriptor"},
  };
  for (const Case& c : cases) {
    auto bound = bind_thumbnail_engine(c.engine);
    ASSERT_FALSE(bound) << c.engine;
    EXPECT_EQ(bound.error(), c.expected);
    EXPECT_FALSE(make_material_thumbnail(png, c.engine)) << c.engine;
    EXPECT_FALSE(detail::thumbnail_from_memory(test::read_bytes(png), "png", c.engine)) << c.engine;
  }
  // Beside this test program there is no library, and the working folder's
  // is never taken: the default gives nothing too.
  const fs::path before = fs::current_path();
  fs::current_path(kEngine.parent_path());
  EXPECT_FALSE(make_material_thumbnail(png));
  fs::current_path(before);
  EXPECT_NE(default_thumbnail_engine_file().parent_path(), kEngine.parent_path());
  // Said once for the whole process, with the first reason.
  using Fields = test::ErrorEvents::Fields;
  EXPECT_EQ(errors->events(),
            (std::vector<Fields>{{{"message", "parse-material: " + cases[0].expected}, {"severity", "warn"}}}));
  log::set_sink_for_testing(nullptr);
  // And the real one still works afterwards.
  EXPECT_TRUE(make_material_thumbnail(png, kEngine));
}

}  // namespace
}  // namespace vd::readers
