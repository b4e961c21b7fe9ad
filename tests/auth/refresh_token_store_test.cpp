// The refresh-token store against a real gnome-keyring (with_keyring.sh).
#include "auth/refresh_token_store.hpp"
#include "auth/locked_keyring.hpp"
#include "utils/glib_ptr.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <signal.h>
#include <unistd.h>

namespace vd::auth {
namespace {

// For operations nothing calls off.
const KeyringCancel kUncancelled;

const std::string kNotFound = "No matching entry found in secure storage";
const std::string kBadEncoding = "Password cannot be UTF-8 encoded";
const std::string kTooLong = "Attribute 'password' is longer than platform limit of 2560 chars";
const std::string kNoAccess = "Couldn't access platform secure storage: ";

// U+1F600, one surrogate pair in UTF-16.
const std::string kGrin = "\xF0\x9F\x98\x80";

CredentialLocation test_location() { return {"org.vandrel.test.Credential", "test-user", "refresh_token"}; }

// Another program's view of the item: plain libsecret, the attributes spelt
// out here, so a change to the item's names or layout fails these tests.
struct RawItem {
  explicit RawItem(CredentialLocation l) : location(std::move(l)), target(location.user + "." + location.service) {
    schema.name = location.schema_name.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[2] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
  }

  void write(const std::string& bytes) const {
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
    GError* error = nullptr;
    secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "written by another program", value, nullptr,
                                      &error, "user", location.user.c_str(), "service", location.service.c_str(),
                                      "target", target.c_str(), nullptr);
    secret_value_unref(value);
    GErrorPtr owned(error);
    ASSERT_FALSE(owned) << owned->message;
  }

  std::optional<std::string> read() const {
    GError* error = nullptr;
    SecretValue* value =
        secret_password_lookup_binary_sync(&schema, nullptr, &error, "user", location.user.c_str(), "service",
                                           location.service.c_str(), "target", target.c_str(), nullptr);
    GErrorPtr owned(error);
    EXPECT_FALSE(owned) << owned->message;
    if (!value) return std::nullopt;
    gsize size = 0;
    const gchar* bytes = secret_value_get(value, &size);
    std::string out(bytes, size);
    secret_value_unref(value);
    return out;
  }

  void clear() const {
    GError* error = nullptr;
    secret_password_clear_sync(&schema, nullptr, &error, "user", location.user.c_str(), "service",
                               location.service.c_str(), "target", target.c_str(), nullptr);
    GErrorPtr owned(error);
    ASSERT_FALSE(owned) << owned->message;
  }

  // Every item under these attributes, unlocked or not.
  unsigned count() const {
    GError* error = nullptr;
    GList* items =
        secret_password_search_sync(&schema, SECRET_SEARCH_ALL, nullptr, &error, "user", location.user.c_str(),
                                    "service", location.service.c_str(), "target", target.c_str(), nullptr);
    GErrorPtr owned(error);
    EXPECT_FALSE(owned) << owned->message;
    const unsigned n = g_list_length(items);
    g_list_free_full(items, g_object_unref);
    return n;
  }

  CredentialLocation location;
  std::string target;
  SecretSchema schema{};
};

class RefreshTokenStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    // The store deletes and replaces items: never against a real keyring.
    if (!std::getenv("VD_KEYRING_SANDBOX")) GTEST_FAIL() << "run through tests/auth/with_keyring.sh";
    // A run of the whole binary shares one daemon: start from no item.
    raw_.clear();
  }

  RefreshTokenStore store_{test_location()};
  RawItem raw_{test_location()};
};

TEST_F(RefreshTokenStoreTest, RoundTripsAnyUnicodeText) {
  const std::string cases[] = {
      "",
      "rt.AbC-123_xyz~",
      "h\xC3\xA9llo \xE2\x9C\x93",          // BMP characters
      kGrin + " \xF0\x9D\x84\x9E" + kGrin,  // surrogate pairs
      std::string("nul\0inside", 10),       // a zero unit is not an end
  };
  for (const auto& token : cases) {
    SCOPED_TRACE(testing::PrintToString(token));
    ASSERT_TRUE(store_.set(token, kUncancelled).ok());
    const auto got = store_.get(kUncancelled);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, token);
  }
}

TEST_F(RefreshTokenStoreTest, SecretIsUtf16LittleEndianWithoutTerminator) {
  ASSERT_TRUE(store_.set("hi" + kGrin, kUncancelled).ok());
  EXPECT_EQ(raw_.read(), std::string("h\0i\0\x3D\xD8\x00\xDE", 8));
}

