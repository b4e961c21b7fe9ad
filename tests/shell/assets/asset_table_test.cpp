/*
 * Checks a table that maps absolute paths to Brotli-compressed web assets, from exact lookup to
 * the page served for a request and its MIME type. Expected bytes are read from the source folder
 * for the embedded fixture, and compressed here for tables built in memory. A lookup by key gives
 * nothing when the entry cannot be decompressed. Resolving a request cleans up the path first,
 * falls back to the root index page, and reports an error for a refused path or an unreadable
 * index page.
 */
#include <brotli/encode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/assets/asset_table.hpp"
#include "vd_test_fixture_assets.hpp"
#include "vd_test_missing_assets.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using vd::assets::AssetTable;

namespace {

// Binary mode and stream-buffer iterators keep every byte, whitespace and line endings included. A
// file that cannot be opened reads as an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string brotli(const std::string& in) {
  // The buffer starts at Brotli's upper bound for this input. `size` goes in as that capacity and
  // comes back as the number of bytes written, so the string must be cut to it afterwards or the
  // stream would carry trailing zeros.
  std::string out(BrotliEncoderMaxCompressedSize(in.size()), '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, in.size(),
                                    reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

const AssetTable& fixture() { return vd::assets::vd_test_fixture_table(); }

}  // namespace

TEST(EmbeddedAssets, EveryFileRoundTripsByteForByte) {
  const fs::path root = VD_ASSET_FIXTURE_DIR;
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    ++files;
    // Keys are the path below the root with forward slashes and a leading one, so
    // root/nested/index.html becomes "/nested/index.html".
    std::string key = "/" + e.path().lexically_relative(root).generic_string();
    std::optional<std::string> got = fixture().get(key);
    ASSERT_TRUE(got.has_value()) << key;
    EXPECT_EQ(*got, slurp(e.path())) << key;
  }
  // The loop finds only files missing from the table; equal counts also rule out entries that have
  // no source file.
  EXPECT_EQ(fixture().size(), files);
}

TEST(EmbeddedAssets, KeysAreSortedAbsolutePathsAndCaseSensitive) {
  EXPECT_THAT(fixture().keys(), ElementsAre("/data.bin", "/index.html", "/logo.svg", "/main.js",
                                            "/nested/file name \xc3\xbc.txt", "/nested/index.html"));
  // Lookup by key is exact: it neither folds case, adds the leading slash nor picks a folder's
  // index page. Those last two belong to `resolve`.
  EXPECT_FALSE(fixture().get("/INDEX.html").has_value());
  EXPECT_FALSE(fixture().get("index.html").has_value());
  EXPECT_FALSE(fixture().get("/nested").has_value());
}

TEST(EmbeddedAssets, ScriptHashesCoverOnlyScripts) {
  auto hashes = fixture().script_hashes();
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0].key, "/main.js");
  // sha256 of fixture/main.js, as `openssl dgst -sha256 -binary | base64` gives it.
  EXPECT_EQ(hashes[0].hash, "'sha256-/gbabrx73RTkyUXYVGn0mgvZWTDeOLMDXyk2cEdBeY8='");
  // A SHA-256 digest is 32 bytes, or 44 base64 characters; the prefix with its opening quote adds
  // 8 and the closing quote 1.
  EXPECT_EQ(hashes[0].hash.size(), 53u);
}

TEST(EmbeddedAssets, MissingSourceFolderEmbedsPlaceholderPage) {
  const AssetTable& t = vd::assets::vd_test_missing_table();
  EXPECT_THAT(t.keys(), ElementsAre("/index.html"));
  auto served = t.resolve("/app/discover");
  ASSERT_TRUE(served.ok()) << served.error();
  EXPECT_THAT(served->body, HasSubstr("not built"));
}

TEST(ServingRules, RequestPathsMapToKeys) {
  struct Case {
    const char* request;
    const char* served;
  };
  // Query and fragment are cut off and escapes decoded before the key is matched, so "/main%2Ejs"
  // finds "/main.js". A folder name serves its own index page, with or without the slash. A path
  // that matches nothing, even a missing script, gets the root page rather than an error.
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"index.html", "/index.html"},  // the main window opens at a relative page
      {"/index.html", "/index.html"},
      {"/app/discover", "/index.html"},  // single-page app route
      {"/app/discover/", "/index.html"},
      {"/nested/", "/nested/index.html"},
      {"/nested", "/nested/index.html"},
      {"/nested/index.html", "/nested/index.html"},
      {"/nested//", "/index.html"},  // only one trailing "/" is dropped
      {"/main.js", "/main.js"},
      {"/main.js?v=3#top", "/main.js"},
      {"/main%2Ejs", "/main.js"},
      {"/nested/file%20name%20%C3%BC.txt", "/nested/file name \xc3\xbc.txt"},
      {"/missing.js", "/index.html"},
      {"/MAIN.JS", "/index.html"},
  };
  for (const Case& c : cases) {
    auto served = fixture().resolve(c.request);
    ASSERT_TRUE(served.ok()) << c.request << ": " << served.error();
    EXPECT_EQ(served->key, c.served) << c.request;
    EXPECT_EQ(served->body, *fixture().get(c.served)) << c.request;
  }
}

