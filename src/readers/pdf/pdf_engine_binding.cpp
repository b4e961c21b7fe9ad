#include "readers/pdf/pdf_engine_binding.hpp"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <string>

#include "utils/program_path.hpp"

namespace vd::readers::pdf {

namespace {

const std::string kPrefix = "Failed to load the PDF library: ";

std::mutex engine_mutex;
// Bound engines by file; only touched under engine_mutex. Never emptied:
// the libraries stay loaded.
std::map<std::filesystem::path, std::unique_ptr<PdfEngine>> bound;

template <typename Fn>
bool bind(void* handle, const char* name, Fn& slot, std::string& missing) {
  void* symbol = dlsym(handle, name);
  if (!symbol && missing.empty()) missing = name;
  slot = reinterpret_cast<Fn>(symbol);
  return symbol != nullptr;
}

}  // namespace

std::filesystem::path default_pdf_engine_file() { return program_path().parent_path() / "libpdfium.so"; }

std::unique_lock<std::mutex> lock_pdf_engine() { return std::unique_lock(engine_mutex); }

Result<const PdfEngine*> bind_pdf_engine(const std::filesystem::path& file, const std::unique_lock<std::mutex>& held) {
  if (!held.owns_lock() || held.mutex() != &engine_mutex) return err(kPrefix + "the engine lock is not held");
  if (auto it = bound.find(file); it != bound.end()) return it->second.get();
  // A relative name would let dlopen search the system's folders (or the
  // working folder, for one with a slash): only an absolute path is loaded.
  if (!file.is_absolute()) return err(kPrefix + file.string() + " is not an absolute path");

  dlerror();
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return err(kPrefix + (why ? why : file.string() + " could not be loaded"));
  }
  auto engine = std::make_unique<PdfEngine>();
  std::string missing;
  bind(handle, "pdf_engine_init", engine->init, missing);
  bind(handle, "pdf_engine_last_error", engine->last_error, missing);
  bind(handle, "pdf_engine_open_document", engine->open_document, missing);
  bind(handle, "pdf_engine_close_document", engine->close_document, missing);
  bind(handle, "pdf_engine_page_count", engine->page_count, missing);
  bind(handle, "pdf_engine_load_page", engine->load_page, missing);
  bind(handle, "pdf_engine_close_page", engine->close_page, missing);
  bind(handle, "pdf_engine_page_width", engine->page_width, missing);
  bind(handle, "pdf_engine_page_height", engine->page_height, missing);
  bind(handle, "pdf_engine_bitmap_create", engine->bitmap_create, missing);
  bind(handle, "pdf_engine_bitmap_destroy", engine->bitmap_destroy, missing);
  bind(handle, "pdf_engine_bitmap_fill", engine->bitmap_fill, missing);
  bind(handle, "pdf_engine_bitmap_buffer", engine->bitmap_buffer, missing);
  bind(handle, "pdf_engine_bitmap_stride", engine->bitmap_stride, missing);
  bind(handle, "pdf_engine_render_page", engine->render_page, missing);
  if (!missing.empty()) {
    dlclose(handle);
    return err(kPrefix + file.string() + " lacks " + missing);
  }
  engine->init();
  return bound.emplace(file, std::move(engine)).first->second.get();
}

}  // namespace vd::readers::pdf
