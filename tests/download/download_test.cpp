// The download routine and its commands, with the real HTTP client against
// the fake services on loopback and real files in a scratch folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>

#include "app/app.hpp"
#include "auth/token_states.hpp"
#include "config/app_config.hpp"
#include "download/download.hpp"
#include "shell/shell_api.hpp"
#include "support/fake_services.hpp"
#include "support/recording_shell.hpp"
#include "support/silent_port.hpp"
#include "telemetry/log.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vd::DownloadError;

class RecordingSink : public vd::log::Sink {
 public:
  void on_event(const vd::log::Event& event) override {
    std::lock_guard lock(mutex);
    std::map<std::string, std::string> fields;
    for (const auto& f : event.fields) fields[f.name] = f.value.text();
    events.push_back(std::move(fields));
  }
  std::mutex mutex;
  std::vector<std::map<std::string, std::string>> events;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string generated(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + 7) & 0xff);
  return out;
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs a coroutine on the application's runtime and waits for its value
// (use_future needs a default-constructible value; the results have none).
template <typename T>
boost::asio::awaitable<std::optional<T>> as_optional(boost::asio::awaitable<T> op) {
  auto value = co_await std::move(op);
  co_return std::optional<T>(std::move(value));
}

template <typename T>
T wait_for(vd::App& app, boost::asio::awaitable<T> op) {
  auto future = boost::asio::co_spawn(app.runtime(), as_optional(std::move(op)), boost::asio::use_future);
  return std::move(*future.get());
}

class Download : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fakes_ = std::make_unique<vd::test::FakeServices>(); }
  static void TearDownTestSuite() { fakes_.reset(); }

  void SetUp() override {
    fakes_->reset();
    char tmpl[] = "/tmp/vd-download-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    downloads_ = root_ / "Downloads";
    fs::create_directory(downloads_);
    // Every service base on the fake's port, as the local build has them on
    // its fixed port.
    config_ = vd::app_config();
    const std::string base = fakes_->base_url();
    config_.api = {base + "/identity", base, base, base, base, base + "/service/gateway/orvel-manager"};
    config_.web.publish_content_api = base + "/web/publish";
    // A configured service the token is not meant for.
    config_.web.marketing = foreign_url("/web/marketing");
    app_ = std::make_unique<vd::App>(shell_, config_);
    vd::auth::manage_token_states(*app_);
    app_->register_settings({downloads_});
  }

  void TearDown() override {
    app_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::string url(const std::string& path) const { return fakes_->base_url() + path; }
  // The same server under a name that is not a token origin.
  std::string foreign_url(const std::string& path) const {
    return "http://localhost:" + std::to_string(fakes_->port()) + path;
  }

  void set_token(std::string token) { app_->state<vd::auth::AccessTokenState>().token = std::move(token); }

  // Whether the file now at `path` is one the download routine recorded.
  bool recorded_as_on_disk(const std::string& path) const {
    auto entry = app_->downloaded_files.find(path);
    struct stat st {};
    if (!entry || ::stat(path.c_str(), &st) != 0) return false;
    return std::find(entry->versions.begin(), entry->versions.end(), vd::file_id(st)) != entry->versions.end();
  }

  vd::DownloadResult run(const std::string& u, const std::string& name, bool with_token = true,
                         std::optional<fs::path> target = std::nullopt) {
    return wait_for(*app_, vd::download(*app_, u, name, with_token, std::move(target)));
  }

  // Requests the fake received, control requests aside.
  json requests() const { return fakes_->request_log(); }

  static std::unique_ptr<vd::test::FakeServices> fakes_;
  fs::path root_, downloads_;
  vd::AppConfig config_;
  vd::test::RecordingShell shell_;
  std::unique_ptr<vd::App> app_;
};

std::unique_ptr<vd::test::FakeServices> Download::fakes_;

#define EXPECT_DOWNLOAD_ERROR(result, kind)                                      \
  do {                                                                           \
    const auto& r_ = (result);                                                   \
    ASSERT_FALSE(r_.ok()) << "succeeded with " << r_.value();                    \
    EXPECT_EQ(vd::download_error_key(r_.error()), vd::download_error_key(kind)); \
  } while (0)

