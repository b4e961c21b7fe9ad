/*
 * Carries lists of byte strings over a socket, each list behind its 4-byte length. Writing
 * flattens the list, puts the length in front and sends the whole; reading takes the length, holds
 * it against the cap, then takes exactly that many bytes and splits them. Both directions wait in
 * poll() before each non-blocking send or recv, with one deadline for the whole frame. A failure
 * can leave the stream in the middle of a frame, so the descriptor cannot be used for another one
 * afterwards.
 */
#include "reader_helper/frames.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vd::reader_helper {

namespace {

using Clock = std::chrono::steady_clock;

// Lowest byte first whatever the machine's own order: 258 goes out as 02 01 00 00.
void put_u32(std::string& out, std::uint32_t n) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

std::uint32_t get_u32(const char* p) {
  std::uint32_t n = 0;
  // Without the cast to unsigned char, a byte of 0x80 or more could be sign-extended and spill
  // ones into the higher bytes.
  for (int i = 0; i < 4; ++i) n |= std::uint32_t(static_cast<unsigned char>(p[i])) << (8 * i);
  return n;
}

FrameFailure failure(FrameError error, std::string text) { return {error, std::move(text)}; }

// Waits until `fd` is ready for `events` or the deadline passes.
FrameResult<void> wait_ready(int fd, short events, const Deadline& deadline) {
  for (;;) {
    int timeout = -1;
    if (deadline) {
      // Rounded up, so that 0.4 ms left waits 1 ms instead of counting as timed out too early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return failure(FrameError::timed_out, "timed out");
      // poll() takes an int, so a long wait is cut into slices of 1,000 s; a slice that ends with
      // nothing ready goes round the loop again.
      timeout = left > 1'000'000 ? 1'000'000 : static_cast<int>(left);
    }
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, timeout);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure(FrameError::failed, std::strerror(errno));
    // An error or hang-up also counts as ready: the send or recv that follows finds out which it
    // is.
    if (n > 0) return {};
  }
}

FrameResult<void> write_all(int fd, std::string_view bytes, const Deadline& deadline) {
  while (!bytes.empty()) {
    auto ready = wait_ready(fd, POLLOUT, deadline);
    if (!ready) return ready.error();
    // MSG_NOSIGNAL makes a gone peer an EPIPE instead of a SIGPIPE. MSG_DONTWAIT keeps a blocking
    // socket from holding us past the deadline when its buffer has room for only part of the
    // bytes.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) return failure(FrameError::closed, "the peer is gone");
    if (n < 0) return failure(FrameError::failed, std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Exactly `size` bytes into `out`; `closed` when the peer ends first.
FrameResult<void> read_exact(int fd, char* out, std::size_t size, const Deadline& deadline) {
  while (size > 0) {
    auto ready = wait_ready(fd, POLLIN, deadline);
    if (!ready) return ready.error();
    const ssize_t n = ::recv(fd, out, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0 && errno == ECONNRESET) return failure(FrameError::closed, "the peer is gone");
    if (n < 0) return failure(FrameError::failed, std::strerror(errno));
    if (n == 0) return failure(FrameError::closed, "the peer is gone");
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

// {"ab"} becomes 10 bytes: the count 1, the length 2, then the two characters.
std::string encode_fields(const Fields& fields) {
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(fields.size()));
  for (const std::string& field : fields) {
    put_u32(out, static_cast<std::uint32_t>(field.size()));
    out += field;
  }
  return out;
}

std::optional<Fields> decode_fields(std::string_view bytes, std::size_t max_fields) {
  if (bytes.size() < 4) return std::nullopt;
  const std::uint32_t count = get_u32(bytes.data());
  bytes.remove_prefix(4);
  // Each string takes at least its 4-byte length: a count beyond that is a lie.
  if (count > max_fields || count > bytes.size() / 4) return std::nullopt;
  Fields fields;
  fields.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (bytes.size() < 4) return std::nullopt;
    const std::uint32_t length = get_u32(bytes.data());
    bytes.remove_prefix(4);
    if (length > bytes.size()) return std::nullopt;
    fields.emplace_back(bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
  if (!bytes.empty()) return std::nullopt;
  return fields;
}

FrameResult<void> write_frame(int fd, const Fields& fields, Deadline deadline) {
  const std::string body = encode_fields(fields);
  std::string frame;
  frame.reserve(4 + body.size());
  put_u32(frame, static_cast<std::uint32_t>(body.size()));
  frame += body;
  return write_all(fd, frame, deadline);
}

FrameResult<Fields> read_frame(int fd, std::size_t max_bytes, std::size_t max_fields, Deadline deadline) {
  char head[4];
  if (auto got = read_exact(fd, head, sizeof head, deadline); !got) return got.error();
  const std::uint32_t length = get_u32(head);
  // Refused before the body is allocated, since the length alone could ask for nearly 4 GiB.
  if (length > max_bytes)
    return failure(FrameError::malformed, "a frame of " + std::to_string(length) + " bytes is over the cap");
  // A length of 0 reads nothing here and is then refused by decode_fields, which needs at least
  // the count.
  std::string body(length, '\0');
  if (auto got = read_exact(fd, body.data(), body.size(), deadline); !got) return got.error();
  auto fields = decode_fields(body, max_fields);
  if (!fields) return failure(FrameError::malformed, "the frame's strings do not add up");
  return std::move(*fields);
}

}  // namespace vd::reader_helper
