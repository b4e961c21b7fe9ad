#pragma once
// Shared libraries of our own that the program loads at run time (the PDF
// engine, the thumbnail library), each from one absolute path beside the
// program: never the working folder or the system's search path, so no other
// file of that name can be planted in its place.
//
//   auto handle = open_own_library(file);          // "<file> is not an absolute path", or the loader's text
//   SymbolBinder bind(*handle);
//   bind("engine_init", engine.init);
//   if (!bind.missing().empty()) close_own_library(*handle);
#include <filesystem>
#include <string>

#include "utils/result.hpp"

namespace vd {

// dlopen with every symbol bound now and none made visible to other
// libraries.
Result<void*> open_own_library(const std::filesystem::path& file);
void close_own_library(void* handle);

// Looks functions up in an opened library; remembers the first it lacks.
class SymbolBinder {
 public:
  explicit SymbolBinder(void* handle) : handle_(handle) {}

  template <typename Fn>
  void operator()(const char* name, Fn& slot) {
    slot = reinterpret_cast<Fn>(find(name));
  }
  // Empty when every function was found.
  const std::string& missing() const { return missing_; }

 private:
  void* find(const char* name);

  void* handle_;
  std::string missing_;
};

}  // namespace vd
