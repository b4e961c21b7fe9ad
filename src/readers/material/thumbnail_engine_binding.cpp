#include "readers/material/thumbnail_engine_binding.hpp"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "utils/program_path.hpp"

namespace vd::readers {

namespace {

const std::string kPrefix = "Failed to load the thumbnail library: ";

std::mutex bound_mutex;
// Bound libraries by file; only touched under bound_mutex. Never emptied:
// the libraries stay loaded, so the pointers handed out stay valid.
std::map<std::filesystem::path, std::unique_ptr<ThumbnailEngine>> bound;

template <typename Fn>
void bind(void* handle, const char* name, Fn& slot, std::string& missing) {
  void* symbol = dlsym(handle, name);
  if (!symbol && missing.empty()) missing = name;
  slot = reinterpret_cast<Fn>(symbol);
}

}  // namespace

std::filesystem::path default_thumbnail_engine_file() { return program_path().parent_path() / "libvd-thumbnails.so"; }

Result<const ThumbnailEngine*> bind_thumbnail_engine(const std::filesystem::path& file) {
  std::lock_guard held(bound_mutex);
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
  auto engine = std::make_unique<ThumbnailEngine>();
  std::string missing;
  bind(handle, "thumbnail_engine_from_descriptor", engine->from_descriptor, missing);
  bind(handle, "thumbnail_engine_from_memory", engine->from_memory, missing);
  bind(handle, "thumbnail_engine_free", engine->free, missing);
  if (!missing.empty()) {
    dlclose(handle);
    return err(kPrefix + file.string() + " lacks " + missing);
  }
  return bound.emplace(file, std::move(engine)).first->second.get();
}

}  // namespace vd::readers
