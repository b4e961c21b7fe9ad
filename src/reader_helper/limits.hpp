#pragma once
// What one file may cost the reader helper, and what its messages may weigh.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vd::reader_helper {

struct HelperLimits {
  // The helper's address space (RLIMIT_AS). A PDF preview, a thumbnail of
  // at most 800 x 800 pixels streamed from its picture (whose decoded size
  // is capped at 512 MiB) and a Revit document read in 64 KiB chunks need a
  // fraction of this, with room for libvips's worker threads and their
  // stacks; a file that makes its parser recurse or allocate without end
  // (a 455-byte PDF grew poppler to 9.4 GB) fails its allocations here
  // instead of taking the machine's memory.
  std::uint64_t memory_bytes = std::uint64_t{1} << 30;
  // Processor time per file (RLIMIT_CPU, raised by this much before each
  // file). Counted over all the helper's threads, so above the wall-clock
  // limit: libvips decodes on several at once. It holds even when the
  // program itself is too busy to keep the wall clock.
  std::chrono::seconds cpu_seconds{60};
  // Wall-clock time per file, from the request to the whole reply; then the
  // helper is killed and the file goes without what it would have given.
  // Real previews and thumbnails take well under a second; this is what one
  // hostile file may hold the other jobs of its kind.
  std::chrono::milliseconds wall{30'000};
};

// The program's limits.
inline constexpr HelperLimits kHelperLimits{};

// The largest request: a kind and two paths.
inline constexpr std::size_t kMaxRequestBytes = 64 * 1024;
inline constexpr std::size_t kMaxRequestFields = 8;
// The largest reply: a Revit preview (capped at 32 MiB by its reader) with
// the version and a few log records.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{33} << 20;
inline constexpr std::size_t kMaxReplyFields = 24;

}  // namespace vd::reader_helper
