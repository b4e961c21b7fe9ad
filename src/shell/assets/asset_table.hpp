#pragma once
// The web application's files, Brotli-compressed at build time and linked into
// the program, plus the rules for answering app:// requests from them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/result.hpp"

namespace vd::assets {

// One row of a generated index: where a file's compressed bytes sit in the blob.
// Keys are the file's path under the packed folder with a leading "/".
struct IndexEntry {
  std::string_view key;
  std::uint64_t offset;
  std::uint64_t compressed_size;
};

// A script's digest in script-src form: "'sha256-<base64>'". Kept for a
// content-security policy; nothing reads it while serving.
struct ScriptHash {
  std::string_view key;
  std::string_view hash;
};

struct ServedAsset {
  std::string key;             // the table key actually served
  std::string body;            // decompressed bytes
  std::string_view mime_type;  // from the served key, not the requested path
};

// No packed file comes anywhere near this; a stream that inflates past it is
// corrupt (or hostile) and is treated as missing.
inline constexpr std::size_t kDefaultMaxAssetSize = std::size_t{256} << 20;

class AssetTable {
 public:
  // Over a generated index and the blob its offsets point into. Neither is
  // copied, both must outlive the table. Rows pointing outside the blob are
  // kept as keys but never decompress.
  AssetTable(std::span<const IndexEntry> index, std::span<const std::uint8_t> blob,
             std::span<const ScriptHash> script_hashes = {}, std::size_t max_asset_size = kDefaultMaxAssetSize);

  // From key -> Brotli bytes pairs held in memory (the table owns them). On a
  // repeated key the first pair wins.
  explicit AssetTable(std::vector<std::pair<std::string, std::string>> compressed,
                      std::size_t max_asset_size = kDefaultMaxAssetSize);

  AssetTable(AssetTable&&) noexcept;
  AssetTable& operator=(AssetTable&&) noexcept;
  AssetTable(const AssetTable&) = delete;
  AssetTable& operator=(const AssetTable&) = delete;
  ~AssetTable();

  // The decompressed bytes of `key`, or nullopt when the key is absent or its
  // bytes do not decompress (bad stream, trailing bytes, or over the cap).
  std::optional<std::string> get(std::string_view key) const;
  bool contains(std::string_view key) const;
  std::size_t size() const { return slots_.size(); }
  // Sorted byte-wise.
  std::vector<std::string_view> keys() const;
  std::span<const ScriptHash> script_hashes() const { return script_hashes_; }

  // Answers a request path of the app origin:
  //   - the query and fragment are ignored, %XX escapes are decoded;
  //   - a path with a NUL, a bad escape or a "." / ".." segment is refused;
  //   - one trailing "/" is dropped and the empty path means "/index.html";
  //   - a path naming no asset is tried as path + "/index.html", then answered
  //     with "/index.html" so the single-page app can route it itself.
  // An asset that fails to decompress counts as absent. Fails when the path is
  // refused or not even "/index.html" can be served.
  Result<ServedAsset> resolve(std::string_view request_path) const;

 private:
  struct Slot {
    std::string_view key;
    std::span<const std::uint8_t> data;
  };
  struct Owned;

  const Slot* find(std::string_view key) const;

  std::vector<Slot> slots_;
  std::span<const ScriptHash> script_hashes_;
  std::size_t max_asset_size_;
  std::unique_ptr<Owned> owned_;
};

// The MIME type for a file name, by its extension (case-insensitive);
// application/octet-stream when unknown. Bare type, no parameters.
std::string_view mime_type_for(std::string_view path);

// mime_type_for() with "; charset=utf-8" added for text/* types, for a
// Content-Type header. The packed web build is UTF-8 throughout.
std::string_view content_type_for(std::string_view path);

}  // namespace vd::assets
