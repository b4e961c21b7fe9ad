#include "shell/assets/asset_table.hpp"

#include <boost/url/pct_string_view.hpp>
#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace vd::assets {

struct AssetTable::Owned {
  std::vector<std::string> keys;
  std::vector<std::string> data;
};

namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

std::optional<std::string> decompress(std::span<const std::uint8_t> in, std::size_t cap) {
  // A Brotli stream is never empty, even for an empty file.
  if (in.empty()) return std::nullopt;
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;

  std::size_t avail_in = in.size();
  const std::uint8_t* next_in = in.data();
  // Let the decoder hand out its own buffer instead of giving it ours: when a
  // caller-sized buffer turns out too small the decoder drops to a path about
  // twice as slow (measured on a 1 MB script), and the packed size does not
  // tell how big the output is.
  std::string out;
  for (;;) {
    std::size_t avail_out = 0;
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, nullptr, nullptr);
    bool took = false;
    while (BrotliDecoderHasMoreOutput(state.get())) {
      std::size_t n = 0;
      const std::uint8_t* p = BrotliDecoderTakeOutput(state.get(), &n);
      if (n > cap - out.size()) return std::nullopt;
      out.append(reinterpret_cast<const char*>(p), n);
      took = took || n != 0;
    }
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the entry is not what was packed.
      if (avail_in != 0) return std::nullopt;
      return out;
    }
    // The whole input was given, so NEEDS_MORE_INPUT is a truncated stream.
    if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT || !took) return std::nullopt;
  }
}

// The request path as a table key candidate: decoded, leading "/", checked.
Result<std::string> clean_path(std::string_view raw) {
  raw = raw.substr(0, raw.find_first_of("?#"));
  const auto escaped = boost::urls::make_pct_string_view(raw);
  if (!escaped) return err("bad escape in request path");
  std::string path;
  path.reserve(raw.size() + 1);
  if (raw.empty() || raw.front() != '/') path.push_back('/');
  path += escaped->decode();
  if (path.find('\0') != std::string::npos) return err("NUL in request path");
  // Keys are exact, so ".." could not leave the table anyway; refusing dot
  // segments keeps every odd spelling of a path from reaching the fallback.
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view seg(path.data() + start, end - start);
    if (seg == "." || seg == "..") return err("dot segment in request path");
    start = end + 1;
  }
  return path;
}

struct MimeRow {
  std::string_view ext;
  std::string_view mime;
  std::string_view content_type;
};

constexpr std::array<MimeRow, 21> kMime{{
    {"css", "text/css", "text/css; charset=utf-8"},
    {"gif", "image/gif", "image/gif"},
    {"htm", "text/html", "text/html; charset=utf-8"},
    {"html", "text/html", "text/html; charset=utf-8"},
    {"ico", "image/x-icon", "image/x-icon"},
    {"jpeg", "image/jpeg", "image/jpeg"},
    {"jpg", "image/jpeg", "image/jpeg"},
    {"js", "text/javascript", "text/javascript; charset=utf-8"},
    {"json", "application/json", "application/json"},
    {"mjs", "text/javascript", "text/javascript; charset=utf-8"},
    {"mp4", "video/mp4", "video/mp4"},
    {"png", "image/png", "image/png"},
    {"po", "text/x-gettext-translation", "text/x-gettext-translation; charset=utf-8"},
    {"svg", "image/svg+xml", "image/svg+xml"},
    {"ttf", "font/ttf", "font/ttf"},
    {"txt", "text/plain", "text/plain; charset=utf-8"},
    {"wasm", "application/wasm", "application/wasm"},
    {"webm", "video/webm", "video/webm"},
    {"webp", "image/webp", "image/webp"},
    {"woff", "font/woff", "font/woff"},
    {"woff2", "font/woff2", "font/woff2"},
}};

constexpr MimeRow kDefaultMime{"", "application/octet-stream", "application/octet-stream"};

