// Checks that the fake services behave as the tests built on them assume.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/wait.h>
#include <zlib.h>

#include "support/fake_services.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using vd::test::FakeServices;
using vd::test::HttpReply;

namespace {

// Collects six bits per character and emits a byte whenever eight are available. "TWE=" gives 19,
// 22 and 4: after two characters 12 bits are held and the top eight are 77 ('M'), after the third
// 10 are held and the next eight are 97 ('a'). Decoding ends at the first '='; a character outside
// the alphabet, a line break included, throws.
std::string base64_decode(const std::string& in) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : in) {
    if (c == '=') break;
    auto v = alphabet.find(c);
    if (v == std::string::npos) throw std::invalid_argument("not base64");
    // Bits already emitted drift upwards and finally drop off the unsigned value; the mask below
    // ignores them until then.
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

// Compresses in a single deflate call, which works because the output buffer has the worst-case
// size from deflateBound.
std::string gzip(const std::string& text) {
  z_stream z{};
  // 15 selects the largest window, and adding 16 makes zlib write a gzip header and trailer
  // instead of its own.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // Tested after deflateEnd so that the stream's memory is released on the failure path too.
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

// The temporary stream is closed at the end of the statement, so the bytes are written out before
// another process opens the file. An existing file is replaced.
void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "vd-fakes-test-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so pattern holds the real directory name
  // afterwards. The caller removes the directory.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  return pattern;
}

// Exit code of `minisign -V` for file + signature against the fixture public key.
int minisign_verify(const fs::path& file, const fs::path& sig) {
  const fs::path pub = FakeServices::fixtures_dir() / "update" / "local.pub";
  const std::string cmd =
      "minisign -V -q -m '" + file.string() + "' -x '" + sig.string() + "' -p '" + pub.string() + "' </dev/null";
  // std::system returns a wait status, not an exit code, so it has to be unpacked; -1 stands for a
  // command that did not exit normally. Input comes from /dev/null so the tool cannot wait on a
  // terminal.
  int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Everything except the message is fixed, so two envelopes with the same message compare equal and
// a test can rebuild the one it sent.
json envelope(const std::string& message) {
  return {{"name", "Microsoft.ApplicationInsights.Message"},
          {"time", "2026-01-02T03:04:05.000Z"},
          {"iKey", "0f6c1a52-7d3e-4b8a-9c21-5e4d3b2a1f00"},
          {"tags", {{"ai.cloud.role", "test"}}},
          {"data", {{"baseType", "MessageData"}, {"baseData", {{"ver", 2}, {"message", message}}}}}};
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Joins the pairs in the given order as name=value with '&' between them. Only values are
// percent-escaped; names are written as they are, so they must not need escaping.
std::string form(const Pairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    char* escaped = curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size()));
    out += (out.empty() ? "" : "&") + name + "=" + escaped;
    curl_free(escaped);
  }
  return out;
}

// The form-decoded value of `name` in the query of `url`; empty when absent.
std::string query_value(const std::string& url, const std::string& name) {
  const auto start = url.find('?');
  if (start == std::string::npos) return "";
  std::string query = url.substr(start + 1);
  // Has to come before percent-decoding: "a%2Bb+c" must become "a+b c", and the other order would
  // turn the escaped plus into a space as well.
  for (char& c : query) c = c == '+' ? ' ' : c;
  size_t pos = 0;
  while (pos <= query.size()) {
    size_t end = query.find('&', pos);
    if (end == std::string::npos) end = query.size();
    std::string piece = query.substr(pos, end - pos);
    // Matching at position 0 with the '=' included keeps a search for "state" from hitting
    // "session_state=". A parameter that is present but empty gives the same result as an absent
    // one.
    if (piece.rfind(name + "=", 0) == 0) {
      int length = 0;
      char* decoded = curl_easy_unescape(nullptr, piece.data() + name.size() + 1,
                                         static_cast<int>(piece.size() - name.size() - 1), &length);
      std::string value(decoded, static_cast<size_t>(length));
      curl_free(decoded);
      return value;
    }
    pos = end + 1;
  }
  return "";
}

// Derives the PKCE S256 challenge: SHA-256 of the verifier in URL-safe base64 without padding. The
// 32-byte digest encodes to 44 characters, of which one is '=', so the result has 43.
std::string s256(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  // One byte more than the 44 characters of text, because EVP_EncodeBlock also writes a
  // terminating NUL. Its return value leaves the NUL out, so the resize drops it.
  std::string out(4 * ((sizeof digest + 2) / 3) + 1, '\0');
  out.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, sizeof digest)));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

