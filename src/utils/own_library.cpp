#include "utils/own_library.hpp"

#include <dlfcn.h>

namespace vd {

Result<void*> open_own_library(const std::filesystem::path& file) {
  // A relative name would let dlopen search the system's folders (or the
  // working folder, for one with a slash): only an absolute path is loaded.
  if (!file.is_absolute()) return err(file.string() + " is not an absolute path");
  dlerror();
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return err(why ? std::string(why) : file.string() + " could not be loaded");
  }
  return handle;
}

void close_own_library(void* handle) { dlclose(handle); }

void* SymbolBinder::find(const char* name) {
  void* symbol = dlsym(handle_, name);
  if (!symbol && missing_.empty()) missing_ = name;
  return symbol;
}

}  // namespace vd
