/*
 * Tests decide, which turns an HTTP status, a response body and the running version into an error,
 * no update, or an Update to offer. The suite signs one small package once, and manifest() builds
 * a valid answer around that signature, so a case can start from something acceptable and spoil a
 * single part. One test checks the fields of an offer, and a table covers the outcomes and the
 * error texts. Status and body are passed in directly, so no server is needed.
 */
#include "shell/updater/manifest.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "signing_fixture.hpp"

namespace vd::updater {
namespace {

using namespace vd::updater::testing;
using nlohmann::json;

class ManifestTest : public ::testing::Test {
 protected:
  // The trusted comment says 1.0.0 while the manifests offer other versions, and offers are still
  // expected: decide is tested on whether the signature is well formed, not on the version it
  // names.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    auto keys = make_keypair(dir_->path(), "release");
    write_file(dir_->path() / "pkg", "new executable");
    // The manifest carries the Base64 of the .minisig text.
    signature_ = base64(sign(keys, dir_->path() / "pkg", Mode::Prehashed, "1.0.0"));
  }
  static void TearDownTestSuite() { delete dir_; }

  // The entry is filed under current_platform_key(), so the tests do not depend on the platform
  // they run on. The version also goes into the URL.
  static json manifest(const std::string& version) {
    return json{{"version", version},
                {"notes", "Faster uploads"},
                {"pub_date", "2025-03-01T09:30:00.123+01:00"},
                {"platforms",
                 {{current_platform_key(),
                   {{"url", "https://files.example.test/bundles/app-" + version}, {"signature", signature_}}}}}};
  }

  // Owned by the suite: created before the first test and deleted once after the last, so tests
  // must not replace it.
  static inline TempDir* dir_ = nullptr;
  static inline std::string signature_;
};

TEST_F(ManifestTest, NewerReleaseIsOfferedWithItsDetails) {
  auto d = decide(200, manifest("0.9.0").dump(), "0.8.8");
  ASSERT_TRUE(d.ok()) << d.error();
  ASSERT_TRUE(d->has_value());
  // The first * opens the result and the second the optional inside it. An empty optional is a
  // valid answer, no update, and not an error.
  const Update& u = **d;
  EXPECT_EQ(u.version, "0.9.0");
  EXPECT_EQ(u.notes, "Faster uploads");
  EXPECT_EQ(u.pub_date, "2025-03-01T09:30:00.123+01:00");
  EXPECT_EQ(u.url, "https://files.example.test/bundles/app-0.9.0");
  // The signature is handed on as the Base64 text from the manifest, not decoded.
  EXPECT_EQ(u.signature, signature_);
}

TEST_F(ManifestTest, DecisionTable) {
  // Takes and returns JSON by value, so calls can be nested to drop several keys while the source
  // stays whole.
  auto without = [](json j, const std::string& key) {
    j.erase(key);
    return j;
  };
  auto with_entry = [](const std::string& field, json value) {
    json j = manifest("0.9.0");
    j["platforms"][current_platform_key()][field] = std::move(value);
    return j.dump();
  };
  auto with_pub_date = [](json value) {
    json j = manifest("0.9.0");
    j["pub_date"] = std::move(value);
    return j.dump();
  };
  json other_platform = manifest("0.9.0");
  // The entry itself stays valid and only its key changes, so the platform lookup is what has to
  // fail.
  other_platform["platforms"] = {{"windows-x86_64", other_platform["platforms"].begin().value()}};
  json unsigned_entry = manifest("0.9.0");
  unsigned_entry["platforms"][current_platform_key()].erase("signature");

  struct Case {
    const char* name;
    int status;
    std::string body;
    enum { None, Offer, Error } expect;
    // Every string contains the empty one, so an Error case has to give a text here for its check
    // to prove anything.
    const char* error = "";
  } cases[] = {
      {"204 means no update", 204, "", Case::None},
      {"same version", 200, manifest("0.8.8").dump(), Case::None},
      {"same version with v prefix", 200, manifest("v0.8.8").dump(), Case::None},
      {"older version", 200, manifest("0.8.7").dump(), Case::None},
      {"pre-release of the running version", 200, manifest("0.8.8-rc.1").dump(), Case::None},
      {"newer version", 200, manifest("0.8.9").dump(), Case::Offer},
      {"no notes or date", 200, without(without(manifest("0.9.0"), "notes"), "pub_date").dump(), Case::Offer},
      {"upper-case http scheme", 200, with_entry("url", "HTTP://mirror.example.test/pkg"), Case::Offer},
      {"server error", 500, "", Case::Error, "HTTP status 500"},
      {"not found", 404, manifest("0.9.0").dump(), Case::Error, "HTTP status 404"},
      {"not JSON", 200, "<html>oops</html>", Case::Error, "not a JSON object"},
      {"JSON but not an object", 200, "[1,2]", Case::Error, "not a JSON object"},
      {"no version", 200, without(manifest("0.9.0"), "version").dump(), Case::Error, "\"version\""},
      {"version not text", 200, R"({"version": 1, "platforms": {}})", Case::Error, "\"version\""},
      {"invalid version", 200, manifest("latest").dump(), Case::Error, "not a semantic version"},
      {"no platforms", 200, without(manifest("0.9.0"), "platforms").dump(), Case::Error, "\"platforms\""},
      {"missing platform", 200, other_platform.dump(), Case::Error, "no package for platform"},
      {"unsigned platform", 200, unsigned_entry.dump(), Case::Error, "unsigned"},
      {"empty signature", 200, with_entry("signature", ""), Case::Error, "unsigned"},
      {"signature not minisign", 200, with_entry("signature", "c2lnbmVk"), Case::Error, "signature is malformed"},
      {"no url", 200, with_entry("url", ""), Case::Error, "no \"url\""},
      {"ftp url", 200, with_entry("url", "ftp://files.example.test/pkg"), Case::Error, "not an http or https"},
      {"file url", 200, with_entry("url", "file:///tmp/pkg"), Case::Error, "not an http or https"},
      {"url without host", 200, with_entry("url", "https:///pkg"), Case::Error, "not an http or https"},
      {"bad pub_date", 200, with_pub_date("yesterday"), Case::Error, "RFC 3339"},
      {"pub_date without zone", 200, with_pub_date("2025-03-01T09:30:00"), Case::Error, "RFC 3339"},
      {"pub_date on 30 February", 200, with_pub_date("2025-02-30T09:30:00Z"), Case::Error, "RFC 3339"},
  };
  // The 404 case carries a valid, newer manifest, so it passes only if the status is judged before
  // the body.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 0.8.8 is the running version throughout: 0.8.7 and 0.8.8-rc.1 rank below it, since a
    // pre-release comes before its release, and 0.8.9 ranks above.
    auto d = decide(c.status, c.body, "0.8.8");
    switch (c.expect) {
      case Case::None:
        // Fatal, because d must hold a value before has_value() can be asked of it.
        ASSERT_TRUE(d.ok()) << d.error();
        EXPECT_FALSE(d->has_value());
        break;
      case Case::Offer:
        ASSERT_TRUE(d.ok()) << d.error();
        EXPECT_TRUE(d->has_value());
        break;
      case Case::Error:
        ASSERT_FALSE(d.ok());
        EXPECT_NE(d.error().find(c.error), std::string::npos) << d.error();
        break;
    }
  }
}

}  // namespace
}  // namespace vd::updater