// The local build's client, as the fake reads it too.
struct Client {
  std::string id, secret, scope;
};

// Reads the id and scope from one config file and the secret from another. A missing key throws,
// which fails the test that asked for the client.
Client local_client() {
  const fs::path config = FakeServices::source_dir() / "config";
  json main = json::parse(std::ifstream(config / "local.json"));
  json secrets = json::parse(std::ifstream(config / "local.secrets.json"));
  return {main.at("oauth_client_id"), secrets.at("oauth_client_secret"), main.at("oauth_scope")};
}

const std::string kRedirect = "http://127.0.0.1:48213/auth/callback";
// Has to pass the fake's own checks on state, which refuse 21 characters as too short and refuse
// '+' and '/'.
const std::string kState = "c3RhdGUtb2YtdGhlLWF0dGVtcHQtMDEyMzQ1";

// Builds a request that the fake accepts when client and scope are valid. The refusal test starts
// from this list and replaces one field by name.
Pairs authorize_query(const Client& client, const std::string& verifier, const std::string& scope) {
  return {{"code_challenge", s256(verifier)}, {"scope", scope},         {"code_challenge_method", "S256"},
          {"response_type", "code"},          {"client_id", client.id}, {"redirect_uri", kRedirect},
          {"response_mode", "query"},         {"state", kState}};
}

// Signs in and returns the code from the redirect's query. It throws on an unexpected status
// because gtest's fatal assertions cannot be used in a function that returns a value.
std::string authorize_code(const FakeServices& fakes, const Client& client, const std::string& verifier) {
  auto reply = fakes.get("/identity/connect/authorize?" + form(authorize_query(client, verifier, client.scope)));
  if (reply.status != 302) throw std::runtime_error("authorize answered " + std::to_string(reply.status));
  return query_value(reply.location, "code");
}

HttpReply token(const FakeServices& fakes, const Pairs& fields) {
  return fakes.post("/identity/connect/token", form(fields), "application/x-www-form-urlencoded");
}

// Field order matters to callers: the code flow test changes the secret through index 1 and
// compares the whole list with the request the fake recorded.
Pairs code_grant(const Client& client, const std::string& code, const std::string& verifier) {
  return {{"client_id", client.id}, {"client_secret", client.secret}, {"grant_type", "authorization_code"},
          {"code", code},           {"redirect_uri", kRedirect},      {"code_verifier", verifier}};
}

// Here too the position counts: a test swaps the grant type through index 2.
Pairs refresh_grant(const Client& client, const std::string& refresh_token) {
  return {{"client_id", client.id},         {"client_secret", client.secret}, {"grant_type", "refresh_token"},
          {"refresh_token", refresh_token}, {"redirect_uri", kRedirect},      {"scope", client.scope}};
}

// Gives the OAuth error code of a 400 reply. Another status comes back as text such as "HTTP 200",
// so an unexpected success shows up readably in a failed comparison.
std::string error_of(const HttpReply& reply) {
  return reply.status == 400 ? json::parse(reply.body).value("error", "") : "HTTP " + std::to_string(reply.status);
}

}  // namespace

TEST(FakeUpdates, PublishedPackageVerifiesWithTheFixtureKeyAndTamperingIsCaught) {
  FakeServices fakes;
  json published = fakes.publish_update("0.9.0");

  auto manifest_reply = fakes.get("/bundles/releases.json");
  ASSERT_EQ(manifest_reply.status, 200);
  json manifest = json::parse(manifest_reply.body);
  EXPECT_EQ(manifest, published);
  EXPECT_EQ(manifest.at("version"), "0.9.0");
  EXPECT_TRUE(manifest.at("pub_date").is_string());

  const auto& platform = manifest.at("platforms").at("linux-x86_64");
  const std::string url = platform.at("url");
  const std::string prefix = fakes.base_url() + "/bundles/";
  // The package must lie under the fake's own address, since the next request strips base_url() to
  // get the path that get() takes.
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  auto package = fakes.get(url.substr(fakes.base_url().size()));
  ASSERT_EQ(package.status, 200);
  ASSERT_FALSE(package.body.empty());

  // The manifest carries the complete minisign signature file wrapped in base64, so decoding must
  // reveal its comment line.
  const std::string minisig = base64_decode(platform.at("signature"));
  EXPECT_EQ(minisig.rfind("untrusted comment:", 0), 0u) << minisig;

  const fs::path dir = make_temp_dir();
  write_file(dir / "package", package.body);
  write_file(dir / "package.minisig", minisig);
  EXPECT_EQ(minisign_verify(dir / "package", dir / "package.minisig"), 0);

  // One extra byte has to break the signature. The success just before shows that the tool and key
  // work, so a non-zero code here comes from the changed package.
  write_file(dir / "package", package.body + "x");
  EXPECT_NE(minisign_verify(dir / "package", dir / "package.minisig"), 0);
  fs::remove_all(dir);
}

