/*
 * Assembles the start-up context from the embedded asset tables, the package information and the
 * access list, and decodes the window icon from PNG to raw RGBA bytes. Each build step that fails
 * returns an error, which the outermost function, running the build on a thread of its own, turns
 * into a message and exit code 101.
 */
#include "app/generated_context.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/access_list.hpp"
#include "app/app.hpp"
#include "utils/glib_ptr.hpp"

namespace vd::assets {
// The context keeps the address of the web table, so the object returned here must outlive every
// context.
const AssetTable& vd_web_table();
const AssetTable& vd_icon_table();
}  // namespace vd::assets

namespace vd {

namespace {

// On success the string holds 32 * 32 * 4 = 4096 bytes, rows in pixbuf order without padding.
Result<std::string> decode_icon(const std::string& png) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return err("no PNG loader");
  GError* raw_error = nullptr;
  // Close runs only if the write succeeded, so raw_error is set at most once; closing also reports
  // a PNG that ended too early.
  bool ok =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), &raw_error) &&
      gdk_pixbuf_loader_close(loader.get(), &raw_error);
  GErrorPtr error(raw_error);
  if (!ok) return err("window icon: " + std::string(error ? error->message : "bad image"));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  const int n = GeneratedContext::kIconSize;
  // The copy below takes n * 4 bytes from each row, which is right only for four channels of 8
  // bits.
  if (gdk_pixbuf_get_width(pixbuf) != n || gdk_pixbuf_get_height(pixbuf) != n ||
      gdk_pixbuf_get_n_channels(pixbuf) != 4 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    return err("window icon must be 32 x 32 RGBA");
  }
  std::string rgba;
  rgba.reserve(n * n * 4);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  // Rows may be padded in the pixbuf: the source advances by stride, while just 32 * 4 = 128 bytes
  // of each row are copied.
  for (int y = 0; y < n; ++y) rgba.append(reinterpret_cast<const char*>(pixels + y * stride), n * 4);
  return rgba;
}

}  // namespace

Result<GeneratedContext> build_generated_context() {
  GeneratedContext ctx;
  ctx.assets = &assets::vd_web_table();
  if (!ctx.assets->get("/index.html")) return err("the embedded web application has no index.html");
  ctx.package = program_package_info();
  ctx.access_list = program_access_list();
  auto png = assets::vd_icon_table().get("/32x32.png");
  if (!png) return err("the window icon is missing");
  auto icon = decode_icon(*png);
  if (!icon) return err(icon.error());
  ctx.icon_rgba = std::move(icon).value();
  return ctx;
}

GeneratedContext build_generated_context_or_exit() {
  // Lives on the caller's stack and is written by the thread; the join below keeps it alive long
  // enough and makes the result visible here.
  struct Job {
    std::optional<Result<GeneratedContext>> result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        // Linux limits thread names to 15 characters plus the terminator; a longer one would be
        // refused.
        pthread_setname_np(pthread_self(), "gen-context");
        auto* j = static_cast<Job*>(p);
        // An exception leaving a thread's start routine would terminate the process, so it becomes
        // an error result and takes the same exit path as the others.
        try {
          j->result = build_generated_context();
        } catch (const std::exception& e) {
          j->result = Result<GeneratedContext>(err(e.what()));
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  // Without a created thread, the handle is not valid to join, so this check comes first.
  if (rc != 0) {
    std::fputs("fatal: unable to create thread with 8MiB stack\n", stderr);
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->ok()) {
    std::fprintf(stderr, "failed to create the generated context: %s\n",
                 job.result ? job.result->error().c_str() : "no result");
    std::exit(101);
  }
  return std::move(*job.result).value();
}

}  // namespace vd