const MimeRow& mime_row(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return kDefaultMime;
  std::string_view ext = name.substr(dot + 1);
  std::array<char, 8> lower{};
  if (ext.empty() || ext.size() > lower.size()) return kDefaultMime;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = ext[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view key(lower.data(), ext.size());
  auto it =
      std::lower_bound(kMime.begin(), kMime.end(), key, [](const MimeRow& r, std::string_view k) { return r.ext < k; });
  return (it != kMime.end() && it->ext == key) ? *it : kDefaultMime;
}

}  // namespace

AssetTable::AssetTable(std::span<const IndexEntry> index, std::span<const std::uint8_t> blob,
                       std::span<const ScriptHash> script_hashes, std::size_t max_asset_size)
    : script_hashes_(script_hashes), max_asset_size_(max_asset_size) {
  slots_.reserve(index.size());
  for (const IndexEntry& e : index) {
    std::span<const std::uint8_t> data;
    if (e.offset <= blob.size() && e.compressed_size <= blob.size() - e.offset)
      data = blob.subspan(static_cast<std::size_t>(e.offset), static_cast<std::size_t>(e.compressed_size));
    slots_.push_back({e.key, data});
  }
  // The packer writes the index sorted; sorting again costs nothing on sorted
  // input and keeps lookups right for a hand-made index.
  std::stable_sort(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) { return a.key < b.key; });
  slots_.erase(std::unique(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) { return a.key == b.key; }),
               slots_.end());
}

AssetTable::AssetTable(std::vector<std::pair<std::string, std::string>> compressed, std::size_t max_asset_size)
    : max_asset_size_(max_asset_size), owned_(std::make_unique<Owned>()) {
  owned_->keys.reserve(compressed.size());
  owned_->data.reserve(compressed.size());
  for (auto& [key, bytes] : compressed) {
    owned_->keys.push_back(std::move(key));
    owned_->data.push_back(std::move(bytes));
  }
  // Views are taken only after both vectors are complete, so nothing moves under them.
  slots_.reserve(owned_->keys.size());
  for (std::size_t i = 0; i < owned_->keys.size(); ++i) {
    const std::string& d = owned_->data[i];
    slots_.push_back({owned_->keys[i], {reinterpret_cast<const std::uint8_t*>(d.data()), d.size()}});
  }
  std::stable_sort(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) { return a.key < b.key; });
  slots_.erase(std::unique(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) { return a.key == b.key; }),
               slots_.end());
}

AssetTable::AssetTable(AssetTable&&) noexcept = default;
AssetTable& AssetTable::operator=(AssetTable&&) noexcept = default;
AssetTable::~AssetTable() = default;

const AssetTable::Slot* AssetTable::find(std::string_view key) const {
  auto it =
      std::lower_bound(slots_.begin(), slots_.end(), key, [](const Slot& s, std::string_view k) { return s.key < k; });
  return (it != slots_.end() && it->key == key) ? &*it : nullptr;
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  const Slot* s = find(key);
  if (!s) return std::nullopt;
  return decompress(s->data, max_asset_size_);
}

bool AssetTable::contains(std::string_view key) const { return find(key) != nullptr; }

std::vector<std::string_view> AssetTable::keys() const {
  std::vector<std::string_view> out;
  out.reserve(slots_.size());
  for (const Slot& s : slots_) out.push_back(s.key);
  return out;
}

Result<ServedAsset> AssetTable::resolve(std::string_view request_path) const {
  Result<std::string> cleaned = clean_path(request_path);
  if (!cleaned) return err("request path refused: " + cleaned.error());
  std::string path = std::move(cleaned).value();
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) path = "/index.html";

  std::array<std::string, 3> candidates{path, path + "/index.html", "/index.html"};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::string& key = candidates[i];
    if (i == 2 && key == path) break;  // already tried
    if (std::optional<std::string> body = get(key)) return ServedAsset{key, std::move(*body), mime_type_for(key)};
  }
  return err("no asset for " + path);
}

std::string_view mime_type_for(std::string_view path) { return mime_row(path).mime; }

std::string_view content_type_for(std::string_view path) { return mime_row(path).content_type; }

}  // namespace vd::assets
