/*
 * Loads the thumbnail library the first time a path is asked for, resolves its three functions
 * into a table, and returns that same table on later calls. One lock covers lookup, loading and
 * storing, so two threads cannot both load the same path. A failure is not stored, so the next
 * call starts afresh.
 */
#include "readers/material/thumbnail_engine_binding.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "utils/own_library.hpp"
#include "utils/program_path.hpp"

namespace vd::readers {

namespace {

const std::string kPrefix = "Failed to load the thumbnail library: ";

std::mutex bound_mutex;
// Bound libraries by file; only touched under bound_mutex. Never emptied:
// the libraries stay loaded, so the pointers handed out stay valid.
std::map<std::filesystem::path, std::unique_ptr<ThumbnailEngine>> bound;

}  // namespace

std::filesystem::path default_thumbnail_engine_file() { return program_path().parent_path() / "libvd-thumbnails.so"; }

Result<const ThumbnailEngine*> bind_thumbnail_engine(const std::filesystem::path& file) {
  std::lock_guard held(bound_mutex);
  if (auto it = bound.find(file); it != bound.end()) return it->second.get();
  auto handle = open_own_library(file);
  if (!handle) return err(kPrefix + handle.error());
  auto engine = std::make_unique<ThumbnailEngine>();
  SymbolBinder bind(*handle);
  bind("thumbnail_engine_from_descriptor", engine->from_descriptor);
  bind("thumbnail_engine_from_memory", engine->from_memory);
  bind("thumbnail_engine_free", engine->free);
  // A table lacking any function is never stored or handed out, so callers need not check its
  // pointers.
  if (!bind.missing().empty()) {
    close_own_library(*handle);
    return err(kPrefix + file.string() + " lacks " + bind.missing());
  }
  // The map owns the table through a pointer, so later insertions do not move it.
  return bound.emplace(file, std::move(engine)).first->second.get();
}

}  // namespace vd::readers
