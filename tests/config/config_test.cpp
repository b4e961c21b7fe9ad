#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "config/app_config.hpp"
#include "config/content_policy.hpp"
#include "utils/http/local_networks.hpp"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The exact text the web side receives for the local record, written out by
// hand so that a change of key order, spacing or value type shows up.
const char* kLocalConfigText =
    R"({"api":{"accounts":"http://127.0.0.1:4510/identity","marketplace":"http://127.0.0.1:4510",)"
    R"("telemetry":"http://127.0.0.1:4510","gateway":"http://127.0.0.1:4510","library":"http://127.0.0.1:4510",)"
    R"("quevant":"http://127.0.0.1:4510/service/gateway/orvel-manager"},)"
    R"("web":{"accounts":"http://127.0.0.1:4510/web/accounts","marketplace":"http://127.0.0.1:4510/web/marketplace",)"
    R"("business_app":"http://127.0.0.1:4510/web/business","publish_content_api":"http://127.0.0.1:4510/web/publish",)"
    R"("marketing":"http://127.0.0.1:4510/web/marketing","quevant":"http://127.0.0.1:4510/web/quevant"},)"
    R"("application_insights":{"instrumentation_key":"0f6c1a52-7d3e-4b8a-9c21-5e4d3b2a1f00"},)"
    R"("config_cat_key":"localfakeconfigcatkey0/localfakeconfigcatkey1","beta":false,)"
    R"("allowed_upload_file_extensions":{"materials":["jpg","jpeg","tiff","tif","png","gif","adsklib"],)"
    R"("revit_families":["rfa"],"revit_projects":["rvt"],"pdf":["pdf"],"revit_templates":["rte"]},)"
    R"("revit_install_root":"/opt/Autodesk",)"
    R"("storage_signup_form_url":"http://127.0.0.1:4510/web/forms/storage-signup",)"
    R"("feedback_form_url":"http://127.0.0.1:4510/web/forms/feedback",)"
    R"("config_cat_base_url":"http://127.0.0.1:4510"})";

TEST(AppConfig, LocalRecordSerialisesToTheExactWebText) {
  const std::string text = read_file(VD_SOURCE_DIR "/config/local.json");
  auto parsed = vd::parse_app_config(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  auto build = vd::parse_build_settings(text);
  ASSERT_TRUE(build.ok()) << build.error();
  EXPECT_EQ(vd::serialize_app_config(*parsed, build->revit_install_root, *build), kLocalConfigText);
}

TEST(AppConfig, SignInFieldsNeverReachTheWebText) {
  auto config = vd::app_config();
  config.oauth_client_secret = "s3cr3t-value-that-must-not-leak";
  std::string text = vd::serialize_app_config(config, vd::build_settings().revit_install_root);
  for (const char* key :
       {"oauth_client_id", "oauth_client_secret", "oauth_scope", "authorize_url", "token_url", "build", "updater"}) {
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  }
  for (const std::string& value : {config.oauth_client_id, config.oauth_client_secret, config.oauth_scope,
                                   config.authorize_url, config.token_url}) {
    EXPECT_EQ(text.find(value), std::string::npos) << value;
  }
}

TEST(AppConfig, BothBuildRecordsAreComplete) {
  for (const char* flavour : {"local", "release"}) {
    std::string text = read_file(std::string(VD_SOURCE_DIR "/config/") + flavour + ".json");
    auto config = vd::parse_app_config(text);
    ASSERT_TRUE(config.ok()) << flavour << ": " << config.error();
    auto build = vd::parse_build_settings(text);
    ASSERT_TRUE(build.ok()) << flavour;
    // A relative root would be resolved against the working folder, which
    // whoever starts the program chooses.
    EXPECT_TRUE(std::filesystem::path(build->revit_install_root).is_absolute()) << flavour;
    EXPECT_EQ(config->oauth_client_id.size(), 33u) << flavour;
    EXPECT_EQ(config->oauth_client_id.rfind("desktop-app-pkce-", 0), 0u) << flavour;
    EXPECT_EQ(config->config_cat_key.size(), 45u) << flavour;
    EXPECT_EQ(config->config_cat_key[22], '/') << flavour;
    EXPECT_EQ(config->application_insights.instrumentation_key.size(), 36u) << flavour;
    EXPECT_EQ(config->allowed_upload_file_extensions.materials.size(), 7u);
    // The secret is a runtime setting: no build record may carry one.
    EXPECT_FALSE(nlohmann::json::parse(text).contains("oauth_client_secret")) << flavour;
  }
}

TEST(AppConfig, RevitInstallRootOverrideMustBeAbsolute) {
  const std::string build_default = vd::build_settings().revit_install_root;
  struct Case {
    const char* value;
    std::string expected;
    bool warned;
  };
  for (const Case& c : {Case{"/srv/revit roots", "/srv/revit roots", false}, Case{"", build_default, false},
                        Case{"Autodesk", build_default, true}, Case{"./Autodesk", build_default, true},
                        Case{"../x", build_default, true}}) {
    setenv("DESIGN_APP_REVIT_INSTALL_ROOT", c.value, 1);
    testing::internal::CaptureStderr();
    const std::string root = vd::load_revit_install_root();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(root, c.expected) << c.value;
    EXPECT_EQ(said.find("DESIGN_APP_REVIT_INSTALL_ROOT") != std::string::npos, c.warned) << c.value << ": " << said;
  }
  unsetenv("DESIGN_APP_REVIT_INSTALL_ROOT");
  EXPECT_EQ(vd::load_revit_install_root(), build_default);
}

TEST(AppConfig, WindowTitleFollowsTheBetaFlag) {
  vd::AppConfig config;
  EXPECT_EQ(vd::window_title(config), "Design App");
  config.beta = true;
  EXPECT_EQ(vd::window_title(config), "Design App (Beta)");
}

TEST(AppConfig, MalformedRecordIsRefusedWithAReason) {
  for (const char* text : {"", "{}", R"({"api": 1})", "not json"}) {
    auto parsed = vd::parse_app_config(text);
    EXPECT_FALSE(parsed.ok()) << text;
  }
}

}  // namespace

