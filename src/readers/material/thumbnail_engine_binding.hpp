#pragma once
// The thumbnail library (engine/thumbnail_engine.h), loaded at run time from
// one absolute path: by default libvd-thumbnails.so in the program's own
// folder, never the working folder or the system's search path, so no other
// file of that name can be planted in its place.
//
//   auto engine = bind_thumbnail_engine(default_thumbnail_engine_file());
//   if (engine) (*engine)->from_memory(bytes, size, THUMBNAIL_ENGINE_PNG, &webp, &length);
//
// A library file is bound once and stays loaded for the rest of the process
// (it is linked never to unload); a file that fails to bind is tried again
// at the next call. Safe from any thread, and so is the library itself.
#include <filesystem>

#include "readers/material/engine/thumbnail_engine.h"
#include "utils/result.hpp"

namespace vd::readers {

struct ThumbnailEngine {
  decltype(&thumbnail_engine_from_descriptor) from_descriptor;
  decltype(&thumbnail_engine_from_memory) from_memory;
  decltype(&thumbnail_engine_free) free;
};

// <the program's folder>/libvd-thumbnails.so
std::filesystem::path default_thumbnail_engine_file();

// The library in `file`, bound. Errors: "Failed to load the thumbnail
// library: " followed by the loader's text, "... <file> is not an absolute
// path" or "... <file> lacks <function>".
Result<const ThumbnailEngine*> bind_thumbnail_engine(const std::filesystem::path& file);

}  // namespace vd::readers
