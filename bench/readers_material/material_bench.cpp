// Material thumbnails against the `vips thumbnail` tool: the same pictures,
// the same bounds (800 x 800) and the same output (lossless WebP), in the
// same run, alternating so that whatever else the machine does weighs on
// both sides alike. The tool's figure includes its process start; that
// start alone (`vips --version`) is printed too, to read the rest against.
//
//   build/bench/vd_bench_material [rounds] [folder]
//
// Ours goes through the thumbnail library as the program loads it.
//
// Prints one Markdown row per picture: median milliseconds of each side,
// the ratio (tool / ours: above 1 means ours is faster), the same with the
// tool's median start taken off, and both output sizes.
#include "readers/material/material_thumbnail.hpp"

#include <vips/vips.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Picture {
  std::string name;      // file name; its suffix picks the saver
  std::string what;      // as printed
  int width, height, bands;
  std::string options;   // saver options
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), vips_error_buffer());
  std::exit(1);
}

// Texture-like content: smooth ramps under noise, so that neither the
// decoder nor the lossless encoder gets an unusually easy picture.
void make(const Picture& p, const fs::path& path) {
  VipsImage *noise = nullptr, *xy = nullptr, *ramp = nullptr, *sum = nullptr, *bytes = nullptr, *joined = nullptr;
  if (vips_gaussnoise(&noise, p.width, p.height, "sigma", 24.0, "mean", 0.0, nullptr)) fail("gaussnoise");
  if (vips_xyz(&xy, p.width, p.height, nullptr)) fail("xyz");
  VipsImage* x = nullptr;
  if (vips_extract_band(xy, &x, 0, nullptr)) fail("band");
  if (vips_linear1(x, &ramp, 200.0 / p.width, 28.0, nullptr)) fail("linear");
  if (vips_add(ramp, noise, &sum, nullptr)) fail("add");
  if (vips_cast(sum, &bytes, VIPS_FORMAT_UCHAR, nullptr)) fail("cast");
  std::vector<VipsImage*> bands(static_cast<std::size_t>(p.bands), bytes);
  if (vips_bandjoin(bands.data(), &joined, p.bands, nullptr)) fail("bandjoin");
  VipsImage* typed = nullptr;
  if (vips_copy(joined, &typed, "interpretation", p.bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W,
                nullptr))
    fail("copy");
  const std::string target = path.string() + p.options;
  if (vips_image_write_to_file(typed, target.c_str(), nullptr)) fail("write " + target);
  for (VipsImage* image : {noise, xy, x, ramp, sum, bytes, joined, typed}) g_object_unref(image);
}

int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string size_of_webp(const std::string& bytes) {
  VipsImage* image = nullptr;
  if (vips_webpload_buffer(const_cast<char*>(bytes.data()), bytes.size(), &image, nullptr)) return "?";
  std::string s = std::to_string(vips_image_get_width(image)) + "x" + std::to_string(vips_image_get_height(image));
  g_object_unref(image);
  return s;
}

std::string size_of_file(const fs::path& path) {
  VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
  if (!image) return "?";
  std::string s = std::to_string(vips_image_get_width(image)) + "x" + std::to_string(vips_image_get_height(image));
  g_object_unref(image);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) fail("vips_init");
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "vd-bench-material";
  fs::create_directories(folder);

  const std::vector<Picture> pictures = {
      {"photo.jpg", "JPEG 4000 x 2000 RGB", 4000, 2000, 3, "[Q=90]"},
      {"texture.png", "PNG 2048 x 2048 RGBA", 2048, 2048, 4, ""},
      {"scan.tif", "TIFF 3000 x 3000 RGB (LZW)", 3000, 3000, 3, "[compression=lzw]"},
      {"small.png", "PNG 640 x 480 RGB (kept)", 640, 480, 3, ""},
      {"leaf.gif", "GIF 1600 x 1200", 1600, 1200, 3, ""},
  };
  for (const Picture& p : pictures)
    if (!fs::exists(folder / p.name)) make(p, folder / p.name);

  // The tool's start alone.
  std::vector<double> start;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Clock::now();
    if (run({"vips", "--version"}) != 0) fail("vips --version");
    start.push_back(millis(Clock::now() - t0));
  }
  std::printf("`vips --version` (process start alone): %.1f ms median\n\n", median(start));
  std::printf("| picture | ours (ms) | `vips thumbnail` (ms) | ratio (tool / ours) | ratio, tool's start taken off | ours | tool |\n");
  std::printf("|---|---|---|---|---|---|---|\n");

  for (const Picture& p : pictures) {
    const fs::path in = folder / p.name;
    const fs::path out = folder / (p.name + ".webp");
    std::vector<double> ours, tool;
    std::string our_bytes;
    for (int r = 0; r < rounds; ++r) {
      auto t0 = Clock::now();
      auto webp = vd::readers::make_material_thumbnail(in, VD_THUMBNAIL_ENGINE_FILE);
      ours.push_back(millis(Clock::now() - t0));
      if (!webp) fail("no thumbnail for " + p.name);
      our_bytes = std::move(*webp);

      t0 = Clock::now();
      // --size down: pictures within the bounds keep their size, as ours do.
      if (run({"vips", "thumbnail", in.string(), out.string() + "[lossless,strip]", "800", "--height", "800",
               "--size", "down"}) != 0)
        fail("vips thumbnail " + p.name);
      tool.push_back(millis(Clock::now() - t0));
    }
    const double a = median(ours), b = median(tool);
    std::printf("| %s | %.1f | %.1f | %.2f | %.2f | %s | %s |\n", p.what.c_str(), a, b, b / a,
                (b - median(start)) / a, size_of_webp(our_bytes).c_str(), size_of_file(out).c_str());
  }
  return 0;
}
