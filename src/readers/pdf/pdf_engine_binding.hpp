#pragma once
// The PDF engine (PDFium, or our stand-in: engine/pdf_engine.h), loaded at run time from one absolute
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

// The engine's functions, bound by PDFium's own names.
struct PdfEngine {
  decltype(&FPDF_InitLibrary) init;
  decltype(&FPDF_GetLastError) last_error;
  decltype(&FPDF_LoadCustomDocument) load_document;
  decltype(&FPDF_CloseDocument) close_document;
  decltype(&FPDF_GetPageCount) page_count;
  decltype(&FPDF_LoadPage) load_page;
  decltype(&FPDF_ClosePage) close_page;
  decltype(&FPDF_GetPageWidthF) page_width;
  decltype(&FPDF_GetPageHeightF) page_height;
  decltype(&FPDFBitmap_Create) bitmap_create;
  decltype(&FPDFBitmap_Destroy) bitmap_destroy;
  decltype(&FPDFBitmap_FillRect) bitmap_fill;
  decltype(&FPDFBitmap_GetBuffer) bitmap_buffer;
  decltype(&FPDFBitmap_GetStride) bitmap_stride;
  decltype(&FPDF_RenderPageBitmap) render_page;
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
