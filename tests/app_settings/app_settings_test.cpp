/*
 * Checks how the downloads folder travels between settings.json, the settings struct and the
 * shared state that coroutines read and change. Loading falls back to the defaults when the
 * content is unusable and then rewrites the file, but leaves in place an entry it cannot read.
 * Setting a folder checks the path first, then changes the state, then saves, so a failed check
 * changes nothing while a failed save still leaves the new value in memory. The tests work on real
 * files in temporary folders, and coroutine bodies are driven to their end by a small helper with
 * its own event loop.
 */
#include "app_settings/app_settings.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <optional>

#include "support/deadline.hpp"
#include "support/temp_dir.hpp"

namespace asio = boost::asio;
namespace fs = std::filesystem;
using vd::test::read_bytes;
using vd::test::TempDir;
using vd::test::write_bytes;

namespace {

// Runs a command body to completion. Results have no default value, which
// co_spawn needs for a value completion, so the result is carried out by hand.
template <typename T>
asio::awaitable<void> store_into(asio::awaitable<T>& task, std::optional<T>& out) {
  // An awaitable can be awaited once and only moved, hence the move. Both parameters are
  // references, so the task and the result slot must outlive this coroutine; run keeps them as
  // locals until the loop has finished.
  out.emplace(co_await std::move(task));
}

// The spawned coroutine makes progress only inside io.run(), which returns once no work is left.
// done.get() comes before the result is read because it rethrows an exception from the task, in
// which case the optional would still be empty.
template <typename T>
T run(asio::awaitable<T> task) {
  asio::io_context io;
  std::optional<T> out;
  auto done = asio::co_spawn(io, store_into(task, out), asio::use_future);
  io.run();
  done.get();
  return std::move(*out);
}

// The path goes in as given, so a caller must already have escaped quotes, backslashes and control
// characters for JSON. The result has no final newline.
std::string settings_text(const std::string& escaped_path) {
  return "{\n  \"downloads_directory\": \"" + escaped_path + "\"\n}";
}

// Goes through the real serializer because the default folder can differ from machine to machine.
// The dereference relies on that default being serializable.
std::string default_text() { return *vd::serialize_app_settings(vd::default_app_settings()); }

TEST(AppSettings, WritesTwoSpaceIndentedObjectWithoutTrailingNewline) {
  TempDir dir;
  const auto file = dir.path() / "settings.json";
  ASSERT_TRUE(vd::save_app_settings(file, {"/home/ana/Téléchargements \"x\"\\\t"}));
  EXPECT_EQ(read_bytes(file), settings_text("/home/ana/Téléchargements \\\"x\\\"\\\\\\t"));
  // The second path is shorter than the first, so leftover bytes would show if saving overwrote
  // the old content without replacing all of it.
  ASSERT_TRUE(vd::save_app_settings(file, {"/d"}));
  EXPECT_EQ(read_bytes(file), settings_text("/d"));
}

TEST(AppSettings, DefaultsAreTheDownloadsFolder) {
  auto defaults = vd::default_app_settings();
  EXPECT_FALSE(defaults.downloads_directory.empty());
  // The file path is composed from the folder alone; /data/app does not have to exist.
  EXPECT_EQ(vd::settings_file_path(fs::path("/data/app")), fs::path("/data/app/settings.json"));
}

// What start-up makes of each kind of file already on disk.
TEST(AppSettings, LoadHandlesEachKindOfFile) {
  // One starting file and its two outcomes: the folder that loading returns, and whether the file
  // on disk is replaced by the defaults or kept byte for byte.
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
    std::optional<std::string> loaded;   // nullopt: the defaults
    bool rewritten_with_defaults;
  };
  const std::string compact = R"({"downloads_directory":"/mnt/dl"})";
  // Unknown members do not make a file invalid, and loading does not strip them from disk. They go
  // only when a new folder is set.
  const std::string extra = R"({"theme": "dark", "downloads_directory": "/mnt/dl", "n": [1]})";
  const std::string extra_twice = R"({"theme": "dark", "downloads_directory": "/mnt/dl", "theme": "light"})";
  // Only a repeat of the setting's own key at the top level makes the file ambiguous. The repeat
  // inside "old" belongs to another object, so /mnt/dl is still accepted.
  const std::string nested_twice =
      R"({"old": {"downloads_directory": "/a", "downloads_directory": "/b"}, "downloads_directory": "/mnt/dl"})";
  const Case cases[] = {
      {"no file", std::nullopt, std::nullopt, true},
      {"empty file", "", std::nullopt, true},
      {"empty object", "{}", std::nullopt, true},
      {"invalid json", "{downloads_directory: /x}", std::nullopt, true},
      {"number instead of text", R"({"downloads_directory": 5})", std::nullopt, true},
      {"null instead of text", R"({"downloads_directory": null})", std::nullopt, true},
      {"key twice", R"({"downloads_directory": "/a", "downloads_directory": "/b"})", std::nullopt, true},
      {"array document", R"(["/mnt/dl"])", std::nullopt, true},
      {"trailing bytes", compact + "x", std::nullopt, true},
      {"not utf-8", "{\"downloads_directory\": \"/mnt/\xFF\"}", std::nullopt, true},
      {"key with other case", R"({"Downloads_Directory": "/mnt/dl"})", std::nullopt, true},
      {"valid compact", compact, "/mnt/dl", false},
      {"extra keys are ignored", extra, "/mnt/dl", false},
      {"an ignored key twice", extra_twice, "/mnt/dl", false},
      {"the key twice inside an ignored value", nested_twice, "/mnt/dl", false},
      {"valid pretty", settings_text("/mnt/dl") + "\n", "/mnt/dl", false},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case keeps a file rewritten by one case from becoming the input of
    // the next.
    TempDir dir;
    const auto file = dir.path() / "settings.json";
    // With no content nothing is written, so the load itself has to create the file.
    if (c.content) write_bytes(file, *c.content);

    auto loaded = vd::load_app_settings(dir.path());

    fs::path expected = c.loaded ? fs::path(*c.loaded) : vd::default_app_settings().downloads_directory;
    EXPECT_EQ(loaded.downloads_directory, expected) << c.name;
    // Content is dereferenced only where the file is expected to stay. The "no file" case has
    // none, but it expects the defaults and so never gets that far.
    std::string expected_bytes = c.rewritten_with_defaults ? default_text() : *c.content;
    EXPECT_EQ(read_bytes(file), expected_bytes) << c.name;
  }
}