TEST(FakeUpdates, ManifestMovesBetweenNoUpdateRawAndCleared) {
  FakeServices fakes;
  auto initial = fakes.get("/bundles/releases.json");
  EXPECT_EQ(initial.status, 204);
  EXPECT_EQ(initial.body, "");

  // Deliberately cut-off JSON: the fake must pass the body on unparsed, together with the chosen
  // status.
  fakes.set_raw_manifest(500, "{\"version\": ");
  auto raw = fakes.get("/bundles/releases.json");
  EXPECT_EQ(raw.status, 500);
  EXPECT_EQ(raw.body, "{\"version\": ");

  ASSERT_EQ(fakes.post_json("/__control/update/clear", "{}").status, 200);
  EXPECT_EQ(fakes.get("/bundles/releases.json").status, 204);

  // Published again so that reset() has both a manifest and a package to remove; the old package
  // URL must then answer 404.
  json manifest = fakes.publish_update("1.0.0");
  fakes.reset();
  EXPECT_EQ(fakes.get("/bundles/releases.json").status, 204);
  const std::string url = manifest["platforms"]["linux-x86_64"]["url"];
  EXPECT_EQ(fakes.get(url.substr(fakes.base_url().size())).status, 404) << "reset keeps a package";
}

TEST(FakeRules, RulesAnswerBeforeTheRoutes) {
  struct Case {
    const char* what;
    json rule;
    std::vector<long> statuses;  // of successive GET /bundles/releases.json, 0 = no answer
  };
  // 204 is what the route itself answers while no update is published, so it marks the requests
  // that no rule answered. With "times" set to 1, the first request gets 503 and the second falls
  // through to 204.
  const std::vector<Case> cases = {
      {"prefix rule used up after `times`", {{"path", "/bundles/*"}, {"status", 503}, {"times", 1}}, {503, 204}},
      {"rule for another method", {{"method", "POST"}, {"path", "/bundles/releases.json"}, {"status", 500}}, {204}},
      {"exact path does not match a longer one", {{"path", "/bundles/releases"}, {"status", 500}}, {204}},
      {"rule without times stays", {{"path", "/bundles/releases.json"}, {"status", 429}}, {429, 429}},
      {"delay alone falls through to the route", {{"path", "/bundles/*"}, {"delay_ms", 50}}, {204}},
      {"dropped connection", {{"path", "/bundles/releases.json"}, {"drop", true}, {"times", 1}}, {0, 204}},
  };
  FakeServices fakes;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed between cases, because a rule without "times" would otherwise go on answering in the
    // next one.
    fakes.reset();
    fakes.add_rule(c.rule);
    for (long expected : c.statuses) EXPECT_EQ(fakes.get("/bundles/releases.json").status, expected);
  }

  fakes.reset();
  // A rule can also supply a JSON body, and it wins over the telemetry route, which would have
  // judged the posted array itself.
  fakes.add_rule({{"path", "/v2/track"}, {"status", 400}, {"body", {{"error", "bad"}}}});
  auto reply = fakes.post_json("/v2/track", "[]");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(json::parse(reply.body), json({{"error", "bad"}}));

  EXPECT_EQ(fakes.post_json("/__control/rules", R"({"status": 500})").status, 400) << "a rule needs a path";
}

TEST(FakeRules, HeldRequestGetsNoAnswerWhileOthersAreServed) {
  FakeServices fakes;
  fakes.add_rule({{"path", "/bundles/releases.json"}, {"hold", true}});
  auto held =
      std::async(std::launch::async, [&] { return fakes.get("/bundles/releases.json", std::chrono::seconds(1)); });

  auto other = fakes.get("/bundles/missing");
  EXPECT_EQ(other.status, 404);
  EXPECT_EQ(json::parse(other.body), json({{"error", "not found"}}));

  auto result = held.get();
  EXPECT_EQ(result.status, 0);
  // Status 0 alone could also mean a dropped connection; the curl code shows that the server kept
  // it open without answering.
  EXPECT_EQ(result.curl_code, CURLE_OPERATION_TIMEDOUT) << result.error;

  fakes.reset();
  EXPECT_EQ(fakes.get("/bundles/releases.json").status, 204) << "reset removes the hold";
}