TEST(DownloadErrorKeys, TwelveKindsInTheirFixedOrder) {
  const char* names[] = {"failed_build_client",
                         "failed_send_request",
                         "failed_request",
                         "file_in_use",
                         "os_error",
                         "failed_create_file",
                         "failed_get_response_bytes",
                         "failed_write_file",
                         "downloads_dir_not_found",
                         "downloads_dir_could_not_open",
                         "too_large",
                         "wrong_size"};
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(vd::download_error_key(static_cast<DownloadError>(i)), std::string("download_error.") + names[i]);
}

TEST(TokenOrigins, OnlyExactSchemeHostAndPortMatch) {
  vd::AppConfig config;
  config.api = {"https://id.example.com/identity", "https://api.example.com",          "https://api.example.com",
                "https://gateway.example.com",     "https://library.example.com:8443", "https://q.example.com/svc"};
  config.web.publish_content_api = "https://content.example.com";
  config.web.marketplace = "https://www.example.com";  // a web site, not an API
  const auto allowed = vd::token_origins(config);
  const auto sends = [&](const char* u) {
    const auto o = vd::url_origin(u);
    return o && std::find(allowed.begin(), allowed.end(), *o) != allowed.end();
  };
  EXPECT_TRUE(sends("https://gateway.example.com/files/a.rfa"));
  EXPECT_TRUE(sends("HTTPS://Gateway.Example.COM:443/files/a.rfa"));
  EXPECT_TRUE(sends("https://library.example.com:8443/jobs"));
  EXPECT_TRUE(sends("https://content.example.com/x"));
  EXPECT_TRUE(sends("https://user@gateway.example.com/x"));
  EXPECT_FALSE(sends("http://gateway.example.com/files/a.rfa"));  // scheme differs
  EXPECT_FALSE(sends("https://gateway.example.com:444/x"));
  EXPECT_FALSE(sends("https://library.example.com/jobs"));  // default port, not 8443
  EXPECT_FALSE(sends("https://www.example.com/x"));
  EXPECT_FALSE(sends("https://store.blob.core.example.net/c/a.rfa?sv=1&sig=2"));
  EXPECT_FALSE(sends("https://gateway.example.com.evil.net/x"));
  EXPECT_FALSE(sends("https://gateway.example.com@evil.net/x"));
  EXPECT_FALSE(sends("https://gateway.example.com\\@evil.net/x"));
  EXPECT_FALSE(sends("file:///gateway.example.com/x"));
  EXPECT_FALSE(sends("gateway.example.com/files/a.rfa"));
}

TEST_F(Download, WritesTheBodyIntoTheDownloadsFolderWithTheBearerToken) {
  set_token("tok-123");
  auto r = run(url("/files/Oak%20Chair.rfa"), "Oak Chair.rfa");
  ASSERT_TRUE(r.ok()) << vd::download_error_key(r.error());
  EXPECT_EQ(r.value(), (downloads_ / "Oak Chair.rfa").string());
  EXPECT_EQ(read_file(downloads_ / "Oak Chair.rfa"), [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "RFA family: Oak Chair, revision 3\n";
    return s;
  }());
  EXPECT_EQ(entries(downloads_), std::vector<std::string>{"Oak Chair.rfa"});  // no part file left
  const auto log = requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"], "GET");
  EXPECT_EQ(log[0]["headers"]["authorization"], "Bearer tok-123");
}

TEST_F(Download, WritesToAGivenTargetAndStillNeedsTheDownloadsFolder) {
  const fs::path job = root_ / "jobs" / "job-0001";
  fs::create_directories(job);
  const std::string sas = url("/blob/jobs/job-0001/Oak%20Chair.rfa?sv=2021-08-06&sig=c2lnbmF0dXJl");
  auto r = run(sas, "ignored", false, job / "Oak Chair.rfa");
  ASSERT_TRUE(r.ok()) << vd::download_error_key(r.error());
  EXPECT_EQ(r.value(), (job / "Oak Chair.rfa").string());
  EXPECT_EQ(entries(job), std::vector<std::string>{"Oak Chair.rfa"});
  EXPECT_TRUE(entries(downloads_).empty());

  fs::remove(downloads_);
  EXPECT_DOWNLOAD_ERROR(run(sas, "ignored", false, job / "again.rfa"), DownloadError::downloads_dir_not_found);
  EXPECT_EQ(requests().size(), 1u);  // the second one sent nothing
  EXPECT_FALSE(fs::exists(job / "again.rfa"));
}

