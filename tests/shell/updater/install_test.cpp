#include "shell/updater/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "signing_fixture.hpp"

namespace vd::updater {
namespace {

using namespace vd::updater::testing;

const std::string kOld = "#!/bin/sh\necho old\n";
const std::string kNew = "#!/bin/sh\necho new\n";

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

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
  std::string sig = base64(sign(keys_, package(), Mode::Prehashed, "0.9.0"));
  auto r = install_package(package(), sig, base64(keys_.pub_text()), target());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(target()), kNew);
  EXPECT_EQ(mode_of(target()), 0755u);
  EXPECT_EQ(names_in(app_dir()), std::set<std::string>{"design-app"});  // no temporary left
}

TEST_F(InstallTest, SymlinkedTargetReplacesTheRealFile) {
  fs::path link = work_.path() / "launcher";
  fs::create_symlink(target(), link);
  std::string sig = sign(keys_, package(), Mode::Prehashed, "0.9.0");
  auto r = install_package(package(), sig, keys_.pub_text(), link);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(target()), kNew);
}

TEST_F(InstallTest, RefusedPackagesLeaveTheOldExecutableUntouched) {
  const std::string good_sig = sign(keys_, package(), Mode::Prehashed, "0.9.0");
  struct Case {
    const char* name;
    std::function<void()> prepare;  // may change the package after signing
    std::string sig;
    std::string pubkey;
    const char* error;
  } cases[] = {
      {"package changed after signing", [&] { write_file(package(), kNew + "rm -rf ~\n"); }, good_sig, keys_.pub_text(),
       "bad signature"},
      {"signed by another key", [] {}, sign(other_, package(), Mode::Prehashed, "0.9.0"), keys_.pub_text(),
       "not with the trusted key"},
      {"garbage signature", [] {}, "not a signature", keys_.pub_text(), "malformed"},
      {"garbage public key", [] {}, good_sig, "nope", "public key"},
      {"package missing", [&] { fs::remove(package()); }, good_sig, keys_.pub_text(), "cannot open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(package(), kNew);
    c.prepare();
    auto r = install_package(package(), c.sig, c.pubkey, target());
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    EXPECT_EQ(read_file(target()), kOld);
    EXPECT_EQ(mode_of(target()), 0700u);
    EXPECT_EQ(names_in(app_dir()), std::set<std::string>{"design-app"});
  }
}

TEST_F(InstallTest, MissingTargetIsAnError) {
  std::string sig = sign(keys_, package(), Mode::Prehashed, "0.9.0");
  auto r = install_package(package(), sig, keys_.pub_text(), app_dir() / "absent");
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(fs::exists(app_dir() / "absent"));
}

}  // namespace
}  // namespace vd::updater