namespace {

// Pictures load over plain http only from the program's own plain-http
// services (the local build's fakes); https origins add nothing, and no other
// directive widens.
TEST(PageContentPolicy, PicturesFromThePlainHttpServicesOnly) {
  const std::string plain = vd::page_content_policy({"http://127.0.0.1:4510", "https://api.example.test"});
  EXPECT_NE(plain.find("img-src 'self' data: blob: https: http://127.0.0.1:4510; "), std::string::npos) << plain;
  EXPECT_EQ(plain.find("api.example.test"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("127.0.0.1"), plain.rfind("127.0.0.1")) << "only in img-src: " << plain;
  EXPECT_EQ(vd::page_content_policy({"https://api.example.test"}), vd::kPageContentPolicy);
}

// A build that names its own flag service lets the page connect there and
// nowhere else new; without one the policy is unchanged.
TEST(PageContentPolicy, FlagServiceAddressOnlyInConnectSrc) {
  const std::string policy = vd::page_content_policy({}, "http://127.0.0.1:4510");
  EXPECT_NE(policy.find("connect-src 'self' https://dc.services.visualstudio.com "
                        "https://*.applicationinsights.azure.com https://cdn-global.configcat.com "
                        "https://cdn-eu.configcat.com http://127.0.0.1:4510; "),
            std::string::npos)
      << policy;
  EXPECT_EQ(policy.find("127.0.0.1"), policy.rfind("127.0.0.1")) << policy;
  EXPECT_EQ(vd::page_content_policy({}, ""), vd::kPageContentPolicy);
}

// Uploads may write to the build's blob storage and to nowhere else new: the
// origin joins connect-src only (a worker's fetch and a page's alike), once
// when it is also the flag service's, and nothing without one.
TEST(PageContentPolicy, BlobStorageOriginOnlyInConnectSrc) {
  const std::string connect =
      "connect-src 'self' https://dc.services.visualstudio.com https://*.applicationinsights.azure.com "
      "https://cdn-global.configcat.com https://cdn-eu.configcat.com";
  struct Case {
    const char* flags;
    const char* blobs;
    std::string connect_src;
  } cases[] = {
      {"", "https://libraries.blob.example.test:443", connect + " https://libraries.blob.example.test:443; "},
      {"http://127.0.0.1:4510", "http://127.0.0.1:4511", connect + " http://127.0.0.1:4510 http://127.0.0.1:4511; "},
      {"http://127.0.0.1:4510", "http://127.0.0.1:4510", connect + " http://127.0.0.1:4510; "},
      {"", "", connect + "; "},
  };
  for (const Case& c : cases) {
    const std::string policy = vd::page_content_policy({}, c.flags, c.blobs);
    EXPECT_NE(policy.find(c.connect_src), std::string::npos) << c.blobs << ": " << policy;
    if (*c.blobs) {
      EXPECT_EQ(policy.find(c.blobs), policy.rfind(c.blobs)) << "only in connect-src: " << policy;
    }
  }
  EXPECT_EQ(vd::page_content_policy({}, "", ""), vd::kPageContentPolicy);
}

// The local build writes uploads to the fakes' blob store; the release build
// to the deployment's storage, over https.
TEST(AppConfig, BlobStorageOriginByBuild) {
  auto local = vd::parse_build_settings(read_file(VD_SOURCE_DIR "/config/local.json"));
  auto release = vd::parse_build_settings(read_file(VD_SOURCE_DIR "/config/release.json"));
  ASSERT_TRUE(local.ok() && release.ok());
  EXPECT_EQ(vd::http::origin_of(local->blob_storage_origin), "http://127.0.0.1:4510");
  auto released = vd::http::origin_of(release->blob_storage_origin);
  ASSERT_TRUE(released) << release->blob_storage_origin;
  EXPECT_EQ(released->rfind("https://", 0), 0u) << *released;
}

// The local build's flag client reaches the fakes; the release build's uses
// the flag service's own address.
TEST(AppConfig, FlagServiceAddressByBuild) {
  auto local = vd::parse_build_settings(read_file(VD_SOURCE_DIR "/config/local.json"));
  auto release = vd::parse_build_settings(read_file(VD_SOURCE_DIR "/config/release.json"));
  ASSERT_TRUE(local.ok() && release.ok());
  EXPECT_EQ(local->config_cat_base_url, "http://127.0.0.1:4510");
  EXPECT_EQ(release->config_cat_base_url, "");
}

}  // namespace
