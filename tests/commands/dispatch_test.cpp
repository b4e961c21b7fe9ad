// The command table and dispatcher, driven without a webview.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

#include "commands/command_table.hpp"
#include "commands/invoke_handler.hpp"
#include "config/app_config.hpp"
#include "config/windows.hpp"
#include "support/recording_shell.hpp"
#include "support/program_app.hpp"

namespace {

using nlohmann::json;
using vd::Reply;

// Bundles a fresh recording shell with an app built on it, so a test can call commands by name and
// then read what reached the shell. shell is declared before app because app's initializer uses
// it, and members are destroyed in reverse, so the shell outlives the app.
struct Harness {
  vd::test::RecordingShell shell;
  vd::AppHandle app = vd::test::program_app(shell, vd::app_config());

  // nullopt when the dispatcher did not handle the name.
  std::optional<Reply> call(std::string_view cmd, json args = json::object(), std::string window = "main") {
    // std::promise is move-only; holding it by shared_ptr keeps the reply callback copyable and
    // keeps the promise alive for as long as any copy of the callback exists.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    bool handled = vd::commands::invoke_handler(app, cmd, std::move(args), std::move(window),
                                                [promise](Reply r) { promise->set_value(std::move(r)); });
    // Must come before the wait: the local promise still owns the shared state, so get() without a
    // reply would block forever instead of throwing broken_promise.
    if (!handled) return std::nullopt;
    // Blocks with no time limit until the reply callback has run, so a handled command that never
    // replies hangs the test.
    return future.get();
  }
};

// The page's bridge lists the commands it may call; a name missing on
// either side would only show up as a "not found" at run time.
TEST(CommandTable, NamesTheSameCommandsAsTheWebBridge) {
  std::ifstream in(VD_SOURCE_DIR "/web/src/app/host/commands.ts");
  ASSERT_TRUE(in) << "web command list not found";
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  // The negated class also matches line breaks, so a list spread over several lines is captured
  // whole. The capture ends at the first closing bracket.
  const std::regex list(R"(HOST_COMMANDS = \[([^\]]*)\])");
  std::smatch body;
  ASSERT_TRUE(std::regex_search(source, body, list));
  // The iterators below point into this string, so it needs a name that outlives the loop; begin
  // and end taken from temporaries would dangle.
  const std::string names_text = body[1].str();
  // Only single-quoted names of lower-case letters and underscores are collected. A name written
  // any other way drops out of web and makes the comparison fail.
  const std::regex name(R"('([a-z_]+)')");
  std::vector<std::string> web;
  for (std::sregex_iterator it(names_text.begin(), names_text.end(), name), end; it != end; ++it)
    web.push_back((*it)[1].str());
  std::vector<std::string> native;
  for (const auto& spec : vd::commands::command_table()) native.emplace_back(spec.name);
  // Vector equality also covers order and duplicates, so both lists must name the commands in the
  // same sequence.
  EXPECT_EQ(web, native);
}

TEST(Dispatch, NamesMatchExactlyOrAreNotHandled) {
  Harness h;
  using namespace std::string_view_literals;
  // The sv suffix keeps the full length of each literal. The last name is 16 characters with a NUL
  // at index 14; passed as a plain C string it would end there, become the valid get_app_config
  // and be handled.
  for (std::string_view name : {"Get_token"sv, "get_token "sv, " get_token"sv, "GET_TOKEN"sv, ""sv,
                                "plugin:app|version"sv, "get_app_config\0x"sv}) {
    EXPECT_FALSE(h.call(name).has_value()) << '"' << name << '"';
  }
  // Control case: a valid name goes through the same harness, so the refusals above come from the
  // names themselves.
  EXPECT_TRUE(h.call("get_app_config").has_value());
}

// One row of the extraction table: args is JSON text parsed inside the test, and a non-null error
// is the required start of the message, not all of it.
struct ArgCase {
  const char* command;
  const char* args;
  const char* error;  // nullptr: the arguments are accepted
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ArgCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.command << " " << c.args; }