TEST(AppSettings, ReadReportsReadAndParseFailuresApart) {
  TempDir dir;
  auto missing = vd::read_app_settings(dir.path() / "settings.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to read settings file");

  // An empty object is valid JSON but lacks the setting, and that counts as a parse failure, not a
  // read failure.
  write_bytes(dir.path() / "settings.json", "{}");
  auto invalid = vd::read_app_settings(dir.path() / "settings.json");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), "Failed to parse app settings");
}

// A file that is there but cannot be read may hold a good setting; start-up
// uses the defaults for this run and leaves the file alone.
TEST(AppSettings, UnreadableFileIsNotOverwritten) {
  {
    TempDir dir;
    // A directory under the file's name exists but cannot be read as a file, whatever rights the
    // test runs with, so the case does not depend on permission bits.
    fs::create_directory(dir.path() / "settings.json");
    EXPECT_EQ(vd::load_app_settings(dir.path()).downloads_directory, vd::default_app_settings().downloads_directory);
    EXPECT_TRUE(fs::is_directory(dir.path() / "settings.json"));
  }
  {
    // A FIFO: nothing may wait on it, and it stays what it is.
    TempDir dir;
    const auto fifo = dir.path() / "settings.json";
    vd::test::make_fifo(fifo);
    // Opening a FIFO for reading can block until a writer appears. The deadline turns such a wait
    // into an empty result and a failed assertion instead of a test run that hangs.
    auto loaded = vd::test::within_deadline([&] { return vd::load_app_settings(dir.path()); },
                                            [&] { vd::test::release_fifo(fifo); });
    ASSERT_TRUE(loaded.has_value()) << "loading did not answer";
    EXPECT_EQ(loaded->downloads_directory, vd::default_app_settings().downloads_directory);
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
  {
    // A symlink loop cannot be read, but could be renamed over.
    TempDir dir;
    // The link names itself, so following it never reaches a file. A rename onto this path would
    // replace the link and succeed, which is why the test then checks that the link and its target
    // text are unchanged.
    fs::create_symlink("settings.json", dir.path() / "settings.json");
    EXPECT_EQ(vd::load_app_settings(dir.path()).downloads_directory, vd::default_app_settings().downloads_directory);
    ASSERT_TRUE(fs::is_symlink(dir.path() / "settings.json"));
    EXPECT_EQ(fs::read_symlink(dir.path() / "settings.json"), fs::path("settings.json"));
  }
}

// Loading writes defaults for a missing file, but only when the folder around it exists.
TEST(AppSettings, MissingDataFolderIsNeitherCreatedNorWritten) {
  TempDir dir;
  const auto folder = dir.path() / "not-yet";
  EXPECT_EQ(vd::load_app_settings(folder).downloads_directory, vd::default_app_settings().downloads_directory);
  EXPECT_FALSE(fs::exists(folder));
}

TEST(AppSettings, SetThenRestartGivesTheNewFolderAndDropsExtraKeys) {
  TempDir dir;
  write_bytes(dir.path() / "settings.json", R"({"downloads_directory": "/old", "extra": 1})");
  // The state starts from what was loaded, as it would at start-up. Loading accepted the extra key
  // and left it in the file.
  vd::AppSettingsState state(vd::load_app_settings(dir.path()));
  EXPECT_EQ(*run(vd::get_downloads_directory(state)), "/old");

  const fs::path chosen = dir.path() / "chosen";
  fs::create_directory(chosen);
  auto set = run(vd::set_downloads_directory(state, dir.path(), chosen));
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(*run(vd::get_downloads_directory(state)), chosen.string());
  // Saving writes the whole object from the struct, which holds no unknown members, so "extra" is
  // gone.
  EXPECT_EQ(read_bytes(dir.path() / "settings.json"), settings_text(chosen.string()));

  // A second state built only from the disk stands for a restart and shows that the value did not
  // survive merely in memory.
  vd::AppSettingsState restarted(vd::load_app_settings(dir.path()));
  EXPECT_EQ(*run(vd::get_downloads_directory(restarted)), chosen.string());
}

TEST(AppSettings, SetStoresAFolderThatDoesNotExist) {
  TempDir dir;
  vd::AppSettingsState state(vd::AppSettings{"/old"});
  // Two levels are missing, so neither the folder nor its parent exists. That is not an error for
  // the check, and nothing is created along the way.
  const fs::path absent = dir.path() / "absent" / "deeper";
  auto set = run(vd::set_downloads_directory(state, dir.path(), absent));
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(*run(vd::get_downloads_directory(state)), absent.string());
  EXPECT_EQ(vd::load_app_settings(dir.path()).downloads_directory, absent);
  EXPECT_FALSE(fs::exists(absent));
}

TEST(AppSettings, SetFailsOnACheckErrorWithoutChangingAnything) {
  TempDir dir;
  write_bytes(dir.path() / "a-file", "x");
  ASSERT_TRUE(vd::save_app_settings(dir.path() / "settings.json", {"/old"}));
  vd::AppSettingsState state(vd::AppSettings{"/old"});

  // Both paths fail the check for a reason other than absence. The first treats a regular file as
  // a folder, which gives error 20. The second has a name of 300 bytes, above the usual Linux
  // limit of 255 for one name, which gives error 36.
  const std::pair<fs::path, std::string> cases[] = {
      {dir.path() / "a-file" / "sub", "Not a directory (os error 20)"},
      {dir.path() / std::string(300, 'n'), "File name too long (os error 36)"},
  };
  for (const auto& [path, text] : cases) {
    auto set = run(vd::set_downloads_directory(state, dir.path(), path));
    ASSERT_FALSE(set) << path;
    EXPECT_EQ(set.error(), text);
    // Memory and disk must both still hold /old, which shows that the check runs before either is
    // changed.
    EXPECT_EQ(state.settings.downloads_directory, fs::path("/old"));
    EXPECT_EQ(read_bytes(dir.path() / "settings.json"), settings_text("/old"));
  }
}

// The new folder is in effect for this run even when it cannot be saved, and
// whatever was on disk stays as it was.
TEST(AppSettings, FailedSaveKeepsNewValueInMemoryAndOldFileIntact) {
  {
    TempDir dir;
    // The directory occupies the target name, so the file cannot be put in place and the save
    // fails after the state has already changed.
    fs::create_directory(dir.path() / "settings.json");
    vd::AppSettingsState state(vd::AppSettings{"/old"});
    auto set = run(vd::set_downloads_directory(state, dir.path(), "/new"));
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), "Failed to write settings file");
    EXPECT_EQ(*run(vd::get_downloads_directory(state)), "/new");
    EXPECT_TRUE(fs::is_directory(dir.path() / "settings.json"));
  }
  {
    TempDir dir;
    vd::AppSettingsState state(vd::AppSettings{"/old"});
    // The data folder itself is missing. Saving does not create it, so this fails with the same
    // message as a blocked file name.
    auto set = run(vd::set_downloads_directory(state, dir.path() / "missing", "/new"));
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), "Failed to write settings file");
    EXPECT_EQ(*run(vd::get_downloads_directory(state)), "/new");
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
  }
  {
    // Not a UTF-8 path: cannot be serialised, so the old file stays.
    TempDir dir;
    ASSERT_TRUE(vd::save_app_settings(dir.path() / "settings.json", {"/old"}));
    vd::AppSettingsState state(vd::AppSettings{"/old"});
    // The byte FF never occurs in UTF-8, while a Linux path may contain it. Serializing fails
    // before the file is touched, so the old text survives.
    auto set = run(vd::set_downloads_directory(state, dir.path(), fs::path("/bad\xFF")));
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), "Failed to serialize settings");
    // The field is compared directly because the getter has to turn the path into text, which
    // fails for these bytes, as checked below.
    EXPECT_EQ(state.settings.downloads_directory, fs::path("/bad\xFF"));
    EXPECT_EQ(read_bytes(dir.path() / "settings.json"), settings_text("/old"));
    auto got = run(vd::get_downloads_directory(state));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "path contains invalid UTF-8 characters");
  }
}

}  // namespace