// What the page may read back: files this run completed in the downloads
// folder, as they were written; not a failed download, not a caller's target.
TEST_F(Download, CompletedDownloadsIntoTheFolderAreRecorded) {
  auto done = run(url("/bytes/64"), "a.bin", false);
  ASSERT_TRUE(done.ok());
  EXPECT_TRUE(recorded_as_on_disk(done.value()));

  fs::create_directories(root_ / "job");
  ASSERT_TRUE(run(url("/bytes/64"), "x", false, root_ / "job" / "t.bin").ok());
  EXPECT_FALSE(app_->downloaded_files.find((root_ / "job" / "t.bin").string()));
  EXPECT_DOWNLOAD_ERROR(run(url("/files/Missing.rfa"), "Missing.rfa", false), DownloadError::failed_request);
  EXPECT_FALSE(app_->downloaded_files.find((downloads_ / "Missing.rfa").string()));
  write_file(downloads_ / "placed.bin", "someone else's");
  EXPECT_FALSE(app_->downloaded_files.find((downloads_ / "placed.bin").string()));
}

TEST_F(Download, ASecondDownloadReplacesTheFirstCopy) {
  set_token("t");
  fakes_->post("/__control/downloads/files/Product%20Sheet.pdf", "first version, long text", "application/pdf");
  ASSERT_TRUE(run(url("/files/Product%20Sheet.pdf"), "sheet.pdf").ok());
  fakes_->post("/__control/downloads/files/Product%20Sheet.pdf", "second", "application/pdf");
  ASSERT_TRUE(run(url("/files/Product%20Sheet.pdf"), "sheet.pdf").ok());
  EXPECT_EQ(read_file(downloads_ / "sheet.pdf"), "second");
  EXPECT_EQ(entries(downloads_), std::vector<std::string>{"sheet.pdf"});
}

TEST_F(Download, ErrorStatusIsFailedRequestAndLeavesTheFolderAlone) {
  set_token("t");
  EXPECT_DOWNLOAD_ERROR(run(url("/files/Missing.rfa"), "Missing.rfa"), DownloadError::failed_request);
  EXPECT_TRUE(entries(downloads_).empty());

  write_file(downloads_ / "Oak Chair.rfa", "earlier good copy");
  fakes_->add_rule({{"path", "/files/*"}, {"status", 503}, {"body", "maintenance"}});
  EXPECT_DOWNLOAD_ERROR(run(url("/files/Oak%20Chair.rfa"), "Oak Chair.rfa"), DownloadError::failed_request);
  EXPECT_EQ(read_file(downloads_ / "Oak Chair.rfa"), "earlier good copy");
  EXPECT_EQ(entries(downloads_), std::vector<std::string>{"Oak Chair.rfa"});

  // An error page that breaks off half-way: only a download that never reads
  // it reports the status rather than the broken body.
  for (const char* status : {"404", "500"}) {
    SCOPED_TRACE(status);
    const std::string cut = std::string("/truncated/1000000/300000?status=") + status;
    EXPECT_DOWNLOAD_ERROR(run(url(cut), "Oak Chair.rfa", false), DownloadError::failed_request);
    EXPECT_DOWNLOAD_ERROR(run(url(cut), "new.bin", false), DownloadError::failed_request);
    EXPECT_EQ(read_file(downloads_ / "Oak Chair.rfa"), "earlier good copy");
    EXPECT_EQ(entries(downloads_), std::vector<std::string>{"Oak Chair.rfa"});
  }
}

TEST_F(Download, TransportFailuresBeforeTheResponseAreFailedSendRequest) {
  fakes_->add_rule({{"path", "/files/*"}, {"drop", true}});
  set_token("t");
  EXPECT_DOWNLOAD_ERROR(run(url("/files/Oak%20Chair.rfa"), "a.rfa"), DownloadError::failed_send_request);
  // Only http and https, also after a redirect.
  EXPECT_DOWNLOAD_ERROR(run(url("/redirect?to=file:///etc/hostname"), "b.txt"), DownloadError::failed_send_request);
  EXPECT_DOWNLOAD_ERROR(run("file:///etc/hostname", "c.txt"), DownloadError::failed_send_request);
  EXPECT_DOWNLOAD_ERROR(run("http://127.0.0.1:1/nothing", "d.txt"), DownloadError::failed_send_request);
  EXPECT_TRUE(entries(downloads_).empty());
}