TEST_F(RefreshTokenStoreTest, TheProgramsItemIsFoundByItsFixedNames) {
  const RawItem program_item({"com.tessaloom.marketplace-app.Credential", "tessaloom-app", "refresh_token"});
  program_item.write(std::string("o\0k\0", 4));
  const auto got = RefreshTokenStore().get(kUncancelled);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, "ok");
  ASSERT_TRUE(RefreshTokenStore().remove(kUncancelled).ok());
  EXPECT_EQ(program_item.count(), 0u);
}

TEST_F(RefreshTokenStoreTest, StoringAgainReplacesTheOneItem) {
  ASSERT_TRUE(store_.set("first", kUncancelled).ok());
  ASSERT_TRUE(store_.set("second", kUncancelled).ok());
  EXPECT_EQ(raw_.count(), 1u);
  const auto got = store_.get(kUncancelled);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, "second");
}

TEST_F(RefreshTokenStoreTest, NothingStoredReadsAsNotFoundAndDeletesAsSuccess) {
  auto got = store_.get(kUncancelled);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), kNotFound);
  EXPECT_TRUE(store_.remove(kUncancelled).ok());

  ASSERT_TRUE(store_.set("token", kUncancelled).ok());
  ASSERT_TRUE(store_.remove(kUncancelled).ok());
  EXPECT_EQ(raw_.count(), 0u);
  got = store_.get(kUncancelled);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), kNotFound);
  EXPECT_TRUE(store_.remove(kUncancelled).ok());
}

TEST_F(RefreshTokenStoreTest, BlobThatIsNotUtf16ReadsAsAnEncodingError) {
  const std::string blobs[] = {
      std::string("A", 1),                 // odd length
      std::string("A\0B", 3),              // odd length after whole units
      std::string("\x3D\xD8", 2),          // high surrogate at the end
      std::string("\x3D\xD8\x41\x00", 4),  // high surrogate, then no low one
      std::string("\x00\xDE\x41\x00", 4),  // low surrogate on its own
  };
  for (const auto& blob : blobs) {
    SCOPED_TRACE(testing::PrintToString(blob));
    raw_.write(blob);
    const auto got = store_.get(kUncancelled);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), kBadEncoding);
  }
}

// An operation cancelled before it starts does not reach the keyring.
TEST_F(RefreshTokenStoreTest, NothingIsWrittenOnceCancelled) {
  ASSERT_TRUE(store_.set("kept", kUncancelled).ok());
  const KeyringCancel cancelled;
  cancelled.cancel();
  const std::string no_answer = "Platform secure storage failure: the keyring did not answer in time";
  EXPECT_EQ(store_.set("replaced", cancelled).error(), no_answer);
  EXPECT_EQ(store_.remove(cancelled).error(), no_answer);
  EXPECT_EQ(store_.get(cancelled).error(), no_answer);
  EXPECT_EQ(store_.get(kUncancelled).value(), "kept");
}

TEST_F(RefreshTokenStoreTest, LimitIs2560BytesOfUtf16CheckedBeforeWriting) {
  std::string pairs;
  for (int i = 0; i < 640; ++i) pairs += kGrin;
  struct Case {
    std::string token;
    bool fits;
  };
  const Case cases[] = {
      {std::string(1280, 'a'), true},  {pairs, true},                            // 1280 code units from 640 characters
      {std::string(1281, 'a'), false}, {std::string(1279, 'a') + kGrin, false},  // 1280 characters, 1281 units
      {std::string(3000, 'a'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token.size());
    ASSERT_TRUE(store_.set("previous", kUncancelled).ok());
    const auto put = store_.set(c.token, kUncancelled);
    const auto got = store_.get(kUncancelled);
    ASSERT_TRUE(got.ok()) << got.error();
    if (c.fits) {
      EXPECT_TRUE(put.ok()) << put.error();
      EXPECT_EQ(*got, c.token);
    } else {
      ASSERT_FALSE(put.ok());
      EXPECT_EQ(put.error(), kTooLong);
      EXPECT_EQ(*got, "previous");
    }
  }
}

// Every operation on a store that cannot be reached says so, also after the
// start-up's early connection has failed quietly. Exits 0 when all three do;
// prints their texts for the failure message.
[[noreturn]] void use_unreachable_store(const std::string& bus_address) {
  setenv("DBUS_SESSION_BUS_ADDRESS", bus_address.c_str(), 1);
  open_secret_storage();
  const RefreshTokenStore store(test_location());
  const auto got = store.get(kUncancelled);
  const auto put = store.set("token", kUncancelled);
  const auto gone = store.remove(kUncancelled);
  const std::string errors[] = {got.ok() ? "ok" : got.error(), put.ok() ? "ok" : put.error(),
                                gone.ok() ? "ok" : gone.error()};
  bool all = true;
  for (const auto& e : errors) {
    std::fprintf(stderr, "%s\n", e.c_str());
    all = all && e.rfind(kNoAccess, 0) == 0 && e.size() > kNoAccess.size();
  }
  std::exit(all ? 0 : 1);
}

// A session bus of its own on which nothing provides the Secret Service and
// nothing can be started on demand.
[[noreturn]] void use_store_on_a_bus_without_the_service() {
  char dir_template[] = "/tmp/vd-bare-bus-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  const std::string config = dir + "/bus.conf";
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir="
                        << dir
                        << "</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                           "</busconfig>\n";
  FILE* out = popen(("dbus-daemon --fork --print-address=1 --print-pid=1 --config-file=" + config).c_str(), "r");
  std::string address;
  long pid = 0;
  char line[1024];
  while (out && std::fgets(line, sizeof line, out)) {
    std::string text(line);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.find(':') != std::string::npos)
      address = text;
    else if (!text.empty())
      pid = std::atol(text.c_str());
  }
  if (out) pclose(out);
  if (address.empty() || pid <= 0) {
    std::fprintf(stderr, "dbus-daemon did not start\n");
    std::exit(2);
  }
  // The daemon outlives this process unless it is stopped on the way out.
  static const long daemon_pid = pid;
  static const std::string bus_dir = dir;
  std::atexit([] {
    kill(static_cast<pid_t>(daemon_pid), SIGTERM);
    // It removes its socket as it leaves; the folder goes after it.
    for (int i = 0; i < 200 && kill(static_cast<pid_t>(daemon_pid), 0) == 0; ++i) usleep(10000);
    std::error_code ignored;
    std::filesystem::remove_all(bus_dir, ignored);
  });
  use_unreachable_store(address);
}