class ArgumentExtraction : public ::testing::TestWithParam<ArgCase> {};

// Calls find_command and extract_args directly, with no app or dispatcher, so a failure here
// points at the table or the extraction rather than at a command body.
TEST_P(ArgumentExtraction, ReportsTheFirstBadKeyInTableOrder) {
  const ArgCase& c = GetParam();
  const auto* spec = vd::commands::find_command(c.command);
  ASSERT_NE(spec, nullptr);
  auto result = vd::commands::extract_args(*spec, json::parse(c.args));
  if (c.error == nullptr) {
    EXPECT_TRUE(result.ok()) << result.error();
  } else {
    ASSERT_FALSE(result.ok());
    // rfind with position 0 can match only at the very start, giving 0 for a prefix and npos
    // otherwise. Any detail after the prefix is free to vary.
    EXPECT_EQ(result.error().rfind(c.error, 0), 0u) << result.error();
  }
}

// Several rows hold two faults to pin the order. With fileName missing and anonymous "yes", the
// missing fileName is reported; with types ["A",2] and instanceId "bad", types is. Unknown keys
// are ignored, and a null types is accepted while a null url is not. version must be a JSON
// integer in the signed 32-bit range, both ends included: 2147483647 passes, 2147483648 fails, and
// 2024.0 fails although it is whole, because it parses as a float. A view id has a wider range, as
// 4294967295 and -1 both pass.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentExtraction,
    ::testing::Values(
        ArgCase{"download_file", "{}", "command download_file missing required key url"},
        ArgCase{"download_file", R"({"url":"u","id":"i","anonymous":"yes"})",
                "command download_file missing required key fileName"},
        ArgCase{"download_file", R"({"url":"u","fileName":"f","id":"i","anonymous":1})",
                "invalid args `anonymous` for command `download_file`"},
        ArgCase{"download_file", R"({"url":null,"fileName":"f","id":"i","anonymous":true})",
                "invalid args `url` for command `download_file`"},
        ArgCase{"download_file", R"({"url":"u","fileName":"f","id":"i","anonymous":false,"extra":[1]})", nullptr},
        ArgCase{"launch_revit", R"({"version":2024})", nullptr},
        ArgCase{"launch_revit", R"({"version":-2147483648})", nullptr},
        ArgCase{"launch_revit", R"({"version":2147483647})", nullptr},
        ArgCase{"launch_revit", R"({"version":2024.5})", "invalid args `version` for command `launch_revit`"},
        ArgCase{"launch_revit", R"({"version":2024.0})", "invalid args `version` for command `launch_revit`"},
        ArgCase{"launch_revit", R"({"version":"2024"})", "invalid args `version` for command `launch_revit`"},
        ArgCase{"launch_revit", R"({"version":2147483648})", "invalid args `version` for command `launch_revit`"},
        ArgCase{"launch_revit", R"({"version":-2147483649})", "invalid args `version` for command `launch_revit`"},
        ArgCase{"load_revit_family",
                R"({"url":"u","fileName":"f","id":"i","instanceId":"not-a-uuid","anonymous":false})",
                "invalid args `instanceId` for command `load_revit_family`"},
        ArgCase{
            "load_revit_family",
            R"({"url":"u","fileName":"f","id":"i","instanceId":"0b8e4a4e-3f9c-4a4f-9d1e-2c7a1b0e5f11","anonymous":false})",
            nullptr},
        ArgCase{
            "load_revit_family",
            R"({"url":"u","fileName":"f","types":null,"id":"i","instanceId":"0b8e4a4e-3f9c-4a4f-9d1e-2c7a1b0e5f11","anonymous":false})",
            nullptr},
        ArgCase{"load_revit_family",
                R"({"url":"u","fileName":"f","types":["A",2],"id":"i","instanceId":"bad","anonymous":false})",
                "invalid args `types` for command `load_revit_family`"},
        ArgCase{"process_job", R"({"id":"i","instanceId":"0b8e4a4e-3f9c-4a4f-9d1e-2c7a1b0e5f11","libraryId":"l"})",
                "command process_job missing required key jobId"},
        ArgCase{
            "export_revit_project",
            R"({"id":"i","instanceId":"0b8e4a4e-3f9c-4a4f-9d1e-2c7a1b0e5f11","view":{"id":4294967295,"name":"3D"},"projectId":"p"})",
            nullptr},
        ArgCase{
            "export_revit_project",
            R"({"id":"i","instanceId":"0b8e4a4e-3f9c-4a4f-9d1e-2c7a1b0e5f11","view":{"id":-1,"name":"3D"},"projectId":"p"})",
            nullptr},
        ArgCase{
            "export_revit_project",
            R"({"id":"i","instanceId":"0b8e4a4e-3f9c-4a4f-9d1e-2c7a1b0e5f11","view":{"id":"7","name":"3D"},"projectId":"p"})",
            "invalid args `view` for command `export_revit_project`"},
        ArgCase{"export_revit_project",
                R"({"id":"i","instanceId":"0b8e4a4e-3f9c-4a4f-9d1e-2c7a1b0e5f11","view":{"id":7},"projectId":"p"})",
                "invalid args `view` for command `export_revit_project`"},
        // A view id no request can carry is the body's own refusal, in
        // the view's place in the order.
        ArgCase{"export_revit_project",
                R"({"id":"i","instanceId":"0b8e4a4e-3f9c-4a4f-9d1e-2c7a1b0e5f11","view":{"id":1.0,"name":"3D"}})",
                "command_progress.revit.failed.websocket_request_failed"},
        ArgCase{"export_revit_project", R"({"id":"i","instanceId":"x","view":{"id":1.5,"name":"3D"},"projectId":"p"})",
                "invalid args `instanceId` for command `export_revit_project`"},
        ArgCase{"set_downloads_directory", R"({"path":["/tmp"]})",
                "invalid args `path` for command `set_downloads_directory`"},
        ArgCase{"set_project_file_path", R"({"projectId":"p"})",
                "command set_project_file_path missing required key filePath"}));