TEST(FakeTelemetry, StoresEnvelopesFromPlainAndGzipBodies) {
  FakeServices fakes;
  auto plain = fakes.post_json("/v2/track", json::array({envelope("one"), envelope("two")}).dump());
  ASSERT_EQ(plain.status, 200) << plain.body;
  EXPECT_EQ(json::parse(plain.body), json({{"itemsReceived", 2}, {"itemsAccepted", 2}, {"errors", json::array()}}));

  // An envelope without iKey is the invalid one of the pair, used to get a partly accepted batch.
  json no_ikey = envelope("rejected");
  no_ikey.erase("iKey");
  const std::string lines = envelope("three").dump() + "\n" + no_ikey.dump() + "\n";
  auto zipped = fakes.post("/v2.1/track", gzip(lines), "application/x-json-stream", {"Content-Encoding: gzip"});
  // 206 reports partial success: of two lines one is stored, and the error entry names the other
  // by its zero-based index, 1.
  ASSERT_EQ(zipped.status, 206) << zipped.body;
  json report = json::parse(zipped.body);
  EXPECT_EQ(report["itemsReceived"], 2);
  EXPECT_EQ(report["itemsAccepted"], 1);
  ASSERT_EQ(report["errors"].size(), 1u);
  EXPECT_EQ(report["errors"][0]["index"], 1);

  json stored = fakes.telemetry();
  // Two envelopes from the plain request plus the accepted one from the zipped request, in order
  // of arrival across both endpoints.
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0]["data"]["baseData"]["message"], "one");
  EXPECT_EQ(stored[1]["data"]["baseData"]["message"], "two");
  EXPECT_EQ(stored[2], envelope("three"));

  // A body that cannot be parsed is refused as a whole, so the stored count stays at three.
  EXPECT_EQ(fakes.post("/v2/track", "not json", "application/json").status, 400);
  EXPECT_EQ(fakes.telemetry().size(), 3u);
}

TEST(FakeRequestLog, RecordsServiceRequestsButNotControlOnes) {
  FakeServices fakes;
  fakes.publish_update("0.9.1");
  auto reply = fakes.post("/v2/track?source=test", gzip(envelope("logged").dump()), "application/x-json-stream",
                          {"Content-Encoding: gzip", "X-Test: 1"});
  ASSERT_EQ(reply.status, 200) << reply.body;
  // Called for its request alone: neither this nor publish_update may show up in the log, which
  // must hold just the POST.
  fakes.telemetry();

  json log = fakes.request_log();
  ASSERT_EQ(log.size(), 1u) << log.dump(2);
  EXPECT_EQ(log[0]["method"], "POST");
  // The log keeps the query string with the path, lower-cases header names and stores the body
  // after decompression, which is why it parses as JSON below.
  EXPECT_EQ(log[0]["path"], "/v2/track?source=test");
  EXPECT_EQ(log[0]["headers"]["x-test"], "1");
  EXPECT_EQ(json::parse(log[0]["body"].get<std::string>()), envelope("logged"));
  EXPECT_TRUE(log[0]["time"].is_string());

  fakes.reset();
  EXPECT_TRUE(fakes.request_log().empty());
}

TEST(FakeServicesLauncher, FixedPortIsRefusedWhileTakenAndFreeAfterDestruction) {
  std::uint16_t port = 0;
  {
    FakeServices first;
    port = first.port();
    try {
      FakeServices second{port};
      ADD_FAILURE() << "a second server started on a port in use";
    } catch (const std::runtime_error& e) {
      // The message is checked as well, so that a runtime_error with some other cause does not
      // count as a refused port.
      EXPECT_NE(std::string(e.what()).find("exited before listening"), std::string::npos) << e.what();
    }
  }
  FakeServices again{port};
  EXPECT_EQ(again.port(), port);
  // Compared as text: the reply has to be compact, with "ok" before "port", the sorted order in
  // which nlohmann::json dumps its keys.
  EXPECT_EQ(again.get("/__control/status").body, json({{"ok", true}, {"port", port}}).dump());
}

