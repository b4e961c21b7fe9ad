/*
 * Makes a thumbnail from an image file or from bytes in memory, through a library loaded at run
 * time. Both routes take the format from the extension, bind the library, call it and copy the
 * result out through taken. The extension comes first, so an unsupported one neither loads the
 * library nor opens the file. A failed step or a standard exception ends as nothing, and only a
 * library that cannot be bound is reported.
 */
#include "readers/material/material_thumbnail.hpp"

#include "readers/material/thumbnail_engine_binding.hpp"
#include "telemetry/log.hpp"
#include "utils/console.hpp"
#include "utils/safe_open.hpp"

#include <exception>
#include <memory>
#include <mutex>

namespace vd::readers {

namespace {

// THUMBNAIL_ENGINE_*, or nothing for a format without thumbnails.
std::optional<int> format_for(std::string_view extension) {
  std::string lower(extension);
  // Folds ASCII letters only, so the result does not depend on the locale: "JPG" and "Jpg" both
  // become "jpg".
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "jpg" || lower == "jpeg") return THUMBNAIL_ENGINE_JPEG;
  if (lower == "png") return THUMBNAIL_ENGINE_PNG;
  if (lower == "gif") return THUMBNAIL_ENGINE_GIF;
  if (lower == "tif" || lower == "tiff") return THUMBNAIL_ENGINE_TIFF;
  return std::nullopt;
}

// The library, or nothing. A missing library is a fault of the
// installation, not of any one picture: said once, not for every material.
const ThumbnailEngine* engine_in(const std::filesystem::path& engine_file) {
  // A failed bind is tried again for the next picture; only the warning is limited to once. The
  // pointer returned on success belongs to the binding's table, not to this function.
  auto engine = bind_thumbnail_engine(engine_file);
  if (engine) return *engine;
  static std::once_flag warned;
  std::call_once(warned, [&] {
    const std::string text = "parse-material: " + engine.error();
    log::error({{"message", text}, {"severity", "warn"}});
    console::err(text);
  });
  return nullptr;
}

// What the library made, copied out of its memory.
std::optional<std::string> taken(const ThumbnailEngine& engine, int made, unsigned char* webp, size_t length) {
  // Takes ownership before the copy, so the buffer is released even if building the string throws.
  // It must go back through the library's own free function, which is not called for a null
  // pointer.
  std::unique_ptr<unsigned char, decltype(engine.free)> owned(webp, engine.free);
  if (!made || !webp) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(webp), length);
}

std::string_view extension_of(const std::filesystem::path& path) {
  const std::string& native = path.native();
  const auto slash = native.find_last_of('/');
  const auto dot = native.find_last_of('.');
  // A dot before the last slash belongs to a folder: "/jobs/v1.2/Oak" has no extension, while
  // "/jobs/v1.2/Oak.JPG" gives "JPG". A file named just ".png" gives "png", unlike
  // std::filesystem's extension(). The view points into `path`, which has to outlive it.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return std::string_view(native).substr(dot + 1);
}

}  // namespace

bool has_thumbnail_format(std::string_view extension) { return format_for(extension).has_value(); }

std::optional<std::string> make_material_thumbnail(const std::filesystem::path& path) {
  return make_material_thumbnail(path, default_thumbnail_engine_file());
}

std::optional<std::string> make_material_thumbnail(const std::filesystem::path& path,
                                                   const std::filesystem::path& engine_file) try {
  const auto format = format_for(extension_of(path));
  if (!format) return std::nullopt;
  const ThumbnailEngine* engine = engine_in(engine_file);
  if (!engine) return std::nullopt;
  // Regular files only, opened here without waiting on whatever sits at the
  // path; the library reads the descriptor that was checked.
  auto file = open_regular_file(path);
  if (!file) return std::nullopt;
  unsigned char* webp = nullptr;
  size_t length = 0;
  // The library only borrows the descriptor; `file` stays in scope across the call and still owns
  // it afterwards.
  const int made = engine->from_descriptor(file->fd.get(), *format, &webp, &length);
  return taken(*engine, made, webp, length);
} catch (const std::exception&) {
  return std::nullopt;
}

namespace detail {

// Here `extension` comes without its dot, as extension_of would give it: "png" matches, ".png"
// gives nothing.
std::optional<std::string> thumbnail_from_memory(std::string_view bytes, std::string_view extension,
                                                 const std::filesystem::path& engine_file) try {
  const auto format = format_for(extension);
  if (!format) return std::nullopt;
  const ThumbnailEngine* engine = engine_in(engine_file);
  if (!engine) return std::nullopt;
  unsigned char* webp = nullptr;
  size_t length = 0;
  const int made = engine->from_memory(bytes.data(), bytes.size(), *format, &webp, &length);
  return taken(*engine, made, webp, length);
} catch (const std::exception&) {
  return std::nullopt;
}

}  // namespace detail

}  // namespace vd::readers