// The start-up connects before anything is read (twice here: a later call
// finds the connection made); the store must work as before after it. Exits
// 0 when a write, a read and a delete all work.
[[noreturn]] void use_store_after_opening_it() {
  open_secret_storage();
  open_secret_storage();
  const RefreshTokenStore store(test_location());
  const auto put = store.set("after-open", kUncancelled);
  const auto got = store.get(kUncancelled);
  const auto gone = store.remove(kUncancelled);
  const auto after = store.get(kUncancelled);
  std::fprintf(stderr, "%s | %s | %s | %s\n", put.ok() ? "ok" : put.error().c_str(),
               got.ok() ? got->c_str() : got.error().c_str(), gone.ok() ? "ok" : gone.error().c_str(),
               after.ok() ? after->c_str() : after.error().c_str());
  std::exit(put.ok() && got.ok() && *got == "after-open" && gone.ok() && !after.ok() && after.error() == kNotFound
                ? 0
                : 1);
}

// Not in the fixture: its clean-up would connect first.
TEST(RefreshTokenStoreOpened, StoreWorksOnTheConnectionOpenedAtStartUp) {
  if (!std::getenv("VD_KEYRING_SANDBOX")) GTEST_FAIL() << "run through tests/auth/with_keyring.sh";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(use_store_after_opening_it(), testing::ExitedWithCode(0), "");
}

// A locked keyring whose unlock prompt nobody answers: a read or a write,
// once cancelled, ends with the failure text instead of waiting for the prompt
// (or for libsecret, which does not always end a call whose prompt it
// dismissed). One operation per test: gnome-keyring 42 does not survive the
// dismissal of a prompt it has shown. (Deleting needs no unlocking.)
class RefreshTokenStoreLocked : public testing::TestWithParam<std::string> {};

TEST_P(RefreshTokenStoreLocked, EndsWithTheFailureTextOnceCancelled) {
  if (!std::getenv("VD_KEYRING_SANDBOX")) GTEST_FAIL() << "run through tests/auth/with_keyring.sh";
  const RefreshTokenStore store(test_location());
  ASSERT_TRUE(store.set("stored-before-locking", kUncancelled).ok());
  test::LockedKeyring locked;
  const KeyringCancel cancel;
  std::thread canceller([cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cancel.cancel();
  });
  std::string outcome;
  if (GetParam() == "set") {
    const auto r = store.set("new", cancel);
    outcome = r ? "stored" : r.error();
  } else {
    const auto r = store.get(cancel);
    outcome = r ? "read " + *r : r.error();
  }
  canceller.join();
  EXPECT_EQ(outcome, "Platform secure storage failure: the keyring did not answer in time");
  EXPECT_EQ(locked.prompts_shown(), 1u);  // it did wait on the unlock prompt
}

INSTANTIATE_TEST_SUITE_P(Operations, RefreshTokenStoreLocked, testing::Values("set", "get"),
                         [](const auto& info) { return info.param; });

// GDBus keeps its bus connection for the life of the process, so these run
// in a fresh process each.
TEST(RefreshTokenStoreUnreachable, NoSessionBusOrNoSecretServiceMeansNoAccess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(use_unreachable_store("unix:path=/nonexistent/vd-no-bus"), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(use_store_on_a_bus_without_the_service(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vd::auth