TEST(FakeIdentity, CodeFlowWithPkceAndRotatingRefreshTokens) {
  FakeServices fakes;
  const Client client = local_client();
  const std::string verifier = "plain-verifier-of-the-first-sign-in.0123456789~abcdefghij";

  // Scope words asked in another order come back in the configured order.
  std::vector<std::string> words;
  std::istringstream split(client.scope);
  // Inserting at the front reverses the words: "a b c" becomes "c b a".
  for (std::string word; split >> word;) words.insert(words.begin(), word);
  std::string reversed;
  for (const auto& word : words) reversed += (reversed.empty() ? "" : " ") + word;
  auto authorized = fakes.get("/identity/connect/authorize?" + form(authorize_query(client, verifier, reversed)));
  ASSERT_EQ(authorized.status, 302) << authorized.body;
  ASSERT_EQ(authorized.location.rfind(kRedirect + "?code=", 0), 0u) << authorized.location;
  // The redirect echoes the scope as it was asked for; the configured order appears later, in the
  // token answer.
  EXPECT_EQ(query_value(authorized.location, "scope"), reversed);
  EXPECT_FALSE(query_value(authorized.location, "session_state").empty());
  EXPECT_EQ(query_value(authorized.location, "state"), kState);
  const std::string code = query_value(authorized.location, "code");

  Pairs wrong_secret = code_grant(client, code, verifier);
  // Index 1 is client_secret. The refusal must not use up the code, because the same code is
  // exchanged successfully right afterwards.
  wrong_secret[1].second += "x";
  EXPECT_EQ(error_of(token(fakes, wrong_secret)), "invalid_client");

  auto exchanged = token(fakes, code_grant(client, code, verifier));
  ASSERT_EQ(exchanged.status, 200) << exchanged.body;
  json tokens = json::parse(exchanged.body);
  EXPECT_EQ(tokens.at("expires_in"), 3600);
  EXPECT_EQ(tokens.at("token_type"), "Bearer");
  EXPECT_EQ(tokens.at("scope"), client.scope);
  EXPECT_TRUE(tokens.at("id_token").is_string());

  json state = json::parse(fakes.get("/__control/identity/state").body);
  // The fake records the form as a list of name and value pairs in the order sent, so it equals
  // the JSON form of the Pairs vector.
  EXPECT_EQ(state.at("last_token_request"), json(code_grant(client, code, verifier)));
  EXPECT_EQ(state.at("live_codes"), 0);

  auto rotated = token(fakes, refresh_grant(client, tokens.at("refresh_token")));
  ASSERT_EQ(rotated.status, 200) << rotated.body;
  json next = json::parse(rotated.body);
  EXPECT_NE(next.at("access_token"), tokens.at("access_token"));
  EXPECT_NE(next.at("refresh_token"), tokens.at("refresh_token"));
  EXPECT_EQ(next.at("scope"), client.scope);
  // Refreshing replaced the token, so the one just used is no longer accepted.
  EXPECT_EQ(error_of(token(fakes, refresh_grant(client, tokens.at("refresh_token")))), "invalid_grant");

  // Replaying the code fails and takes down the refresh token rotated from it.
  EXPECT_EQ(error_of(token(fakes, code_grant(client, code, verifier))), "invalid_grant");
  EXPECT_EQ(error_of(token(fakes, refresh_grant(client, next.at("refresh_token")))), "invalid_grant");

  const std::string other = "another-verifier-for-the-second-sign-in-0123456789";
  const std::string second = authorize_code(fakes, client, other);
  // The code belongs to the challenge made from the other verifier, so this one does not match.
  // The next line repeats the exchange with the right verifier and still fails.
  EXPECT_EQ(error_of(token(fakes, code_grant(client, second, verifier))), "invalid_grant");
  EXPECT_EQ(error_of(token(fakes, code_grant(client, second, other))), "invalid_grant")
      << "a failed try spends the code";
  Pairs unknown_grant = refresh_grant(client, "x");
  // Index 2 is grant_type. The client credentials stay valid, so the refusal concerns the grant
  // type and not the client.
  unknown_grant[2].second = "password";
  EXPECT_EQ(error_of(token(fakes, unknown_grant)), "unsupported_grant_type");
}

