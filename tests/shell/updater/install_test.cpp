/*
 * Runs install_package, check_signed_version and remove_stale_update_files against real files in
 * temporary folders. The fixture puts the old executable in a folder of its own and the new
 * package outside it, so a listing of that folder shows any temporary left there. Installation
 * cases sign the package first, may then spoil it, and compare content, mode and listing after the
 * call. The version rule is also tested alone on plain comment text, and the cleanup on names
 * built from one ended and one running process id.
 */
#include "shell/updater/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "signing_fixture.hpp"

namespace vd::updater {
namespace {

using namespace vd::updater::testing;

// Keeps setuid, setgid and sticky along with the permission bits, so an unexpected special bit
// fails a comparison too. A failed stat gives 0, which equals neither 0700 nor 0755, so a file
// that has gone missing fails the check instead of passing it.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = make_keypair(work_.path(), "release");
    other_ = make_keypair(work_.path(), "other");
    fs::create_directory(app_dir());
    write_file(target(), kOld);
    // 0700 differs from the 0755 expected after an install, so the success test proves that the
    // mode was set and the refusal test would notice if it had been touched.
    fs::permissions(target(), fs::perms(0700));
    write_file(package(), kNew);
  }
  fs::path app_dir() const { return work_.path() / "app"; }
  fs::path target() const { return app_dir() / "design-app"; }
  fs::path package() const { return work_.path() / "download.bin"; }

  TempDir work_;
  KeyPair keys_, other_;
};

TEST_F(InstallTest, VerifiedPackageReplacesTheExecutable) {
  std::string sig =
      base64(sign(keys_, package(), Mode::Prehashed, "timestamp:1700000000 file:design-app version 0.9.0"));
  // Signature and key both go in as Base64 of their text here, while the other installation tests
  // pass the plain text, so both forms are covered.
  auto r = install_package(package(), sig, base64(keys_.pub_text()), "0.9.0", target());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(target()), kNew);
  EXPECT_EQ(mode_of(target()), 0755u);
  EXPECT_EQ(names_in(app_dir()), std::set<std::string>{"design-app"});  // no temporary left
}

TEST_F(InstallTest, SymlinkedTargetReplacesTheRealFile) {
  fs::path link = work_.path() / "launcher";
  fs::create_symlink(target(), link);
  std::string sig = sign(keys_, package(), Mode::Prehashed, "version 0.9.0");
  auto r = install_package(package(), sig, keys_.pub_text(), "0.9.0", link);
  ASSERT_TRUE(r.ok()) << r.error();
  // Renaming the new file onto the link's own path would turn the link into a regular file and
  // leave the old executable in place. The two checks together rule that out.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(target()), kNew);
}

