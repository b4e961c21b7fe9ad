/*
 * Parses the compiled-in JSON text into two settings objects and derives what the rest of the
 * program needs from them: the JSON for the page, the list of service origins, the window title
 * and two values that can be overridden at run time. Both parsers read the same text, the build
 * settings from its "build" object. app_config and build_settings each parse once, on first use,
 * and keep the result for the life of the process. The client secret is not part of the text;
 * app_config adds it after parsing.
 */
#include "config/app_config.hpp"
#include "utils/console.hpp"
#include "utils/http/local_networks.hpp"
#include "utils/program_path.hpp"
#include "utils/safe_open.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace vd::config_detail {
extern const char* const kConfigText;
extern const char* const kConfigFlavour;
}  // namespace vd::config_detail

namespace vd {
namespace {

using nlohmann::json;

// Throws when the key is missing or its value is not a string. The parsers rely on this and turn
// the exception into an error result.
std::string str(const json& j, const char* key) { return j.at(key).get<std::string>(); }

std::vector<std::string> list(const json& j, const char* key) { return j.at(key).get<std::vector<std::string>>(); }

std::filesystem::path program_dir() { return program_path().parent_path(); }

}  // namespace

// Unknown keys are ignored, but each key read here is required: one missing or mistyped value
// fails the whole record, never leaving a partly filled one. oauth_client_secret stays empty in
// the result.
Result<AppConfig> parse_app_config(const std::string& text) {
  try {
    json j = json::parse(text);
    AppConfig c;
    const json& api = j.at("api");
    // Filled by position, so the order must match the members of ApiConfig. The members are all
    // strings, and a swapped pair would compile and send requests to the wrong service.
    c.api = {str(api, "accounts"), str(api, "marketplace"), str(api, "telemetry"),
             str(api, "gateway"),  str(api, "library"),     str(api, "quevant")};
    const json& web = j.at("web");
    c.web = {str(web, "accounts"),  str(web, "marketplace"), str(web, "business_app"), str(web, "publish_content_api"),
             str(web, "marketing"), str(web, "quevant")};
    c.application_insights.instrumentation_key = str(j.at("application_insights"), "instrumentation_key");
    c.config_cat_key = str(j, "config_cat_key");
    c.beta = j.at("beta").get<bool>();
    const json& ext = j.at("allowed_upload_file_extensions");
    // Also positional, in the member order of AllowedUploadFileExtensions.
    c.allowed_upload_file_extensions = {list(ext, "materials"), list(ext, "revit_families"),
                                        list(ext, "revit_projects"), list(ext, "pdf"), list(ext, "revit_templates")};
    c.oauth_client_id = str(j, "oauth_client_id");
    c.oauth_scope = str(j, "oauth_scope");
    c.authorize_url = str(j, "authorize_url");
    c.token_url = str(j, "token_url");
    return c;
  } catch (const std::exception& e) {
    return err(std::string("invalid configuration record: ") + e.what());
  }
}

Result<BuildSettings> parse_build_settings(const std::string& text) {
  try {
    // The temporary document dies at the end of this statement, so b has to be a copy and not a
    // reference into it.
    json b = json::parse(text).at("build");
    BuildSettings s;
    s.updater_endpoint = str(b, "updater_endpoint");
    s.updater_pubkey = str(b, "updater_pubkey");
    s.application_insights_ingestion = str(b, "application_insights_ingestion");
    // The one optional key: absent means false, while a present value of the wrong type still
    // fails the parse.
    s.allow_insecure_loopback = b.value("allow_insecure_loopback", false);
    s.revit_install_root = str(b, "revit_install_root");
    s.storage_signup_form_url = str(b, "storage_signup_form_url");
    s.feedback_form_url = str(b, "feedback_form_url");
    s.config_cat_base_url = str(b, "config_cat_base_url");
    s.blob_storage_origin = str(b, "blob_storage_origin");
    return s;
  } catch (const std::exception& e) {
    return err(std::string("invalid build settings: ") + e.what());
  }
}

// Initialisation of the static is thread-safe, so concurrent first callers wait for one parse. If
// it throws, nothing is stored and the next call tries again.
const AppConfig& app_config() {
  static const AppConfig config = [] {
    auto parsed = parse_app_config(config_detail::kConfigText);
    // The record is checked by the test suite; a broken one cannot ship.
    if (!parsed) throw std::logic_error(parsed.error());
    AppConfig c = std::move(parsed).value();
    // Read once with the record, so a later change to the environment or settings file takes
    // effect only after a restart.
    c.oauth_client_secret = load_client_secret();
    return c;
  }();
  return config;
}

const BuildSettings& build_settings() {
  static const BuildSettings settings = [] {
    auto parsed = parse_build_settings(config_detail::kConfigText);
    if (!parsed) throw std::logic_error(parsed.error());
    return std::move(parsed).value();
  }();
  return settings;
}

const char* config_flavour() { return config_detail::kConfigFlavour; }

std::string serialize_app_config(const AppConfig& c, const std::string& revit_install_root,
                                 const BuildSettings& settings) {
  // Plain nlohmann::json would sort the keys by name; ordered_json keeps them in the order they
  // are assigned below.
  nlohmann::ordered_json j;
  j["api"] = {{"accounts", c.api.accounts}, {"marketplace", c.api.marketplace}, {"telemetry", c.api.telemetry},
              {"gateway", c.api.gateway},   {"library", c.api.library},         {"quevant", c.api.quevant}};
  j["web"] = {{"accounts", c.web.accounts},         {"marketplace", c.web.marketplace},
              {"business_app", c.web.business_app}, {"publish_content_api", c.web.publish_content_api},
              {"marketing", c.web.marketing},       {"quevant", c.web.quevant}};
  j["application_insights"] = {{"instrumentation_key", c.application_insights.instrumentation_key}};
  j["config_cat_key"] = c.config_cat_key;
  j["beta"] = c.beta;
  const auto& e = c.allowed_upload_file_extensions;
  j["allowed_upload_file_extensions"] = {{"materials", e.materials},
                                         {"revit_families", e.revit_families},
                                         {"revit_projects", e.revit_projects},
                                         {"pdf", e.pdf},
                                         {"revit_templates", e.revit_templates}};
  // Taken from the parameter and not from settings, because an environment override may have
  // replaced the build's default.
  j["revit_install_root"] = revit_install_root;
  j["storage_signup_form_url"] = settings.storage_signup_form_url;
  j["feedback_form_url"] = settings.feedback_form_url;
  j["config_cat_base_url"] = settings.config_cat_base_url;
  return j.dump();
}

std::vector<std::string> configured_origins(const AppConfig& config, const BuildSettings& settings) {
  std::vector<std::string> out;
  for (const std::string* address :
       {&config.api.accounts, &config.api.marketplace, &config.api.telemetry, &config.api.gateway, &config.api.library,
        &config.api.quevant, &config.web.accounts, &config.web.marketplace, &config.web.business_app,
        &config.web.publish_content_api, &config.web.marketing, &config.web.quevant, &config.authorize_url,
        &config.token_url, &settings.updater_endpoint, &settings.application_insights_ingestion,
        &settings.config_cat_base_url}) {
    auto origin = http::origin_of(*address);
    // An address that yields no origin, such as an unset optional one, is skipped without an
    // error.
    if (origin && std::find(out.begin(), out.end(), *origin) == out.end()) out.push_back(std::move(*origin));
  }
  return out;
}

std::string window_title(const AppConfig& config) { return config.beta ? "Design App (Beta)" : "Design App"; }

std::string load_client_secret() {
  // A variable that is set but empty counts as unset, so the settings file is still consulted.
  if (const char* env = std::getenv("DESIGN_APP_OAUTH_CLIENT_SECRET"); env && *env) return env;
  auto dir = program_dir();
  // With an empty folder the path below would be relative and would pick up a settings file from
  // the current working directory.
  if (dir.empty()) return {};
  // 1 << 20 is 1048576 bytes, or 1 MiB, the limit handed to the read below.
  constexpr std::uintmax_t kMaxSettingsBytes = 1 << 20;
  auto file = open_regular_file(dir / "design-app.settings.json");
  if (!file) return {};
  auto text = read_to_end(file->fd.get(), kMaxSettingsBytes);
  if (!text) return {};
  try {
    json j = json::parse(*text);
    // A value of another type, such as a number, is treated like a missing key and gives an empty
    // secret.
    if (j.is_object() && j.contains("oauth_client_secret") && j["oauth_client_secret"].is_string())
      return j["oauth_client_secret"].get<std::string>();
  } catch (const std::exception&) {
    // An unreadable settings file means no secret; sign-in reports it later.
  }
  return {};
}

// The environment is consulted on each call, unlike the cached record. For example, /opt/revit is
// returned as given, while opt/revit is reported and the build's default used.
std::string load_revit_install_root() {
  if (const char* env = std::getenv("DESIGN_APP_REVIT_INSTALL_ROOT"); env && *env) {
    if (std::filesystem::path(env).is_absolute()) return env;
    console::err(std::string("Ignoring DESIGN_APP_REVIT_INSTALL_ROOT: not an absolute path: ") + env);
  }
  return build_settings().revit_install_root;
}

}  // namespace vd