TEST_F(Download, LocalAddressesAreFetchedOnlyFromTheConfiguredServices) {
  vd::test::SilentPort local_service;  // say, a cache on another local port
  set_token("t");
  for (const std::string& u : {local_service.url("http", "/dump.rdb"), local_service.url("https", "/dump.rdb"),
                               url("/redirect?to=" + local_service.url("http", "/dump.rdb")),
                               url("/redirect?to=" + local_service.url("https", "/dump.rdb"))}) {
    SCOPED_TRACE(u);
    EXPECT_DOWNLOAD_ERROR(run(u, "dump.rdb"), DownloadError::failed_send_request);
    EXPECT_FALSE(local_service.was_connected()) << "the local port was connected to";
  }
  EXPECT_TRUE(entries(downloads_).empty());
  // The configured services, on the same loopback, still answer.
  EXPECT_TRUE(run(url("/files/Oak%20Chair.rfa"), "Oak Chair.rfa").ok());
}

TEST_F(Download, BodyCutShortIsFailedGetResponseBytesAndKeepsTheEarlierCopy) {
  ASSERT_TRUE(run(url("/bytes/4096"), "model.bin", false).ok());
  for (const char* path : {"/truncated/1000000/300000", "/truncated/1000/0"}) {
    SCOPED_TRACE(path);
    EXPECT_DOWNLOAD_ERROR(run(url(path), "model.bin", false), DownloadError::failed_get_response_bytes);
    EXPECT_EQ(read_file(downloads_ / "model.bin"), generated(4096));
    EXPECT_EQ(entries(downloads_), std::vector<std::string>{"model.bin"});
  }
}

TEST_F(Download, ABodyOutsideItsSizeLimitIsStoppedThereAndLeavesNothing) {
  // A body without a length that never ends, from blob storage.
  const auto seeded = fakes_->post_json(
      "/__control/library/jobs",
      R"({"library_id":"l","job_id":"j","files":[{"file_id":"endless","file_name":"endless.pdf","endless":true}]})");
  ASSERT_EQ(seeded.status, 200) << seeded.body;
  const std::string endless = json::parse(seeded.body)["files"][0]["blob_sas_uri"];
  constexpr std::uint64_t kLimit = 1 << 20;
  struct Case {
    const char* name;
    std::string url;
    vd::SizeLimit limit;
    std::optional<DownloadError> error;  // none: the whole body is kept
    std::size_t bytes = 0;
  };
  const Case cases[] = {
      {"an endless body", endless, {kLimit}, DownloadError::too_large},
      {"a longer body with its length", url("/bytes/4194304"), {kLimit}, DownloadError::too_large},
      // Announced and never sent: refused at the head, not cut short later.
      {"a length past the limit", url("/truncated/4194304/0"), {kLimit}, DownloadError::too_large},
      {"longer than the exact size", url("/bytes/4096"), {kLimit, 4095}, DownloadError::wrong_size},
      {"endless with an exact size", endless, {kLimit, 1000}, DownloadError::wrong_size},
      {"shorter than the exact size", url("/bytes/4096"), {kLimit, 4097}, DownloadError::wrong_size},
      {"an exact size past the limit", url("/bytes/16"), {kLimit, kLimit + 1}, DownloadError::too_large},
      {"exactly the limit", url("/bytes/1048576"), {kLimit}, std::nullopt, kLimit},
      {"exactly the exact size", url("/bytes/4096"), {kLimit, 4096}, std::nullopt, 4096},
  };
  // Any write past the limit fails (EFBIG), so a body cut after writing
  // more would be failed_write_file, not refused by its size.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = kLimit;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<std::pair<vd::DownloadResult, fs::path>> results;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const fs::path folder = root_ / ("case-" + std::to_string(i));
    fs::create_directory(folder);
    results.emplace_back(wait_for(*app_, vd::download(*app_, cases[i].url, "x", false, folder / "file.bin", cases[i].limit)),
                         folder);
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto& [result, folder] = results[i];
    if (c.error) {
      EXPECT_DOWNLOAD_ERROR(result, *c.error);
      EXPECT_TRUE(entries(folder).empty());  // no part file either
    } else {
      ASSERT_TRUE(result.ok()) << vd::download_error_key(result.error());
      EXPECT_EQ(read_file(folder / "file.bin"), generated(c.bytes));
    }
  }
  // A size that could not fit is not asked for.
  for (const auto& request : requests()) EXPECT_NE(request["path"], "/bytes/16");
}

