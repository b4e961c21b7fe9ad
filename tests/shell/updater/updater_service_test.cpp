// The updater against a real HTTP client and a loopback update host that
// misbehaves the ways a hostile one would.
#include "shell/updater_service.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <set>

#include "loopback_server.hpp"
#include "signing_fixture.hpp"
#include "support/fake_services.hpp"

namespace vd::shell {
namespace {

using namespace std::chrono_literals;
using namespace vd::updater::testing;
using Pace = LoopbackServer::Pace;

// Only a guard against hanging the whole run; no test depends on timing.
constexpr auto kHangGuard = std::chrono::seconds(60);

// Gives each test a fresh app folder, loopback server, HTTP client and thread pool, while the two
// key pairs are shared by the suite. A typical test calls publish() for the manifest, sets what
// /package serves, builds the service and drives its coroutines through run().
class UpdaterServiceTest : public ::testing::Test {
 protected:
  // The key pairs hold only paths into keys_dir_, so that folder must stay until the last test has
  // signed with them.
  static void SetUpTestSuite() {
    keys_dir_ = new TempDir;
    release_ = make_keypair(keys_dir_->path(), "release");
    other_ = make_keypair(keys_dir_->path(), "other");
  }
  static void TearDownTestSuite() { delete keys_dir_; }

  // The app folder starts with the program alone, so a later names_in() check shows whatever an
  // update leaves there.
  void SetUp() override {
    fs::create_directory(app_dir());
    write_file(program(), kOld);
  }

  fs::path app_dir() const { return work_.path() / "app"; }
  fs::path program() const { return app_dir() / "design-app"; }

  // Overwrites program_file in its own copy of the options, so a caller sets only limits. The
  // service trusts release_ and runs as version 0.8.8, whichever key signed the package.
  std::unique_ptr<UpdaterService> service(UpdaterOptions options = {},
                                          std::chrono::milliseconds check_bound = std::chrono::seconds(5)) {
    options.program_file = program();
    return std::make_unique<UpdaterService>(http_, server_.url("/releases.json"), release_.pub_text(), "0.8.8",
                                            check_bound, options);
  }

  // Signs `package` with `keys` and this trusted comment, and offers it as
  // `version` from /package.
  void publish(const std::string& version, const std::string& package, const KeyPair& keys,
               const std::string& trusted_comment) {
    // Lies beside the app folder, not in it, so that neither this file nor its .minisig shows up
    // in names_in(app_dir()).
    fs::path file = work_.path() / "signed-package";
    write_file(file, package);
    // The signature field carries the whole .minisig text in base64. It covers `package`, while
    // the bytes served from /package are set separately by the test, so the two can differ.
    nlohmann::json manifest = {{"version", version},
                               {"platforms",
                                {{updater::current_platform_key(),
                                  {{"url", server_.url("/package")},
                                   {"signature", base64(sign(keys, file, Mode::Prehashed, trusted_comment))}}}}}};
    server_.set("/releases.json", {.body = manifest.dump()});
  }

  // Results have no empty state, which use_future needs.
  template <typename T>
  static boost::asio::awaitable<std::optional<T>> optional_of(boost::asio::awaitable<T> task) {
    co_return std::optional<T>(co_await std::move(task));
  }

  // Runs the task on the pool and blocks the test thread for its result. An exception thrown in
  // the task comes out of get() here.
  template <typename T>
  T run(boost::asio::awaitable<T> task) {
    auto done = boost::asio::co_spawn(pool_, optional_of(std::move(task)), boost::asio::use_future);
    if (done.wait_for(kHangGuard) != std::future_status::ready) throw std::runtime_error("the updater hung");
    return *done.get();
  }

  static inline TempDir* keys_dir_ = nullptr;
  static inline KeyPair release_, other_;
  // Members are destroyed in reverse order, so the pool stops and joins its threads before the
  // client and the server that its tasks use go away.
  TempDir work_;
  LoopbackServer server_;
  http::HttpClient http_;
  boost::asio::thread_pool pool_{2};
};

TEST_F(UpdaterServiceTest, SignedPackageIsDownloadedAndInstalled) {
  // The trusted comment has to name the same version as the manifest, or download() refuses the
  // package.
  publish("9.9.9", kNew, release_, "timestamp:1700000000 file:design-app version 9.9.9");
  server_.set("/package", {.body = kNew});
  auto updater = service();

  auto found = run(updater->check());
  ASSERT_TRUE(found.ok()) << found.error();
  // A check can succeed with nothing to offer, so ok() alone does not mean that an update was
  // found.
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "9.9.9");
  auto downloaded = run(updater->download());
  ASSERT_TRUE(downloaded.ok()) << downloaded.error();
  auto installed = updater->install();
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_file(program()), kNew);
  EXPECT_EQ(names_in(app_dir()), std::set<std::string>{"design-app"});
}