TEST(ServingRules, MimeTypeFollowsTheServedKey) {
  auto js = fixture().resolve("/main.js");
  ASSERT_TRUE(js.ok());
  EXPECT_EQ(js->mime_type, "text/javascript");
  auto route = fixture().resolve("/app/report.pdf");
  ASSERT_TRUE(route.ok());
  EXPECT_EQ(route->mime_type, "text/html");  // answered with index.html, typed as such
  auto bin = fixture().resolve("/data.bin");
  ASSERT_TRUE(bin.ok());
  EXPECT_EQ(bin->mime_type, "application/octet-stream");
}

// Refusal is an error, not the fallback page. Dot segments are judged after decoding, so "%2e%2e"
// and "..%2F" count as "..", and a path such as "/nested/../index.html" is refused even though it
// would stay inside the root.
TEST(ServingRules, TraversalNulAndBadEscapesAreRefused) {
  for (const char* bad :
       {"/../etc/passwd", "/nested/../index.html", "/..", "/%2e%2e/index.html", "/nested%2F..%2Findex.html",
        "/./index.html", "/nested/.", "/index.html%00.js", "/%", "/%4", "/%zz", "..", "/a/%2E./b"}) {
    auto served = fixture().resolve(bad);
    EXPECT_FALSE(served.ok()) << bad;
  }
  // Dots inside a segment are ordinary names.
  EXPECT_TRUE(fixture().resolve("/..foo").ok());
  EXPECT_EQ(fixture().resolve("/..foo")->key, "/index.html");
  // The length is given because a plain C string would end at the NUL: 11 characters of path plus
  // the NUL make 12. Without it the request would be the valid "/index.html".
  std::string with_nul("/index.html\0", 12);
  EXPECT_FALSE(fixture().resolve(with_nul).ok());
}

