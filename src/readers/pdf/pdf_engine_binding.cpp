/*
 * Turns a library file into a table of engine functions and keeps each table in a map keyed by
 * path. The caller takes the mutex first and passes its lock in; a path already in the map is
 * answered at once. Otherwise the library is opened, its names are looked up, its init runs and
 * the table is stored. A failure on the way leaves no entry.
 */
#include "readers/pdf/pdf_engine_binding.hpp"

#include <map>
#include <memory>
#include <string>

#include "utils/own_library.hpp"
#include "utils/program_path.hpp"

namespace vd::readers::pdf {

namespace {

const std::string kPrefix = "Failed to load the PDF library: ";

std::mutex engine_mutex;
// Bound engines by file; only touched under engine_mutex. Never emptied:
// the libraries stay loaded.
std::map<std::filesystem::path, std::unique_ptr<PdfEngine>> bound;

}  // namespace

std::filesystem::path default_pdf_engine_file() { return program_path().parent_path() / "libpdfium.so"; }

std::unique_lock<std::mutex> lock_pdf_engine() { return std::unique_lock(engine_mutex); }

Result<const PdfEngine*> bind_pdf_engine(const std::filesystem::path& file, const std::unique_lock<std::mutex>& held) {
  // The mutex is compared too, since a lock held on another one would not guard the map.
  if (!held.owns_lock() || held.mutex() != &engine_mutex) return err(kPrefix + "the engine lock is not held");
  if (auto it = bound.find(file); it != bound.end()) return it->second.get();
  auto handle = open_own_library(file);
  if (!handle) return err(kPrefix + handle.error());
  auto engine = std::make_unique<PdfEngine>();
  SymbolBinder bind(*handle);
  bind("FPDF_InitLibrary", engine->init);
  bind("FPDF_GetLastError", engine->last_error);
  bind("FPDF_LoadCustomDocument", engine->load_document);
  bind("FPDF_CloseDocument", engine->close_document);
  bind("FPDF_GetPageCount", engine->page_count);
  bind("FPDF_LoadPage", engine->load_page);
  bind("FPDF_ClosePage", engine->close_page);
  bind("FPDF_GetPageWidthF", engine->page_width);
  bind("FPDF_GetPageHeightF", engine->page_height);
  bind("FPDFBitmap_Create", engine->bitmap_create);
  bind("FPDFBitmap_Destroy", engine->bitmap_destroy);
  bind("FPDFBitmap_FillRect", engine->bitmap_fill);
  bind("FPDFBitmap_GetBuffer", engine->bitmap_buffer);
  bind("FPDFBitmap_GetStride", engine->bitmap_stride);
  bind("FPDF_RenderPageBitmap", engine->render_page);
  // Checked after all the lookups and before any pointer is called, so an incomplete table is
  // never used or stored.
  if (!bind.missing().empty()) {
    close_own_library(*handle);
    return err(kPrefix + file.string() + " lacks " + bind.missing());
  }
  engine->init();
  // Entries are not removed, so the pointer handed out stays valid after the lock is released.
  return bound.emplace(file, std::move(engine)).first->second.get();
}

}  // namespace vd::readers::pdf
