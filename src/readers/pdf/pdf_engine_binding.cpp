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
  if (!held.owns_lock() || held.mutex() != &engine_mutex) return err(kPrefix + "the engine lock is not held");
  if (auto it = bound.find(file); it != bound.end()) return it->second.get();
  auto handle = open_own_library(file);
  if (!handle) return err(kPrefix + handle.error());
  auto engine = std::make_unique<PdfEngine>();
  SymbolBinder bind(*handle);
  bind("pdf_engine_init", engine->init);
  bind("pdf_engine_last_error", engine->last_error);
  bind("pdf_engine_open_document", engine->open_document);
  bind("pdf_engine_close_document", engine->close_document);
  bind("pdf_engine_page_count", engine->page_count);
  bind("pdf_engine_load_page", engine->load_page);
  bind("pdf_engine_close_page", engine->close_page);
  bind("pdf_engine_page_width", engine->page_width);
  bind("pdf_engine_page_height", engine->page_height);
  bind("pdf_engine_bitmap_create", engine->bitmap_create);
  bind("pdf_engine_bitmap_destroy", engine->bitmap_destroy);
  bind("pdf_engine_bitmap_fill", engine->bitmap_fill);
  bind("pdf_engine_bitmap_buffer", engine->bitmap_buffer);
  bind("pdf_engine_bitmap_stride", engine->bitmap_stride);
  bind("pdf_engine_render_page", engine->render_page);
  if (!bind.missing().empty()) {
    close_own_library(*handle);
    return err(kPrefix + file.string() + " lacks " + bind.missing());
  }
  engine->init();
  return bound.emplace(file, std::move(engine)).first->second.get();
}

}  // namespace vd::readers::pdf