TEST(FakeIdentity, AuthorizeRefusesOnItsOwnPageOrThroughTheCheckedRedirect) {
  struct Case {
    const char* what;
    std::string name, value;
    std::string error;  // empty: a 400 page without any redirect
  };
  // A bad client or redirect leaves no address the fake may send the browser to, so the error
  // stays on its own page. Other faults are reported through the redirect. The 42-character
  // challenge is one short of the 43 that s256() yields.
  const std::vector<Case> cases = {
      {"unknown client", "client_id", "someone-else", ""},
      {"redirect to another host", "redirect_uri", "http://localhost:48213/auth/callback", ""},
      {"redirect to another path", "redirect_uri", "http://127.0.0.1:48213/callback", ""},
      {"implicit flow", "response_type", "token", "unsupported_response_type"},
      {"plain challenge", "code_challenge_method", "plain", "invalid_request"},
      {"short challenge", "code_challenge", std::string(42, 'A'), "invalid_request"},
      {"unknown scope word", "scope", "openid admin", "invalid_scope"},
      {"no state", "state", "", "invalid_request"},
      {"short state", "state", std::string(21, 's'), "invalid_request"},
      {"state not URL-safe", "state", std::string(30, 's') + "+/", "invalid_request"},
  };
  FakeServices fakes;
  const Client client = local_client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pairs query = authorize_query(client, std::string(43, 'v'), client.scope);
    // Replaces just the field under test, so each refusal can be traced to a single change.
    for (auto& [name, value] : query) value = name == c.name ? c.value : value;
    auto reply = fakes.get("/identity/connect/authorize?" + form(query));
    if (c.error.empty()) {
      EXPECT_EQ(reply.status, 400);
      EXPECT_EQ(reply.location, "");
    } else {
      ASSERT_EQ(reply.status, 302);
      EXPECT_EQ(reply.location.rfind(kRedirect + "?", 0), 0u) << reply.location;
      EXPECT_EQ(query_value(reply.location, "error"), c.error);
      EXPECT_EQ(query_value(reply.location, "code"), "");
      // The state is echoed even when it is the faulty field. For the "+/" case this also shows
      // that both characters survive escaping on the way out and back.
      EXPECT_EQ(query_value(reply.location, "state"), c.name == "state" ? c.value : kState);
    }
  }
  // Checked after the loop, so a code issued by any of the refused requests would be noticed.
  EXPECT_EQ(json::parse(fakes.get("/__control/identity/state").body).at("live_codes"), 0);
}

TEST(FakeIdentity, SeededRefreshTokenAndAnswerKnobsLastUntilReset) {
  FakeServices fakes;
  const Client client = local_client();
  // Asks the fake for a usable refresh token without a sign-in. The explicit return type turns the
  // JSON value into a string.
  auto seed = [&]() -> std::string {
    return json::parse(fakes.post_json("/__control/identity/refresh-token", "{}").body).at("refresh_token");
  };
  const std::string seeded = seed();
  // "set" overrides fields of later token answers and "remove" drops them. expires_in becomes a
  // string here, so a client can be tried against a wrongly typed answer.
  ASSERT_EQ(fakes
                .post_json("/__control/identity/token-answer",
                           R"({"set": {"expires_in": "3600", "scope": "openid"}, "remove": ["access_token"]})")
                .status,
            200);
  auto reply = token(fakes, refresh_grant(client, seeded));
  ASSERT_EQ(reply.status, 200) << reply.body;
  json answer = json::parse(reply.body);
  EXPECT_EQ(answer.at("expires_in"), "3600");
  EXPECT_EQ(answer.at("scope"), "openid");
  EXPECT_FALSE(answer.contains("access_token"));
  EXPECT_TRUE(answer.at("refresh_token").is_string());

  // Issued before the reset to prove that reset() revokes tokens not yet used.
  const std::string before_reset = seed();
  fakes.reset();
  json state = json::parse(fakes.get("/__control/identity/state").body);
  // The whole object is compared, so an unexpected extra field would fail as well as a leftover
  // token.
  EXPECT_EQ(state, json({{"live_codes", 0}, {"live_refresh_tokens", 0}, {"last_token_request", nullptr}}));
  EXPECT_EQ(error_of(token(fakes, refresh_grant(client, before_reset))), "invalid_grant");
  // A fresh token is seeded after the reset; its answer has to show the number 3600 and an access
  // token again, so the changed answers are gone.
  auto plain = json::parse(token(fakes, refresh_grant(client, seed())).body);
  EXPECT_EQ(plain.at("expires_in"), 3600);
  EXPECT_TRUE(plain.at("access_token").is_string());
}