TEST(Dispatch, ArgumentErrorRejectsBeforeTheBodyRuns) {
  Harness h;
  h.shell.windows["main"] = {vd::main_window_spec("Design App"), false};
  auto reply = h.call("open_external_url", json{{"url", 42}});
  // A bad argument still counts as handled: the caller gets a failed reply, whereas an unknown
  // name gives nullopt.
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ok);
  EXPECT_TRUE(reply->value.is_string());
  // The body's visible effect is an entry in opened, so an empty list shows that it never got as
  // far as opening anything.
  EXPECT_TRUE(h.shell.opened.empty());
}

TEST(Dispatch, GetAppConfigResolvesWithTheConfigurationAsJsonText) {
  Harness h;
  // Passes JSON null in place of an object, which a command without arguments has to accept.
  auto reply = h.call("get_app_config", nullptr);
  ASSERT_TRUE(reply && reply->ok);
  // The reply is a string containing JSON, not an object, so the page has to parse it a second
  // time, as this test does below.
  ASSERT_TRUE(reply->value.is_string());
  EXPECT_EQ(reply->value.get<std::string>(), vd::serialize_app_config(vd::app_config(), h.app->revit_install_root()));
  auto inner = json::parse(reply->value.get<std::string>());
  EXPECT_TRUE(inner.at("beta").is_boolean());
}

