// The downloads-folder scope of file reads, on real files and links.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "shell/plugins/fs.hpp"

namespace {

namespace fs = std::filesystem;

TEST(PathIsInside, OnlyPathsThatResolveIntoTheFolder) {
  char tmpl[] = "/tmp/vd-scope-XXXXXX";
  fs::path root = mkdtemp(tmpl);
  fs::path downloads = root / "Downloads";
  fs::create_directories(downloads / "sub");
  fs::create_directories(root / "Downloads2");
  std::ofstream(downloads / "a.rfa") << "x";
  std::ofstream(root / "secret.txt") << "s";
  fs::create_symlink(root / "secret.txt", downloads / "link-out");
  fs::create_symlink(downloads / "a.rfa", root / "link-in");

  struct Case {
    fs::path path;
    bool inside;
  };
  const Case cases[] = {
      {downloads / "a.rfa", true},
      {downloads / "sub" / ".." / "a.rfa", true},
      {downloads / "not-yet-there.rfa", true},
      {downloads / ".." / "secret.txt", false},
      {downloads / "link-out", false},     // a link that leads out
      {root / "link-in", true},            // a link that leads in
      {root / "Downloads2" / "x", false},  // a sibling with the same prefix
      {root / "secret.txt", false},
      {"/etc/passwd", false},
      {"relative/a.rfa", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vd::shell::path_is_inside(c.path.string(), downloads.string()), c.inside) << c.path;
  // A folder given with a trailing separator means the same folder.
  EXPECT_TRUE(vd::shell::path_is_inside((downloads / "a.rfa").string(), downloads.string() + "/"));
  fs::remove_all(root);
}

}  // namespace
