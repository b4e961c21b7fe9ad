#pragma once
#include <string>
#include <vector>

#include "utils/result.hpp"

namespace vd {

struct ApiConfig {
  std::string accounts, marketplace, telemetry, gateway, library, quevant;
};

struct WebConfig {
  std::string accounts, marketplace, business_app, publish_content_api, marketing, quevant;
};

struct ApplicationInsightsConfig {
  std::string instrumentation_key;
};

struct AllowedUploadFileExtensions {
  std::vector<std::string> materials, revit_families, revit_projects, pdf, revit_templates;
};

// The program's built-in configuration. The sign-in fields are never
// serialised for the web side.
struct AppConfig {
  ApiConfig api;
  WebConfig web;
  ApplicationInsightsConfig application_insights;
  std::string config_cat_key;
  bool beta = false;
  AllowedUploadFileExtensions allowed_upload_file_extensions;
  std::string oauth_client_id;
  std::string oauth_client_secret;
  std::string oauth_scope;
  std::string authorize_url;
  std::string token_url;
};

// Build settings that travel with the record but are not part of it.
struct BuildSettings {
  std::string updater_endpoint;
  std::string updater_pubkey;
  std::string application_insights_ingestion;
  // The local build talks plain http to fakes on 127.0.0.1.
  bool allow_insecure_loopback = false;
  // The folder Revit versions are installed under, each in "Revit <version>".
  std::string revit_install_root;
  // Addresses of the two outside web forms the page opens in the browser:
  // signing up for more library storage, and feedback. Empty: not offered.
  std::string storage_signup_form_url;
  std::string feedback_form_url;
  // Where the page's feature-flag client fetches its configuration; empty:
  // the flag service's own address (its client's default). The local build
  // points it at the fakes.
  std::string config_cat_base_url;
  // The origin of the blob storage the page's upload worker writes library
  // files to (the write addresses the library service hands out are on it);
  // the page may connect there and to no other storage. Empty: none.
  std::string blob_storage_origin;
};

// Parses a configuration text of the build's format.
Result<AppConfig> parse_app_config(const std::string& text);
Result<BuildSettings> parse_build_settings(const std::string& text);

// The record compiled into this program; the client secret is read from the
// runtime setting (see load_client_secret) on first use.
const AppConfig& app_config();
const BuildSettings& build_settings();
const char* config_flavour();

// Compact JSON of the record in its fixed key order, without the sign-in
// fields, followed by "revit_install_root" (the effective one, so that the
// page looks for Revit where launch_revit starts it), the two form
// addresses and the feature-flag address of the build settings.
std::string serialize_app_config(const AppConfig& config, const std::string& revit_install_root,
                                 const BuildSettings& settings = build_settings());

// "scheme://host:port" of every service address the program itself sends
// requests to, each once: the record's `api` and `web` addresses, the
// sign-in endpoints, and the build's update and telemetry endpoints. Only
// these may be on this machine or a local network (the local build's fakes
// are on 127.0.0.1).
std::vector<std::string> configured_origins(const AppConfig& config, const BuildSettings& settings);

// Window title: "Design App", plus " (Beta)" for beta builds.
std::string window_title(const AppConfig& config);

// The sign-in client secret: environment DESIGN_APP_OAUTH_CLIENT_SECRET, else
// "oauth_client_secret" of "design-app.settings.json" beside the program.
// Empty when neither is set.
std::string load_client_secret();

// Revit's install root: environment DESIGN_APP_REVIT_INSTALL_ROOT, else the
// build's default. A relative override is ignored with a line on standard
// error: it would be resolved against whatever folder the program runs in.
std::string load_revit_install_root();

}  // namespace vd