TEST(MimeTypes, ByExtension) {
  struct Case {
    const char* path;
    const char* mime;
  };
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/main.js", "text/javascript"},
      {"/worker.mjs", "text/javascript"},
      {"/styles.css", "text/css"},
      {"/assets/i18n/en.json", "application/json"},
      {"/assets/icons/a.svg", "image/svg+xml"},
      {"/a.png", "image/png"},
      {"/a.jpg", "image/jpeg"},
      {"/Wood.JPEG", "image/jpeg"},
      {"/a.gif", "image/gif"},
      {"/a.webp", "image/webp"},
      {"/favicon.ico", "image/x-icon"},
      {"/media/inter.woff2", "font/woff2"},
      {"/media/old.woff", "font/woff"},
      {"/assets/fonts/SegoeFluentIcons.ttf", "font/ttf"},
      {"/assets/animations/logo.webm", "video/webm"},
      {"/assets/animations/tour.mp4", "video/mp4"},
      {"/3rdpartylicenses.txt", "text/plain"},
      {"/assets/translations/en.po", "text/x-gettext-translation"},
      {"/a.wasm", "application/wasm"},
      {"/data.bin", "application/octet-stream"},
      {"/README", "application/octet-stream"},
      {"/dir.js/README", "application/octet-stream"},  // extension of the last segment only
      {"/trailing.", "application/octet-stream"},
      {"/a.verylongextension", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(vd::assets::mime_type_for(c.path), c.mime) << c.path;

  // Of these four, the two text types gain a charset; the image and JSON types pass through
  // unchanged.
  EXPECT_EQ(vd::assets::content_type_for("/main.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(vd::assets::content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(vd::assets::content_type_for("/a.png"), "image/png");
  EXPECT_EQ(vd::assets::content_type_for("/en.json"), "application/json");
}

TEST(InMemoryTable, CorruptEntriesReadAsMissing) {
  const std::string page = "<html>home</html>";
  const std::string good = brotli(page);
  std::string trailing = good + "x";
  std::string truncated = good.substr(0, good.size() - 1);
  std::string flipped = good;
  // XOR with a non-zero value changes the byte whatever it was, so this stream differs from the
  // good one.
  flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x5a);

  AssetTable t({{"/index.html", good},
                {"/garbage.js", "not brotli at all"},
                {"/empty.js", ""},
                {"/truncated.js", truncated},
                {"/trailing.js", trailing},
                {"/flipped.js", flipped}});
  ASSERT_EQ(t.get("/index.html"), page);
  for (const char* key : {"/garbage.js", "/empty.js", "/truncated.js", "/trailing.js"}) {
    // An entry that cannot be decompressed still counts as present; only reading it fails.
    // Resolving it then serves the index page, as for an unknown path.
    EXPECT_TRUE(t.contains(key)) << key;
    EXPECT_FALSE(t.get(key).has_value()) << key;
    auto served = t.resolve(key);
    ASSERT_TRUE(served.ok()) << key;
    EXPECT_EQ(served->key, "/index.html") << key;
    EXPECT_EQ(served->body, page) << key;
  }
  // A flipped byte can land where Brotli cannot notice; it must never come
  // back as the original nor bring the lookup down.
  std::optional<std::string> flipped_out = t.get("/flipped.js");
  if (flipped_out) {
    EXPECT_NE(*flipped_out, page);
  }
}

// The root index page is the last resort, so when it is corrupt, requests that end there fail. A
// nested index page does not depend on it and is still served.
TEST(InMemoryTable, CorruptIndexPageFailsCleanly) {
  AssetTable t({{"/index.html", "\x1b\xff\xff\xff garbage"}, {"/nested/index.html", brotli("n")}});
  for (const char* req : {"/", "", "/app/discover", "/index.html"}) {
    auto served = t.resolve(req);
    EXPECT_FALSE(served.ok()) << req;
  }
  auto nested = t.resolve("/nested/");
  ASSERT_TRUE(nested.ok());
  EXPECT_EQ(nested->body, "n");
}

TEST(InMemoryTable, OutputCapStopsOversizedStreams) {
  const std::string big(1 << 20, 'a');  // ~1 MiB of one letter compresses to a few bytes
  // The second argument caps the decompressed size: 1,048,576 bytes exceed the 65,536 allowed, so
  // the entry reads as missing. The default cap used below leaves room for the whole text.
  AssetTable capped({{"/big.txt", brotli(big)}, {"/small.txt", brotli("ok")}}, 64 * 1024);
  EXPECT_FALSE(capped.get("/big.txt").has_value());
  EXPECT_EQ(capped.get("/small.txt"), "ok");
  AssetTable roomy({{"/big.txt", brotli(big)}});
  EXPECT_EQ(roomy.get("/big.txt"), big);
}

TEST(InMemoryTable, UnsortedInputAndRepeatedKeys) {
  AssetTable t({{"/b", brotli("b")}, {"/a", brotli("a1")}, {"/c", brotli("c")}, {"/a", brotli("a2")}});
  EXPECT_THAT(t.keys(), ElementsAre("/a", "/b", "/c"));
  // For a repeated key the first entry given wins, although the input is not sorted.
  EXPECT_EQ(t.get("/a"), "a1");
  EXPECT_EQ(t.get("/c"), "c");
  // Moving the table keeps its owned bytes reachable.
  AssetTable moved = std::move(t);
  // Such short streams may sit inside the string objects themselves, so a view into one would
  // dangle if the move relocated those objects.
  EXPECT_EQ(moved.get("/b"), "b");
}

TEST(IndexedTable, RowsOutsideTheBlobNeverDecompress) {
  const std::string a = brotli("alpha"), b = brotli("beta");
  // The memory after the blob holds a valid stream: a row reaching into it
  // would decompress if the bounds were not checked.
  const std::string memory = a + b;
  std::span<const std::uint8_t> blob(reinterpret_cast<const std::uint8_t*>(memory.data()), a.size());
  // Each row is key, offset and size. The last two catch a check that simply adds them: 1 +
  // UINT64_MAX wraps to 0 and UINT64_MAX + 2 wraps to 1, and both sums would seem to lie within
  // the blob.
  const vd::assets::IndexEntry index[] = {
      {"/a", 0, a.size()},          {"/past-end", a.size(), b.size()}, {"/straddling", 0, a.size() + b.size()},
      {"/overflow", 1, UINT64_MAX}, {"/huge-offset", UINT64_MAX, 2},
  };
  AssetTable t(index, blob);
  EXPECT_EQ(t.get("/a"), "alpha");
  for (const char* key : {"/past-end", "/straddling", "/overflow", "/huge-offset"}) {
    EXPECT_TRUE(t.contains(key)) << key;
    EXPECT_FALSE(t.get(key).has_value()) << key;
  }
}
