#pragma once
// The reader helper's wire format: one message is a list of byte strings,
// sent as a frame (a 4-byte little-endian length, then the list), each
// string as a 4-byte length and its bytes after a 4-byte count.
//
//   write_frame(fd, {"pdf", "/jobs/j/Sheet.pdf", engine}, deadline);
//   auto reply = read_frame(fd, kMaxReplyBytes, deadline);   // never more than the cap
//
// The side that reads never trusts the other: a frame longer than the
// reader's cap, a list whose lengths do not add up, more strings than asked
// for, or bytes after the list are refused before anything is used.
// Descriptors are blocking sockets; the deadline is kept with poll(), so
// a peer that stops writing or reading never holds the caller past it.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace vd::reader_helper {

using Fields = std::vector<std::string>;
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Why a frame could not be read or written.
enum class FrameError { closed, timed_out, malformed, failed };

struct FrameFailure {
  FrameError error;
  std::string text;
};

template <typename T>
using FrameResult = Result<T, FrameFailure>;

// The list as its bytes (without the frame's length), and back. At most
// `max_fields` strings are taken.
std::string encode_fields(const Fields& fields);
std::optional<Fields> decode_fields(std::string_view bytes, std::size_t max_fields);

// One whole frame; `closed` when the peer is gone before all of it went.
FrameResult<void> write_frame(int fd, const Fields& fields, Deadline deadline);
// One whole frame of at most `max_bytes` and `max_fields`; `closed` when the
// peer ends cleanly before a frame begins.
FrameResult<Fields> read_frame(int fd, std::size_t max_bytes, std::size_t max_fields, Deadline deadline);

}  // namespace vd::reader_helper