// What the desktop tests publish must be what the updater accepts.
TEST_F(UpdaterServiceTest, UpdatePublishedByTheFakeServicesInstalls) {
  vd::test::FakeServices fakes;
  fakes.publish_update("0.9.0");
  UpdaterOptions options;
  options.program_file = program();
  UpdaterService updater(http_, fakes.base_url() + "/bundles/releases.json",
                         read_file(vd::test::FakeServices::fixtures_dir() / "update" / "local.pub"), "0.8.8", 5s,
                         options);

  auto found = run(updater.check());
  ASSERT_TRUE(found.ok() && found->has_value());
  auto downloaded = run(updater.download());
  ASSERT_TRUE(downloaded.ok()) << downloaded.error();
  auto installed = updater.install();
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_file(program()), "Vandrel Design App 0.9.0 update package\n");
}

TEST_F(UpdaterServiceTest, EndlessManifestFailsTheCheckWithTheSizeError) {
  // The body opens a JSON string and does not close it, so the size limit has to end the check,
  // not the parser.
  server_.set("/releases.json", {.body = R"({"version":"9.9.9","notes":")", .pace = Pace::Endless});
  auto updater = service();
  auto found = run(updater->check());
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error(), "update check failed: the release manifest is larger than 1 MiB");
}

// Every refusal leaves the program file as it was and nothing beside it.
TEST_F(UpdaterServiceTest, HostilePackagesAreRefused) {
  // `options` is a hook for tightening limits, and `error` need only occur somewhere in the
  // message. In the steady trickle the gaps of 10 ms are far below the 300 ms limit, yet the whole
  // body is 4096 bytes and cannot reach 64 KiB in time: the limit measures progress, not silence.
  // The last three rows have `fetched` false because the signature alone is enough to refuse them,
  // before the package is requested.
  struct Case {
    const char* name;
    const KeyPair* keys;
    std::string trusted_comment;
    LoopbackServer::Route package;
    std::function<void(UpdaterOptions&)> options;
    std::string error;
    bool fetched;  // whether the package may be asked for at all
  } cases[] = {
      {"larger than the cap",
       &release_,
       "version 9.9.9",
       {.body = kNew, .pace = Pace::Endless},
       [](UpdaterOptions& o) { o.max_package_bytes = 256 * 1024; },
       "update download failed: the package is larger than 256 KiB",
       true},
      {"one byte a second",
       &release_,
       "version 9.9.9",
       {.body = std::string(64, 'x'), .pace = Pace::Drip, .every = 1000ms},
       [](UpdaterOptions& o) { o.package_stall = 300ms; },
       "update download failed: the package server is too slow (less than 64 KiB in 300 ms)",
       true},
      {"a trickle too steady for the stall limit",
       &release_,
       "version 9.9.9",
       {.body = std::string(4096, 'x'), .pace = Pace::Drip, .every = 10ms},
       [](UpdaterOptions& o) { o.package_stall = 300ms; },
       "update download failed: the package server is too slow (less than 64 KiB in 300 ms)",
       true},
      {"signed by another key",
       &other_,
       "version 9.9.9",
       {.body = kNew},
       [](UpdaterOptions&) {},
       "not with the trusted key",
       false},
      {"an old release offered as new",
       &release_,
       "timestamp:1600000000 file:design-app version 0.1.0",
       {.body = kNew},
       [](UpdaterOptions&) {},
       "update package refused: the package is signed for version 0.1.0, not 9.9.9",
       false},
      {"a signature that names no version",
       &release_,
       "timestamp:1600000000 file:design-app",
       {.body = kNew},
       [](UpdaterOptions&) {},
       "update package refused: the package signature names no version",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish("9.9.9", kNew, *c.keys, c.trusted_comment);
    server_.set("/package", c.package);
    UpdaterOptions options;
    c.options(options);
    auto updater = service(options);
    // The server and its hit count are shared by all rows, so only the growth within this row
    // tells whether the package was asked for.
    const int fetched_before = server_.hits("/package");

    auto found = run(updater->check());
    // The check succeeds even for these rows; the refusal comes from download().
    ASSERT_TRUE(found.ok() && found->has_value());
    auto downloaded = run(updater->download());
    ASSERT_FALSE(downloaded.ok());
    EXPECT_NE(downloaded.error().find(c.error), std::string::npos) << downloaded.error();
    if (!c.fetched) {
      EXPECT_EQ(server_.hits("/package"), fetched_before);
    }
    // A failed download must leave nothing that install() would accept, so this fails too and the
    // old program stays.
    auto installed = updater->install();
    EXPECT_FALSE(installed.ok());
    EXPECT_EQ(read_file(program()), kOld);
    EXPECT_EQ(names_in(app_dir()), std::set<std::string>{"design-app"});
  }
}

}  // namespace
}  // namespace vd::shell
