#pragma once
#include <cstdint>
#include <string>

#include "shell/plugins/plugin.hpp"
#include "utils/result.hpp"

namespace vd::shell {

// Largest piece of a file one page reply carries: its Base64 must fit one
// reply (kMaxReplyTextBytes). A read without a range takes the whole file and
// refuses a larger one before reading it, not after encoding it.
inline constexpr std::uintmax_t kMaxReadBytes = 8u << 20;

// Largest file a page may read back in ranges. Type catalogs of tens of
// megabytes exist; the page holds the whole file, so there is still a bound.
inline constexpr std::uintmax_t kMaxRangedReadFileBytes = 64u << 20;

// A part of a file: `length` bytes from `offset` (fewer at the end).
struct ReadRange {
  std::uintmax_t offset = 0;
  std::uintmax_t length = 0;
};

struct ReadPiece {
  std::string bytes;
  std::uintmax_t file_size = 0;
};

// The bytes of a file the program downloaded. The name is opened beneath
// its folder without following a link, and without waiting on whatever is
// found there; only a regular file that is still one the program wrote is
// read. Without a range the whole file, at most kMaxReadBytes; with one, a
// piece of at most kMaxReadBytes of a file of at most
// kMaxRangedReadFileBytes. Blocking: run it on the blocking pool.
Result<std::string> read_downloaded_file(const ReadableFile& file);
Result<ReadPiece> read_downloaded_file(const ReadableFile& file, ReadRange range);

}  // namespace vd::shell
