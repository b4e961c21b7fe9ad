#pragma once
// Read-only access to a Compound File Binary document (OLE structured
// storage), as Revit saves its projects and templates, on libgsf's reader.
//
//   auto file = CompoundFile::open(path);           // regular files only
//   if (!file) return err("Failed to open RVT file: " + file.error());
//   auto stream = file->open_stream("BasicFileInfo");
//   while (auto chunk = stream->read_chunk()) ... // never the whole file
//
// Streams are looked up among the root storage's children by name, compared
// as the format does: case-insensitively (each character upper-cased), so a
// writer that spelt "basicfileinfo" is still found; the first such child
// wins. Everything here blocks: call it on the blocking pool. One object is
// used by one thread at a time.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <gsf/gsf-infile.h>
#include <gsf/gsf-input.h>

#include "utils/glib_ptr.hpp"
#include "utils/result.hpp"

namespace vd::readers {

// Whether two stream names are equal in the format's sense: the same once
// every character is upper-cased. Names that are not UTF-8 compare bytewise.
bool compound_names_equal(std::string_view a, std::string_view b);

// One stream of a compound file, read front to back in chunks.
class CompoundStream {
 public:
  static constexpr std::size_t kChunkBytes = 64 * 1024;
  // The smallest unit of a stream's storage (a mini-stream sector).
  static constexpr std::size_t kPieceBytes = 64;

  explicit CompoundStream(GObjectPtr<GsfInput> input) : input_(std::move(input)) {}

  // The stream's size as its directory entry states it.
  std::uint64_t size() const;
  // The next chunk (at most kChunkBytes), empty at the end, or an error text
  // when the stream's sectors cannot be read. A chunk that runs into an
  // unreadable sector ends before it; the call after it fails.
  Result<std::string_view> read_chunk();

 private:
  GObjectPtr<GsfInput> input_;
  std::string buffer_ = std::string(kChunkBytes, '\0');
};

class CompoundFile {
 public:
  // The document at `path`, opened without blocking and only when it is a
  // regular file. Errors: the system's text ("No such file or directory
  // (os error 2)"), or the reader's text for bytes that are no compound file.
  static Result<CompoundFile> open(const std::filesystem::path& path);
  // The same over bytes in memory (not copied: `bytes` must outlive the
  // object); for the fuzz suite.
  static Result<CompoundFile> open_bytes(std::string_view bytes);

  // The stream `name` of the root storage. Errors: "no such stream", "not a
  // stream" (a storage of that name), or the reader's text.
  Result<CompoundStream> open_stream(std::string_view name);

 private:
  explicit CompoundFile(GObjectPtr<GsfInfile> root) : root_(std::move(root)) {}
  static Result<CompoundFile> open_input(GObjectPtr<GsfInput> input);

  GObjectPtr<GsfInfile> root_;
};

}  // namespace vd::readers