TEST_F(InstallTest, RefusedPackagesLeaveTheOldExecutableUntouched) {
  const std::string good_sig = sign(keys_, package(), Mode::Prehashed, "version 0.9.0");
  const std::string old_release_sig = sign(keys_, package(), Mode::Legacy, "timestamp:1600000000 version 0.1.0");
  std::string comment_rewritten = old_release_sig;
  // 34 is the length of the searched text (20 + 1 + 7 + 1 + 5), so the whole comment is swapped
  // while the signature lines stay as they were. The version then reads as the offered one, and
  // only the signature over the comment can give it away.
  comment_rewritten.replace(comment_rewritten.find("timestamp:1600000000 version 0.1.0"), 34, "version 0.9.0");
  struct Case {
    const char* name;
    std::function<void()> prepare;  // may change the package after signing
    std::string sig;
    std::string pubkey;
    const char* error;
  } cases[] = {
      {"package changed after signing", [&] { write_file(package(), kNew + "rm -rf ~\n"); }, good_sig, keys_.pub_text(),
       "bad signature"},
      // The package is not even there: the key is checked before it is read.
      {"signed by another key", [&] { fs::remove(package()); },
       sign(other_, package(), Mode::Prehashed, "version 0.9.0"), keys_.pub_text(), "not with the trusted key"},
      {"garbage signature", [] {}, "not a signature", keys_.pub_text(), "malformed"},
      {"garbage public key", [] {}, good_sig, "nope", "public key"},
      {"package missing", [&] { fs::remove(package()); }, good_sig, keys_.pub_text(), "cannot open"},
      {"an old release offered as new", [] {}, old_release_sig, keys_.pub_text(),
       "update package refused: the package is signed for version 0.1.0, not 0.9.0"},
      {"old release with its comment rewritten to the offered version", [] {}, comment_rewritten, keys_.pub_text(),
       "bad trusted comment signature"},
      {"a signature that names no version", [] {}, sign(keys_, package(), Mode::Prehashed, "file:design-app"),
       keys_.pub_text(), "update package refused: the package signature names no version"},
      // Sparse: refused by its size, before a byte is read.
      {"larger than the cap", [&] { fs::resize_file(package(), kMaxPackageBytes + 1); }, good_sig, keys_.pub_text(),
       "update package refused: the package is larger than 512 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the previous case did to the package, be it removal, growth or added bytes. The
    // signatures were made over these same bytes while the array was being built, so only
    // prepare() can make package and signature disagree.
    write_file(package(), kNew);
    c.prepare();
    auto r = install_package(package(), c.sig, c.pubkey, "0.9.0", target());
    // Fatal, because a package wrongly installed here would replace the old content that the
    // remaining cases expect to find.
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    EXPECT_EQ(read_file(target()), kOld);
    EXPECT_EQ(mode_of(target()), 0700u);
    EXPECT_EQ(names_in(app_dir()), std::set<std::string>{"design-app"});
  }
}

TEST_F(InstallTest, MissingTargetIsAnError) {
  std::string sig = sign(keys_, package(), Mode::Prehashed, "version 0.9.0");
  // Package, signature and version are all good, so the absent target is the one reason left to
  // refuse. An update replaces an executable and must not create one.
  auto r = install_package(package(), sig, keys_.pub_text(), "0.9.0", app_dir() / "absent");
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(fs::exists(app_dir() / "absent"));
}

// The cases treat the comment as words split by spaces or tabs, where the word after an exact,
// lower-case `version` must equal the offered one. "version 1.4.20" contains "1.4.2" and is still
// refused, so a substring search would not do. Naming the version twice is refused even when both
// agree.
TEST(SignedVersion, TheTrustedCommentMustNameExactlyTheOfferedVersion) {
  struct Case {
    const char* comment;
    const char* error;  // nullptr: accepted for "1.4.2"
  } cases[] = {
      {"version 1.4.2", nullptr},
      {"timestamp:1700000000 file:design-app version 1.4.2", nullptr},
      {"timestamp:1700000000\tversion\t1.4.2\thashed", nullptr},
      {"version 1.4.20", "signed for version 1.4.20, not 1.4.2"},
      {"version v1.4.2", "signed for version v1.4.2, not 1.4.2"},
      {"version 1.4.2+build.7", "signed for version 1.4.2+build.7, not 1.4.2"},
      {"version 1.4.2 version 1.4.2", "names more than one version"},
      {"version 0.1.0 version 1.4.2", "names more than one version"},
      {"timestamp:1700000000 file:design-app", "names no version"},
      {"file:design-app version", "names no version"},
      {"version:1.4.2", "names no version"},
      {"Version 1.4.2", "names no version"},
      {"", "names no version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    auto r = check_signed_version(c.comment, "1.4.2");
    if (c.error == nullptr) {
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    }
  }
}

// A pid that certainly ran and certainly has ended.
pid_t dead_pid() {
  pid_t pid = ::fork();
  // _exit skips the exit handlers and stdio buffers inherited from the test process. The parent
  // then reaps the child, since an unreaped one would stay as a zombie whose pid still counts as
  // existing.
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(StaleUpdateFiles, OnlyOurLeftoversOfEndedProcessesAreRemoved) {
  TempDir dir;
  const std::string dead = std::to_string(dead_pid());
  const std::string live = std::to_string(::getpid());
  const fs::path outside = dir.path() / "outside";
  fs::create_directory(outside);
  write_file(outside / "kept", "x");

  const std::set<std::string> stale = {".design-app-update-" + dead, ".design-app-install-" + dead + "-aZ09bY"};
  // Each name misses the removable pattern by one detail: a running pid, a trailing ".bak", a
  // leading zero, a second dash, five characters at the end instead of six, a dot among the six,
  // or no dot in front.
  const std::set<std::string> kept_files = {
      "design-app",
      ".design-app-update-" + live,
      ".design-app-install-" + live + "-Qw3rTy",
      ".design-app-update-" + dead + ".bak",
      ".design-app-update-0" + dead,
      ".design-app-update--" + dead,
      ".design-app-install-" + dead + "-short",
      ".design-app-install-" + dead + "-ab.def",
      "design-app-update-" + dead,
  };
  for (const auto& name : stale) write_file(dir.path() / name, "partial");
  for (const auto& name : kept_files) write_file(dir.path() / name, "keep");
  // Our names, but a folder and a link: neither is ours to remove, and the
  // link is not followed.
  const std::string folder = ".design-app-update-" + std::to_string(std::stoi(dead) + 1000000);
  // A file above already holds the update name with the ended pid, so the folder takes that pid
  // plus 1000000.
  fs::create_directory(dir.path() / folder);
  const std::string link = ".design-app-install-" + dead + "-LiNk00";
  fs::create_directory_symlink(outside, dir.path() / link);

  remove_stale_update_files(dir.path());

  // Comparing the whole listing catches both a stale file left behind and a file removed by
  // mistake.
  std::set<std::string> expected = kept_files;
  expected.insert({"outside", folder, link});
  EXPECT_EQ(names_in(dir.path()), expected);
  EXPECT_EQ(read_file(outside / "kept"), "x");
}

}  // namespace
}  // namespace vd::updater
