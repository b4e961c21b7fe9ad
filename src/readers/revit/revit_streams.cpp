/*
 * Scans two streams of an open compound file chunk by chunk. The preview reader discards bytes
 * until it meets the PNG signature, then gathers the rest, and any read error discards the result.
 * The version reader instead gathers text first, up to a cap, and searches whatever arrived.
 */
#include "readers/revit/revit_streams.hpp"

#include <algorithm>

#include <glib.h>

#include "utils/text/utf8.hpp"

namespace vd::readers {

namespace {

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

std::string failed_to_read(std::string_view stream, const std::string& why) {
  return "Failed to read '" + std::string(stream) + "': " + why;
}

// The four decimal digits that start `text`, if they do.
std::optional<std::string> four_digits(std::string_view text) {
  // Counts characters, not bytes: four Arabic-Indic digits come back as eight bytes. GLib answers
  // -1 for invalid and -2 for truncated UTF-8, and both end the match.
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    if (p >= end) return std::nullopt;
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || !g_unichar_isdigit(c)) return std::nullopt;
    p = g_utf8_next_char(p);
  }
  return std::string(text.data(), p);
}

std::optional<std::string> find_after(std::string_view text, std::string_view prefix) {
  // A prefix without digits is passed over: in "Autodesk Revit X, Autodesk Revit 2024" the first
  // hit fails at "X" and the second gives "2024".
  for (std::size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1))
    if (auto digits = four_digits(text.substr(at + prefix.size()))) return digits;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> find_revit_version(std::string_view text) {
  if (auto version = find_after(text, "Autodesk Revit ")) return version;
  return find_after(text, "Format: ");
}

Result<std::string> read_revit_preview(CompoundFile& file) {
  auto stream = file.open_stream(kPreviewStream);
  if (!stream) return err(failed_to_read(kPreviewStream, stream.error()));

  const auto too_large = [] {
    return failed_to_read(kPreviewStream, "the image is larger than " + std::to_string(kMaxPreviewBytes) + " bytes");
  };
  // Until the signature turns up, only the last 7 bytes are kept: the start
  // of a signature that a chunk boundary cuts.
  std::string kept;
  bool found = false;
  for (;;) {
    auto chunk = stream->read_chunk();
    if (!chunk) return err(failed_to_read(kPreviewStream, chunk.error()));
    if (chunk->empty()) break;
    // The subtraction cannot wrap: when the signature is found, kept holds at most one chunk plus
    // 7 bytes, and this check then holds it to the cap.
    if (found && chunk->size() > kMaxPreviewBytes - kept.size()) return err(too_large());
    kept.append(*chunk);
    if (found) continue;
    const std::size_t at = kept.find(kPngSignature);
    if (at != std::string::npos) {
      kept.erase(0, at);
      found = true;
    } else if (kept.size() >= kPngSignature.size()) {
      // With 7 bytes carried over and a full chunk, 65543 bytes lose the first 65536.
      kept.erase(0, kept.size() - (kPngSignature.size() - 1));
    }
  }
  if (!found) return err("PNG signature not found");
  return kept;
}

Result<std::string> read_revit_version(CompoundFile& file) {
  auto stream = file.open_stream(kBasicFileInfoStream);
  if (!stream) return err(failed_to_read(kBasicFileInfoStream, stream.error()));

  std::string kept;
  // Zero bytes do not count towards the cap, so a stream of zeros is read to its end.
  while (kept.size() < kMaxVersionTextBytes) {
    auto chunk = stream->read_chunk();
    if (!chunk || chunk->empty()) break;  // a read error ends the text; what came is searched
    for (const char byte : *chunk)
      if (byte != '\0') kept.push_back(byte);
  }
  // The last chunk can overshoot the cap by up to 65535 bytes. The cut may split a character,
  // which the lossy decoding tolerates.
  if (kept.size() > kMaxVersionTextBytes) kept.resize(kMaxVersionTextBytes);
  if (auto version = find_revit_version(text::to_utf8_lossy(kept))) return *version;
  return err("Revit version not found");
}

}  // namespace vd::readers
