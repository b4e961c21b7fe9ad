// Preview rendering against poppler's own command-line renderer at the same
// output size, on the same documents, in the same run.
//
//   vd_bench_readers_pdf [rounds]        (default 30)
//
// For each document: `rounds` times, alternating which goes first, one
// render_pdf_preview() call (engine already bound, as in a running program)
// and one `pdftoppm -png -r 72 -scale-to-x W -scale-to-y H -f 1 -l 1
// -singlefile` process; both produce the same W x H PNG of page one. Prints
// the medians and ours / pdftoppm as a speed ratio (higher is better).
#include "readers/pdf/pdf_preview.hpp"

#include <cairo-pdf.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// POSIX leaves this declaration to the program. run() passes it on, so the child starts with the
// benchmark's own environment.
extern char** environ;

namespace {

// A page of text lines and small shapes, like a drawing sheet.
void sheet(cairo_t* cr, double width, double height, int shapes) {
  cairo_set_line_width(cr, 0.5);
  for (int i = 0; i < shapes; ++i) {
    // The steps of 37 and 53 scatter the shapes, and the remainder wraps them back onto the page:
    // on a sheet 595 wide, shape 16 falls at 592 mod 575 = 17. Holding back 20 units keeps the 12
    // x 8 boxes and the circles, which reach x + 11, inside the page, so both sides must be larger
    // than 20.
    const double x = std::fmod(i * 37.0, width - 20), y = std::fmod(i * 53.0, height - 20);
    cairo_set_source_rgb(cr, (i % 7) / 7.0, (i % 5) / 5.0, (i % 3) / 3.0);
    if (i % 2) {
      cairo_rectangle(cr, x, y, 12, 8);
      cairo_stroke(cr);
    } else {
      cairo_arc(cr, x + 6, y + 6, 5, 0, 6.283);
      cairo_fill(cr);
    }
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 9);
  // An A4 height of 842 gives 56 lines, with baselines from 40 to 810.
  for (double y = 40; y < height - 20; y += 14) {
    cairo_move_to(cr, 30, y);
    cairo_show_text(cr, "Door schedule: D-101 900 x 2100, fire rating EI30, hardware set 4, leaf oak veneer");
  }
}

void write_pdf(const fs::path& file, double width, double height, int pages, int shapes) {
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), width, height);
  for (int p = 0; p < pages; ++p) {
    cairo_t* cr = cairo_create(surface);
    sheet(cr, width, height, shapes);
    // Emits the page and leaves a blank one for the next round; without it all the sheets would
    // pile up on a single page.
    cairo_show_page(cr);
    cairo_destroy(cr);
  }
  // Finishing writes the rest of the PDF, so the document is complete before anyone opens it.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
}

// A file that cannot be opened reads as an empty string, which png_size() turns into 0 x 0.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Width and height from a PNG's IHDR.
std::pair<int, int> png_size(const std::string& png) {
  // The casts matter where char is signed: a byte such as 0x90 would otherwise become negative and
  // spread ones over the higher bytes. 00 00 01 90 reads as 400.
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  if (png.size() < 24) return {0, 0};
  // Eight bytes of signature, four of chunk length and four of chunk type come before the width,
  // hence 16, with the height right behind it at 20.
  return {be32(16), be32(20)};
}

// Waits for the child to end, so timing a call covers the whole process. Returns the exit code, or
// -1 if the child could not be started or was ended by a signal. The argument pointers borrow from
// args, which outlives the call.
int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes a copy because it sorts. An even count averages the two middle values, with 30 rounds
// those at 14 and 15. The list must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number counts as 0 and is raised to 1, so each median has at least one
  // sample.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  // A writable array, since mkdtemp puts the final name in place of the Xs.
  char pattern[] = "/tmp/vd-bench-pdf-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const fs::path engine = VD_PDF_ENGINE_FILE;

  struct Doc {
    std::string name;
    double width, height;
    int pages, shapes;
  };
  const Doc docs[] = {
      {"A4 sheet, 1 page", 595, 842, 1, 400},
      {"A4 sheet, 60 pages", 595, 842, 60, 400},
      {"A1 landscape plan, 1 page", 2384, 1684, 1, 8000},
      {"huge 14400 x 14400, 1 page", 14400, 14400, 1, 30000},
  };

  std::printf("%-28s %-9s %12s %12s %8s\n", "document", "size", "ours (ms)", "pdftoppm", "speed");
  bool all_met = true;
  for (const Doc& doc : docs) {
    const fs::path pdf = dir / "doc.pdf";
    write_pdf(pdf, doc.width, doc.height, doc.pages, doc.shapes);
    auto first = vd::readers::pdf::render_pdf_preview(pdf, engine);  // binds the engine, warms caches
    if (!first) {
      std::fprintf(stderr, "%s: %s\n", doc.name.c_str(), first.error().c_str());
      return 1;
    }
    // Our own preview sets the size that pdftoppm is then asked for, so both sides produce the
    // same number of pixels.
    const auto [w, h] = png_size(*first);
    const fs::path out = dir / "out";
    const std::vector<std::string> command = {
        "pdftoppm", "-png", "-r", "72", "-scale-to-x", std::to_string(w), "-scale-to-y", std::to_string(h),
        "-f",       "1",    "-l", "1",  "-singlefile", pdf.string(),      out.string()};
    // This run is not timed: it proves the two outputs comparable before any figure is taken. With
    // -singlefile the tool adds only ".png" to the name, no page number.
    if (run(command) != 0 || png_size(read_file(out.string() + ".png")) != std::make_pair(w, h)) {
      std::fprintf(stderr, "%s: pdftoppm failed or gave another size\n", doc.name.c_str());
      return 1;
    }

    std::vector<double> ours, theirs;
    auto time_ours = [&] {
      const auto start = Clock::now();
      auto png = vd::readers::pdf::render_pdf_preview(pdf, engine);
      // The time is taken before the result is checked or released, so neither counts.
      ours.push_back(ms(Clock::now() - start));
      if (!png) std::abort();
    };
    auto time_theirs = [&] {
      const auto start = Clock::now();
      if (run(command) != 0) std::abort();
      theirs.push_back(ms(Clock::now() - start));
    };
    for (int r = 0; r < rounds; ++r) {
      if (r % 2) {
        time_ours();
        time_theirs();
      } else {
        time_theirs();
        time_ours();
      }
    }
    const double speed = median(theirs) / median(ours);
    // One document below the limit settles the verdict for the whole run. Against 10 ms for
    // pdftoppm, 12 ms of ours passes (0.83) and 13 ms does not (0.77).
    all_met = all_met && speed >= 0.8;
    std::printf("%-28s %4dx%-4d %12.2f %12.2f %7.2fx\n", doc.name.c_str(), w, h, median(ours), median(theirs), speed);
  }
  // The verdict is only printed; the exit code is 0 either way.
  std::printf("goal (at least 0.8x on every document): %s\n", all_met ? "met" : "NOT met");
  fs::remove_all(dir);
  return 0;
}