TEST_F(Download, AFailingWriteIsFailedWriteFile) {
  // A file-size limit makes the process's own writes fail (EFBIG).
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = run(url("/bytes/1048576"), "big.bin", false);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_DOWNLOAD_ERROR(r, DownloadError::failed_write_file);
  EXPECT_TRUE(entries(downloads_).empty());
}

TEST_F(Download, ATargetThatCannotBeReplacedFailsBeforeAnyRequest) {
  fs::create_directory(downloads_ / "folder.rfa");
  EXPECT_DOWNLOAD_ERROR(run(url("/bytes/10"), "folder.rfa", false), DownloadError::os_error);
  EXPECT_DOWNLOAD_ERROR(run(url("/bytes/10"), "x", false, downloads_ / "folder.rfa"), DownloadError::os_error);

  // A running program's file is busy, like a file another program holds
  // open without sharing.
  const fs::path tool = downloads_ / "tool";
  fs::copy_file("/bin/sleep", tool);
  fs::permissions(tool, fs::perms::owner_all);
  pid_t pid = -1;
  std::string arg0 = tool.string(), arg1 = "30";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  ASSERT_EQ(::posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, environ), 0);
  // The program's file is busy once exec has happened.
  for (int i = 0; i < 1000 && read_file("/proc/" + std::to_string(pid) + "/comm") != "tool\n"; ++i) ::usleep(2000);
  auto r = run(url("/bytes/10"), "tool", false);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_DOWNLOAD_ERROR(r, DownloadError::file_in_use);
  EXPECT_EQ(read_file(tool), read_file("/bin/sleep"));

  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(entries(downloads_), (std::vector<std::string>{"folder.rfa", "tool"}));
}

TEST_F(Download, NamesThatAreNotPlainFileNamesAreRefusedBeforeAnyRequest) {
  fs::create_directory(root_ / "a");
  const std::string names[] = {"",
                               ".",
                               "..",
                               "../escape.rfa",
                               "a/b",
                               "a\\b",
                               "C:x",
                               "C:\\x.rfa",
                               "/tmp/abs.rfa",
                               "..\\escape.rfa",
                               std::string("x\0y", 3),
                               "Downloads:1"};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_DOWNLOAD_ERROR(run(url("/bytes/10"), name, false), DownloadError::failed_create_file);
  }
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(entries(downloads_).empty());
  EXPECT_EQ(entries(root_), (std::vector<std::string>{"Downloads", "a"}));
  EXPECT_TRUE(entries(root_ / "a").empty());
  EXPECT_FALSE(fs::exists("/tmp/abs.rfa"));
}

TEST_F(Download, ASymbolicLinkAtTheTargetIsReplacedNotFollowed) {
  write_file(root_ / "outside.txt", "outside the downloads folder");
  fs::create_symlink(root_ / "outside.txt", downloads_ / "link.bin");
  fs::create_symlink(root_ / "nowhere.txt", downloads_ / "dangling.bin");
  ASSERT_TRUE(run(url("/bytes/64"), "link.bin", false).ok());
  ASSERT_TRUE(run(url("/bytes/64"), "dangling.bin", false).ok());
  EXPECT_EQ(read_file(root_ / "outside.txt"), "outside the downloads folder");
  EXPECT_FALSE(fs::exists(root_ / "nowhere.txt"));
  for (const char* name : {"link.bin", "dangling.bin"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(downloads_ / name))) << name;
    EXPECT_EQ(read_file(downloads_ / name), generated(64)) << name;
  }
}

TEST_F(Download, DownloadsFolderProblemsComeBeforeAnyRequest) {
  struct Case {
    const char* what;
    std::function<fs::path()> make;
    DownloadError expected;
  };
  const Case cases[] = {
      {"missing", [&] { return root_ / "gone"; }, DownloadError::downloads_dir_not_found},
      {"a file",
       [&] {
         write_file(root_ / "file", "x");
         return root_ / "file";
       },
       DownloadError::downloads_dir_not_found},
      {"a symbolic link loop",
       [&] {
         fs::create_symlink(root_ / "loop", root_ / "loop");
         return root_ / "loop" / "Downloads";
       },
       DownloadError::downloads_dir_could_not_open},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app_->settings()->settings.downloads_directory = c.make();
    EXPECT_DOWNLOAD_ERROR(run(url("/bytes/10"), "a.bin"), c.expected);
    EXPECT_DOWNLOAD_ERROR(run(url("/bytes/10"), "a.bin", false, root_ / "target.bin"), c.expected);
  }
  EXPECT_TRUE(requests().empty());
  EXPECT_FALSE(fs::exists(root_ / "target.bin"));
}

