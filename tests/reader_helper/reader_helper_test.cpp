// The reader helper from the program's side: the real helper program reads
// files under its limits, in a process that holds nothing of the program's,
// and is started again after a file it could not finish; stand-in helpers
// show what the program does when a helper hangs, dies mid-file or answers
// beyond the cap; the pools keep a bounded line.
#include "reader_helper/helper_pool.hpp"
#include "reader_helper/helper_process.hpp"
#include "reader_helper/requests.hpp"

#include "readers/pdf/pdf_fixtures.hpp"
#include "support/temp_dir.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <thread>

namespace vd::reader_helper {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace std::chrono_literals;

const fs::path kHelper = VD_READER_HELPER_FILE;
const std::string kEngine = VD_PDF_ENGINE_FILE;
const std::string kOomPdf = VD_OOM_PDF;

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// A line of /proc/<pid>/limits, from its name on.
std::string limit_line(pid_t pid, const std::string& name) {
  std::istringstream lines(slurp("/proc/" + std::to_string(pid) + "/limits"));
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(name)) return line;
  return "";
}

bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// Polls `done` every 10 ms for up to 20 s.
bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// A child of ours that has ended and waits to be reaped.
bool ended(pid_t pid) {
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

// A stand-in helper: a shell script.
fs::path script(const test::TempDir& dir, const std::string& name, const std::string& body) {
  const fs::path file = dir.path() / name;
  test::write_bytes(file, "#!/bin/sh\n" + body + "\n");
  ::chmod(file.c_str(), 0755);
  return file;
}

class RealHelper : public ::testing::Test {
 protected:
  void SetUp() override { test::pdf::write_cairo_pdf(sheet_, {{595, 842, test::pdf::black_box(0, 0, 100, 100)}}); }

  test::TempDir dir_;
  fs::path sheet_ = dir_.path() / "Sheet.pdf";
};

TEST_F(RealHelper, ReadsFilesInOneHelperThatHoldsNothingOfTheProgramAndKeepsItsLimits) {
  HelperProcess helper({kHelper, kHelperLimits});
  auto first = helper.call({std::string(kPdfPreview), sheet_.string(), kEngine});
  ASSERT_TRUE(first) << first.error();
  auto reply = decode_reply(*first);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->values.size(), 2u);
  EXPECT_EQ(reply->values[0], "ok");
  EXPECT_TRUE(reply->values[1].starts_with("\x89PNG"));
  const pid_t pid = helper.pid();
  ASSERT_TRUE(alive(pid));

  // The same helper takes the next file; a reader's failure is its answer.
  auto second = helper.call({std::string(kProjectFile), (dir_.path() / "none.rvt").string()});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(decode_reply(*second)->values,
            (Fields{"error", "Failed to open RVT file: No such file or directory (os error 2)"}));
  EXPECT_EQ(helper.pid(), pid);

  // Its limits, environment and descriptors.
  const std::string proc = "/proc/" + std::to_string(pid);
  EXPECT_NE(limit_line(pid, "Max address space").find(std::to_string(kHelperLimits.memory_bytes)), std::string::npos)
      << limit_line(pid, "Max address space");
  std::istringstream cpu(limit_line(pid, "Max cpu time").substr(26));
  std::uint64_t soft = 0;
  cpu >> soft;
  EXPECT_GE(soft, 60u) << limit_line(pid, "Max cpu time");  // the next file's allowance on what was used
  EXPECT_LE(soft, 62u) << limit_line(pid, "Max cpu time");
  EXPECT_NE(limit_line(pid, "Max core file size").find(" 0 "), std::string::npos);
  const std::string environment = slurp(proc + "/environ");
  EXPECT_EQ(environment, std::string("LC_ALL=C\0MALLOC_ARENA_MAX=2\0", 28));
  std::map<int, std::string> fds;
  for (const auto& entry : fs::directory_iterator(proc + "/fd"))
    fds[std::stoi(entry.path().filename().string())] = fs::read_symlink(entry.path()).string();
  ASSERT_EQ(fds.size(), 4u);
  for (int fd : {0, 1, 2}) EXPECT_EQ(fds[fd], "/dev/null");
  EXPECT_TRUE(fds[3].starts_with("socket:")) << fds[3];
}

TEST_F(RealHelper, APdfThatRunsAwayCostsTheHelperAloneAndANewOneReadsTheNextFile) {
  // A smaller address space than the program's, so that the engine reaches
  // it sooner.
  HelperLimits limits;
  limits.memory_bytes = std::uint64_t{384} << 20;
  HelperProcess helper({kHelper, limits});
  auto runaway = helper.call({std::string(kPdfPreview), kOomPdf, kEngine});
  ASSERT_TRUE(runaway) << runaway.error();
  EXPECT_EQ(decode_reply(*runaway)->values, (Fields{"error", "The file reader ran out of memory on the file"}));
  // The helper ended after such a reply and was reaped: the next file gets a new one.
  EXPECT_EQ(helper.pid(), -1);

  auto next = helper.call({std::string(kPdfPreview), sheet_.string(), kEngine});
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(decode_reply(*next)->values.at(0), "ok");
  EXPECT_GT(helper.pid(), 0);
}

