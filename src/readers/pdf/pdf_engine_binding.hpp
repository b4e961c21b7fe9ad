#pragma once
// The PDF engine (engine/pdf_engine.h), loaded at run time from one absolute
// path: by default libpdfium.so in the program's own folder, never the
// working folder or the system's search path, so no other file of that name
// can be planted in its place.
//
//   std::unique_lock held = lock_pdf_engine();
//   auto engine = bind_pdf_engine(default_pdf_engine_file(), held);
//   if (engine) (*engine)->page_count(doc);
//
// The engine keeps process-wide state and is not thread-safe: every call
// into it, from binding to the last close, is made under the one lock that
// lock_pdf_engine() takes. A library file is bound and initialised once and
// stays loaded for the rest of the process (it is linked never to unload);
// a file that fails to bind is tried again at the next call.
#include <filesystem>
#include <mutex>

#include "readers/pdf/engine/pdf_engine.h"
#include "utils/result.hpp"

namespace vd::readers::pdf {

struct PdfEngine {
  decltype(&pdf_engine_init) init;
  decltype(&pdf_engine_last_error) last_error;
  decltype(&pdf_engine_open_document) open_document;
  decltype(&pdf_engine_close_document) close_document;
  decltype(&pdf_engine_page_count) page_count;
  decltype(&pdf_engine_load_page) load_page;
  decltype(&pdf_engine_close_page) close_page;
  decltype(&pdf_engine_page_width) page_width;
  decltype(&pdf_engine_page_height) page_height;
  decltype(&pdf_engine_bitmap_create) bitmap_create;
  decltype(&pdf_engine_bitmap_destroy) bitmap_destroy;
  decltype(&pdf_engine_bitmap_fill) bitmap_fill;
  decltype(&pdf_engine_bitmap_buffer) bitmap_buffer;
  decltype(&pdf_engine_bitmap_stride) bitmap_stride;
  decltype(&pdf_engine_render_page) render_page;
};

// <the program's folder>/libpdfium.so
std::filesystem::path default_pdf_engine_file();

// The process-wide engine lock.
std::unique_lock<std::mutex> lock_pdf_engine();

// The engine in `file`, bound and initialised; `held` is the lock from
// lock_pdf_engine(). Errors: "Failed to load the PDF library: " followed by
// the loader's text, "... <file> is not an absolute path" or "... <file>
// lacks <function>".
Result<const PdfEngine*> bind_pdf_engine(const std::filesystem::path& file, const std::unique_lock<std::mutex>& held);

}  // namespace vd::readers::pdf