// The page looks for installed versions under the same root launch_revit
// starts them from, including a root overridden for this run.
TEST(Dispatch, GetAppConfigCarriesTheEffectiveRevitInstallRoot) {
  // Three cases: no override gives the build default, an absolute path replaces it, and a relative
  // path is ignored in favour of the default. The quotes in the second path check that it survives
  // JSON escaping and parsing unchanged.
  struct Case {
    const char* override_root;
    std::string expected;
  };
  const std::string build_default = vd::build_settings().revit_install_root;
  for (const Case& c : {Case{nullptr, build_default}, Case{"/srv/revit \"quoted\"", "/srv/revit \"quoted\""},
                        Case{"relative/revit", build_default}}) {
    if (c.override_root)
      setenv("DESIGN_APP_REVIT_INSTALL_ROOT", c.override_root, 1);
    else
      unsetenv("DESIGN_APP_REVIT_INSTALL_ROOT");
    // Built anew on each pass, after the environment is set, so the override is in place whether
    // it is read at construction or during the call.
    Harness h;
    auto reply = h.call("get_app_config");
    ASSERT_TRUE(reply && reply->ok);
    const json config = json::parse(reply->value.get<std::string>());
    EXPECT_EQ(config.at("revit_install_root"), c.expected) << (c.override_root ? c.override_root : "(none)");
  }
  unsetenv("DESIGN_APP_REVIT_INSTALL_ROOT");
}

TEST(Dispatch, ShowAppClosesTheSplashAndShowsTheCallerOnce) {
  Harness h;
  h.shell.build_window(vd::splash_window_spec("Design App"));
  h.shell.build_window(vd::main_window_spec("Design App"));
  // Building the two windows may leave log entries; clearing them lets the next check see only
  // what show_app does.
  h.shell.log.clear();

  auto first = h.call("show_app");
  ASSERT_TRUE(first && first->ok);
  EXPECT_TRUE(first->value.is_null());
  // The order matters as well as the content: the splash is closed before main is shown.
  EXPECT_EQ(h.shell.log, (std::vector<std::string>{"close splash", "show main"}));

  h.shell.log.clear();
  auto second = h.call("show_app");
  ASSERT_TRUE(second && second->ok);
  EXPECT_TRUE(second->value.is_null());
  // A repeated call succeeds with null again but sends nothing to the shell, so the page may call
  // show_app more than once.
  EXPECT_TRUE(h.shell.log.empty());
}

// Only main is built here, so the command has no splash to close and must treat that as normal,
// not as an error.
TEST(Dispatch, ShowAppStillShowsMainWhenTheSplashWasClosedByHand) {
  Harness h;
  h.shell.build_window(vd::main_window_spec("Design App"));
  auto reply = h.call("show_app");
  ASSERT_TRUE(reply && reply->ok);
  EXPECT_TRUE(h.shell.windows["main"].visible);
}

TEST(Dispatch, OpenExternalUrlHandsOnlyWebAddressesToTheSystem) {
  Harness h;
  for (const char* url :
       {"https://example.com/a?b=c", "http://127.0.0.1:4510/x", "file:///etc/passwd", "javascript:alert(1)",
        "ftp://example.com/", "/usr/bin/xterm", "", "https://", "mailto:a@b.c"}) {
    auto reply = h.call("open_external_url", json{{"url", url}});
    ASSERT_TRUE(reply) << url;
    // Refused addresses also resolve with ok and null, so the reply does not tell the page whether
    // anything was opened. Only the shell's list does.
    EXPECT_TRUE(reply->ok) << url;
    EXPECT_TRUE(reply->value.is_null()) << url;
  }
  EXPECT_EQ(h.shell.opened, (std::vector<std::string>{"https://example.com/a?b=c", "http://127.0.0.1:4510/x"}));
}

TEST(Dispatch, JobCommandsRefuseAJobIdThatIsNotAPlainName) {
  // The job id names a folder beside other jobs' folders and the settings.
  Harness h;
  // Every other argument is valid, so the refusal can come only from the job id. As a folder name
  // ".." would mean the parent, and "a/b" below would mean a nested folder.
  const json process{{"id", "i"}, {"instanceId", "0b8e4a4e-3f9c-4a4f-9d1e-2c7a1b0e5f11"}, {"libraryId", "l"}, {"jobId", ".."}};
  const json cancel{{"id", "i"}, {"instanceId", "0b8e4a4e-3f9c-4a4f-9d1e-2c7a1b0e5f11"}, {"jobId", "a/b"}};
  for (auto [command, args] : {std::pair{"process_job", process}, std::pair{"cancel_process_job", cancel}}) {
    auto reply = h.call(command, args);
    ASSERT_TRUE(reply) << command;
    EXPECT_FALSE(reply->ok) << command;
    EXPECT_EQ(reply->value, "Invalid job id") << command;
  }
}