// What the program makes of a helper that does not do its part: the file
// fails with the text, the helper is gone, and the next call starts another.
TEST(StandInHelper, AHelperThatHangsDiesOrOverflowsFailsItsFileAndIsReplaced) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      // Never answers: killed at the (shortened) wall-clock limit.
      {"hangs", "exec sleep 600", "The file took longer than 0.2 s to read"},
      // Killed mid-file, the way the kernel ends one over its limits.
      {"killed", "head -c 4 <&3 >/dev/null; kill -KILL $$", "The file reader stopped on the file (signal 9)"},
      {"exits", "head -c 4 <&3 >/dev/null; exit 3", "The file reader stopped on the file (exit status 3)"},
      // Announces a reply of 4 GiB: refused before anything is read.
      {"overflows", "head -c 4 <&3 >/dev/null; printf '\\377\\377\\377\\377' >&3; exec sleep 600",
       "The file reader's reply is malformed"},
      // Strings that do not add up to the frame.
      {"lies",
       "head -c 4 <&3 >/dev/null; printf '\\010\\000\\000\\000\\002\\000\\000\\000\\377\\000\\000\\000' >&3; "
       "exec sleep 600",
       "The file reader's reply is malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HelperLimits limits;
    limits.wall = 200ms;
    HelperProcess helper({script(dir, c.name, c.body), limits});
    for (int round = 0; round < 2; ++round) {
      auto reply = helper.call({std::string(kPdfPreview), "/nowhere.pdf", kEngine});
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error(), c.error);
      EXPECT_EQ(helper.pid(), -1);
    }
  }
  HelperProcess missing({dir.path() / "no-such-helper", kHelperLimits});
  auto reply = missing.call({"pdf-preview", "/nowhere.pdf", kEngine});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Failed to start the file reader: No such file or directory");
}

TEST(StandInHelper, AHelperKilledWhileIdleIsReplacedWithoutFailingTheNextFile) {
  HelperProcess helper({kHelper, kHelperLimits});
  test::TempDir dir;
  const std::string none = (dir.path() / "none.rte").string();
  ASSERT_TRUE(helper.call({std::string(kTemplateFile), none}));
  const pid_t first = helper.pid();
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(wait_until([&] { return ended(first); }));
  auto reply = helper.call({std::string(kTemplateFile), none});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_NE(helper.pid(), first);
}

TEST(StandInHelper, ClosingEndsTheFileInHandAndStartsNoOtherHelper) {
  test::TempDir dir;
  HelperLimits limits;
  limits.wall = 600s;  // only closing ends this call
  HelperProcess helper({script(dir, "hangs", "exec sleep 600"), limits});
  auto call = std::async(std::launch::async, [&] { return helper.call({std::string(kPdfPreview), "/a.pdf", ""}); });
  ASSERT_TRUE(wait_until([&] { return helper.pid() > 0; }));
  helper.close();
  ASSERT_EQ(call.wait_for(20s), std::future_status::ready);
  // The file in hand is not blamed for the kill.
  EXPECT_EQ(call.get().error(), "The program is closing");
  auto after = helper.call({std::string(kPdfPreview), "/b.pdf", ""});
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "The program is closing");
  EXPECT_EQ(helper.pid(), -1);
}

// The pool's line: a second file waits for the helper, a third finds the
// line full at once; each waiting file gets the helper in turn.
TEST(HelperPools, OneKindKeepsABoundedLineAndServesItInTurn) {
  test::TempDir dir;
  HelperOptions options;
  options.executable = script(dir, "hangs", "exec sleep 600");
  options.limits.wall = 600s;  // only the test ends these calls
  options.helpers_per_kind = 1;
  options.max_waiting = 1;
  asio::thread_pool runtime(2), blocking(2);
  HelperPool pool(runtime.get_executor(), options);

  auto start = [&](std::string name) {
    auto promise = std::make_shared<std::promise<Result<Fields>>>();
    auto future = promise->get_future();
    auto task = [](HelperPool& p, asio::thread_pool::executor_type b, std::string n,
                   std::shared_ptr<std::promise<Result<Fields>>> out) -> asio::awaitable<void> {
      Fields request{std::string(kPdfPreview), std::move(n), std::string()};
      auto calling = p.call(b, std::move(request));
      out->set_value(co_await std::move(calling));
    };
    asio::co_spawn(runtime, task(pool, blocking.get_executor(), std::move(name), promise), asio::detached);
    return future;
  };
  auto first = start("a.pdf");
  ASSERT_TRUE(wait_until([&] { return pool.running().size() == 1; }));
  auto second = start("b.pdf");
  ASSERT_TRUE(wait_until([&] { return pool.waiting() == 1; }));
  auto third = start("c.pdf");
  ASSERT_EQ(third.wait_for(20s), std::future_status::ready);
  auto refused = third.get();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kHelpersBusy);
  EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);

  // Killing the helper mid-file ends the first file; the second gets a new helper.
  const pid_t killed = pool.running().at(0);
  ::kill(killed, SIGKILL);
  ASSERT_EQ(first.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(first.get().error(), "The file reader stopped on the file (signal 9)");
  ASSERT_TRUE(wait_until([&] { return pool.running().size() == 1 && pool.running()[0] != killed; }));
  ::kill(pool.running().at(0), SIGKILL);
  ASSERT_EQ(second.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(second.get().error(), "The file reader stopped on the file (signal 9)");
  runtime.join();
  blocking.join();
}

}  // namespace
}  // namespace vd::reader_helper
