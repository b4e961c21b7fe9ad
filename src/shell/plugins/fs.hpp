#pragma once
#include <cstdint>
#include <string>

#include "shell/plugins/plugin.hpp"
#include "utils/result.hpp"

namespace vd::shell {

// Largest file a page may read back through the bridge.
// Its Base64 must fit one page reply (kMaxReplyTextBytes): a larger file is
// refused before it is read, not after it has been encoded.
inline constexpr std::uintmax_t kMaxReadBytes = 8u << 20;

// The bytes of a file the program downloaded. The name is opened beneath
// its folder without following a link, and without waiting on whatever is
// found there; only a regular file of at most kMaxReadBytes that is still
// one the program wrote is read. Blocking: run it on the blocking pool.
Result<std::string> read_downloaded_file(const ReadableFile& file);

}  // namespace vd::shell