TEST(Dispatch, ManyCallsRunConcurrentlyAndEachSettlesOnce) {
  Harness h;
  std::vector<std::future<Reply>> futures;
  for (int i = 0; i < 200; ++i) {
    // Each call needs its own promise. A second reply would make set_value throw, and a missing
    // one would leave the get() below waiting.
    auto promise = std::make_shared<std::promise<Reply>>();
    futures.push_back(promise->get_future());
    ASSERT_TRUE(vd::commands::invoke_handler(h.app, "get_app_config", json::object(), "main",
                                             [promise](Reply r) { promise->set_value(std::move(r)); }));
  }
  for (auto& f : futures) EXPECT_TRUE(f.get().ok);
}

TEST(Dispatch, SettingsAndProjectPathCommandsWorkThroughTheTable) {
  // Each test runs in a process of its own, so the data folder can be set
  // before anything reads it.
  char tmpl[] = "/tmp/vd-dispatch-XXXXXX";
  // mkdtemp overwrites the X characters in place, so it needs a writable array, not a string
  // literal.
  std::filesystem::path home = mkdtemp(tmpl);
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  std::filesystem::create_directories(home / "com.tessaloom.marketplace-app");
  Harness h;
  h.app->register_settings({home / "Downloads"});

  // A project with no stored path is a successful null reply, not an error.
  auto none = h.call("get_project_file_path", json{{"projectId", "p-1"}});
  ASSERT_TRUE(none && none->ok);
  EXPECT_TRUE(none->value.is_null());
  ASSERT_TRUE(h.call("set_project_file_path", json{{"projectId", "p-1"}, {"filePath", "/m/a.rvt"}})->ok);
  EXPECT_EQ(h.call("get_project_file_path", json{{"projectId", "p-1"}})->value, "/m/a.rvt");

  // The test never creates this folder, so the setting is accepted and read back for a path that
  // does not exist beforehand.
  auto set = h.call("set_downloads_directory", json{{"path", (home / "elsewhere").string()}});
  ASSERT_TRUE(set && set->ok) << set->value;
  EXPECT_EQ(h.call("get_downloads_directory")->value, (home / "elsewhere").string());
  std::filesystem::remove_all(home);
}

TEST(Runtime, RunsAtLeastEightTasksAtOnceWhateverTheCoreCount) {
  Harness h;
  // Eight tasks that can only finish together: each waits until all have
  // started, so fewer than eight threads would deadlock (bounded wait).
  constexpr int kTasks = 8;
  std::atomic<int> started{0};
  std::promise<void> all_started;
  // A shared_future can be copied, so each task waits on a copy of its own; a plain future allows
  // only one owner.
  auto all = all_started.get_future().share();
  std::vector<std::future<bool>> done;
  for (int i = 0; i < kTasks; ++i) {
    auto p = std::make_shared<std::promise<bool>>();
    done.push_back(p->get_future());
    // started and all_started are captured by reference, so this function must not return while
    // tasks run. p is local to the loop body and is therefore copied, as is all.
    boost::asio::post(h.app->runtime(), [&, p, all] {
      // The atomic increment returns the new value, so exactly one task sees 8 and set_value runs
      // once; a second call would throw.
      if (++started == kTasks) all_started.set_value();
      // With only seven threads the eighth task could not start until one of the waiting seven
      // timed out, and that one would report false.
      p->set_value(all.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
    });
  }
  // Uses EXPECT, not ASSERT, so that after a failure the loop still waits for the remaining tasks,
  // which refer to locals of this function.
  for (auto& d : done) EXPECT_TRUE(d.get());
}

}  // namespace