TEST_F(Download, ATokenThatCannotBeAHeaderIsFailedBuildClient) {
  for (std::string token : {std::string("abc\r\nX-Injected: 1"), std::string("abc\n"), std::string("a\0b", 3),
                            std::string("tab\tok\x01")}) {
    set_token(token);
    EXPECT_DOWNLOAD_ERROR(run(url("/files/Oak%20Chair.rfa"), "a.rfa"), DownloadError::failed_build_client);
  }
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(entries(downloads_).empty());
}

TEST_F(Download, EmptyTokenStillSendsTheBearerScheme) {
  set_token("");
  EXPECT_DOWNLOAD_ERROR(run(url("/files/Oak%20Chair.rfa"), "a.rfa"), DownloadError::failed_request);
  const auto log = requests();
  ASSERT_EQ(log.size(), 1u);
  // The server sees "Bearer " without its trailing space, as HTTP trims it.
  EXPECT_EQ(log[0]["headers"]["authorization"], "Bearer");
}

TEST_F(Download, OtherOriginsNeverSeeTheToken) {
  set_token("secret-token");
  const std::string blob = "/blob/jobs/job-0001/Oak%20Chair.rfa?sv=2021-08-06&sig=c2ln";
  ASSERT_TRUE(run(foreign_url(blob), "job.rfa").ok());
  // Nor does a foreign address reached through a redirect.
  ASSERT_TRUE(run(url("/redirect?to=" + foreign_url("/bytes/16")), "r.bin").ok());
  // Without a token source nothing is sent to a configured origin either.
  EXPECT_DOWNLOAD_ERROR(run(url("/files/Oak%20Chair.rfa"), "anon.rfa", false), DownloadError::failed_request);
  const auto log = requests();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_FALSE(log[0]["headers"].contains("authorization")) << log[0];
  EXPECT_EQ(log[1]["headers"]["authorization"], "Bearer secret-token");  // the configured hop
  EXPECT_FALSE(log[2]["headers"].contains("authorization")) << log[2];
  EXPECT_FALSE(log[3]["headers"].contains("authorization")) << log[3];
}

TEST_F(Download, TheRequestLineOnStandardOutputCarriesNoQueryNorCredentials) {
  const std::string blob = "/blob/jobs/job-0001/Oak%20Chair.rfa";
  const std::string signed_url = url(blob + "?sv=2021-08-06&sig=SECRETSIG#frag");
  const std::string with_user = "http://user:PASSWORD@127.0.0.1:" + std::to_string(fakes_->port()) + "/bytes/3#x?y";
  const fs::path capture = root_ / "stdout.txt";
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int fd = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, 1);
  ::close(fd);
  auto a = run(signed_url, "a.rfa", false);
  auto b = run(with_user, "b.bin", false);
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  EXPECT_TRUE(a.ok());
  EXPECT_TRUE(b.ok());
  EXPECT_EQ(read_file(capture), "Requested download from " + url(blob) + "\n" +
                                    "Requested download from http://127.0.0.1:" + std::to_string(fakes_->port()) +
                                    "/bytes/3\n");
}

TEST_F(Download, ParallelDownloadsOfOneNameLeaveOneWholeCopy) {
  const std::string u1 = url("/bytes/300000"), u2 = url("/bytes/100000"), name = "same.bin";
  std::vector<std::future<std::optional<vd::DownloadResult>>> running;
  for (int i = 0; i < 16; ++i)
    running.push_back(boost::asio::co_spawn(
        app_->runtime(), as_optional(vd::download(*app_, i % 2 ? u1 : u2, name, false)), boost::asio::use_future));
  for (auto& f : running) EXPECT_TRUE(f.get()->ok());
  const std::string body = read_file(downloads_ / name);
  EXPECT_TRUE(body == generated(300000) || body == generated(100000)) << body.size();
  EXPECT_EQ(entries(downloads_), std::vector<std::string>{name});
  // Whichever rename landed last, its file is the one recorded.
  EXPECT_TRUE(recorded_as_on_disk((downloads_ / name).string()));
}

// Part files of downloads an earlier run left behind go; anything else
// under a similar name stays, and no link is followed.
TEST(PartFiles, OnlyLeftoverPartFilesAreRemoved) {
  char tmpl[] = "/tmp/vd-part-files-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path folder = tmpl;
  const std::string hex = "0123456789abcdef0123456789abcdef";
  write_file(folder / (".download-" + hex + ".part"), "left behind");
  write_file(folder / ".download-ffffffffffffffffffffffffffffffff.part", "");
  write_file(folder / "target", "keep");
  const std::vector<std::string> kept = {
      ".download-" + hex + ".part.rfa",
      ".download-" + hex.substr(1) + ".part",
      ".download-0123456789ABCDEF0123456789ABCDEF.part",
      "download-" + hex + ".part",
      "Door.part",
      "Door.rfa",
      ".download-" + hex.substr(0, 31) + "e.part",  // a link under the name
      ".download-" + hex.substr(0, 31) + "d.part",  // a folder under the name
      "target",
  };
  for (std::size_t i = 0; i < 6; ++i) write_file(folder / kept[i], "keep");
  fs::create_symlink(folder / "target", folder / kept[6]);
  fs::create_directory(folder / kept[7]);

  vd::remove_stale_part_files(folder);

  auto expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(folder), expected);
  EXPECT_EQ(read_file(folder / "target"), "keep");
  fs::remove_all(folder);
}

class DownloadCommands : public Download {
 protected:
  void SetUp() override {
    Download::SetUp();
    vd::log::set_sink_for_testing(sink_);
  }
  void TearDown() override {
    vd::log::set_sink_for_testing(nullptr);
    Download::TearDown();
  }
  vd::Result<std::string> download_file(const std::string& u, const std::string& name, const std::string& id,
                                        bool anonymous) {
    return wait_for(*app_, vd::download_file(*app_, u, name, id, anonymous));
  }
  vd::Result<void> open_downloads_directory() { return wait_for(*app_, vd::open_downloads_directory(*app_)); }
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
};

TEST_F(DownloadCommands, DownloadFileReturnsThePathOrLogsAndReturnsTheKey) {
  set_token("tok");
  auto ok = download_file(url("/files/Oak%20Chair.rfa"), "Oak Chair.rfa", "op-1", false);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, (downloads_ / "Oak Chair.rfa").string());
  EXPECT_TRUE(sink_->events.empty());

  // Anonymous: no token, so the gateway refuses.
  auto refused = download_file(url("/files/Oak%20Chair.rfa"), "again.rfa", "op-2", true);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "download_error.failed_request");
  EXPECT_FALSE(requests()[1]["headers"].contains("authorization"));

  auto bad = download_file(url("/files/Oak%20Chair.rfa"), "../x.rfa", "op-3", false);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "download_error.failed_create_file");

  using Fields = std::map<std::string, std::string>;
  EXPECT_EQ(
      sink_->events,
      (std::vector<Fields>{
          {{"message", "download_error.failed_request"}, {"endpoint", "download_file"}, {"operationId", "op-2"}},
          {{"message", "download_error.failed_create_file"}, {"endpoint", "download_file"}, {"operationId", "op-3"}}}));
}

TEST_F(DownloadCommands, OpenDownloadsDirectoryOpensTheFolderOrSaysWhy) {
  ASSERT_TRUE(open_downloads_directory().ok());
  EXPECT_EQ(shell_.opened, std::vector<std::string>{downloads_.string()});

  fs::remove(downloads_);
  auto gone = open_downloads_directory();
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "open_downloads_directory.failed.not_found");

  fs::create_symlink(root_ / "loop", root_ / "loop");
  app_->settings()->settings.downloads_directory = root_ / "loop" / "Downloads";
  auto unknown = open_downloads_directory();
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "open_downloads_directory.failed");
  EXPECT_EQ(shell_.opened.size(), 1u);

  // The folder exists but no handler could show it.
  fs::create_directories(downloads_);
  app_->settings()->settings.downloads_directory = downloads_;
  shell_.open_error = "No application is registered as handling this file";
  auto refused = open_downloads_directory();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "open_downloads_directory.failed");
  EXPECT_EQ(shell_.opened.size(), 2u);
  EXPECT_TRUE(sink_->events.empty());
}

}  // namespace
