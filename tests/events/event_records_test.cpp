/*
 * Checks the JSON text that event records serialise to, and that the emit helpers pass it to a
 * shell under the right event name and in order. The serialisation test works on records alone.
 * The emit tests use a fake shell whose emit_to queues a closure; a worker thread runs the
 * closures in turn and appends those meant for the "main" window to a shared list. A test
 * therefore has to call flush() after its last emit and before it reads that list.
 */
#include "events/emit.hpp"
#include "events/names.hpp"
#include "events/records.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace vd::events;

// Record needs a conversion to ordered_json, which keeps keys in insertion order where plain
// nlohmann::json would sort them. The expected strings can therefore pin the key order as well as
// the values.
template <typename Record>
std::string text(const Record& record) {
  return nlohmann::ordered_json(record).dump();
}

TEST(EventRecords, SerialiseWithKeysInOrderAndNullsPresent) {
  // completed, category, revit_version and error are left alone, so the first case also pins their
  // defaults: false for the flag and null for the other three.
  FileParsedEvent bare;
  bare.job_id = "job-1";
  bare.file_id = "file-7";
  bare.current_count = 3;
  bare.total_count = 10;
  bare.success = true;

  FileParsedEvent failed = bare;
  failed.category = "Doors";
  failed.revit_version = "2024";
  // The largest 64-bit value has to come out digit for digit as 18446744073709551615; a detour
  // through double or a signed integer would change it.
  failed.current_count = std::numeric_limits<std::uint64_t>::max();
  failed.total_count = std::numeric_limits<std::uint64_t>::max();
  failed.completed = true;
  failed.success = false;
  failed.error = "file is not a Revit family";

  // Two rules are easy to miss in this table. An instance id given in upper case is expected in
  // lower case, and the two status enums are spelled differently: "in-progress" for command
  // progress but "InProgress" for exports.
  const std::pair<std::string, std::string> cases[] = {
      {text(bare), R"({"job_id":"job-1","file_id":"file-7","category":null,"revit_version":null,"current_count":3,)"
                   R"("total_count":10,"completed":false,"success":true,"error":null})"},
      {text(failed), R"({"job_id":"job-1","file_id":"file-7","category":"Doors","revit_version":"2024",)"
                     R"("current_count":18446744073709551615,"total_count":18446744073709551615,"completed":true,)"
                     R"("success":false,"error":"file is not a Revit family"})"},
      {text(RevitActiveDocumentChangedEvent{"8F0C3A2E-1B4D-4C6E-9A7B-0D1E2F3A4B5C", std::nullopt}),
       R"({"instance_id":"8f0c3a2e-1b4d-4c6e-9a7b-0d1e2f3a4b5c","active_document":null})"},
      {text(RevitActiveDocumentChangedEvent{"8f0c3a2e-1b4d-4c6e-9a7b-0d1e2f3a4b5c", "Tower \"B\".rvt"}),
       R"({"instance_id":"8f0c3a2e-1b4d-4c6e-9a7b-0d1e2f3a4b5c","active_document":"Tower \"B\".rvt"})"},
      {text(CommandProgressEvent{"c1", ProgressStatus::in_progress, "revit.loading_family"}),
       R"({"id":"c1","status":"in-progress","message_template":"revit.loading_family"})"},
      {text(CommandProgressEvent{"c1", ProgressStatus::success, "revit.family_loaded"}),
       R"({"id":"c1","status":"success","message_template":"revit.family_loaded"})"},
      {text(CommandProgressEvent{"c1", ProgressStatus::error, "revit.error"}),
       R"({"id":"c1","status":"error","message_template":"revit.error"})"},
      {text(ExportRevitProjectEvent{"e1", ExportRevitProjectStatus::in_progress, std::nullopt, std::nullopt}),
       R"({"id":"e1","status":"InProgress","import_id":null,"error_message":null})"},
      {text(ExportRevitProjectEvent{"e1", ExportRevitProjectStatus::success, "imp-9", std::nullopt}),
       R"({"id":"e1","status":"Success","import_id":"imp-9","error_message":null})"},
      {text(ExportRevitProjectEvent{"e1", ExportRevitProjectStatus::error, std::nullopt, "export failed"}),
       R"({"id":"e1","status":"Error","import_id":null,"error_message":"export failed"})"},
  };
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

// Delivers like the GTK shell does: emit() queues onto a FIFO that one
// "main" thread drains.
class QueueingShell : public vd::ShellApi {
 public:
  QueueingShell() : main_([this] { drain(); }) {}
  // Stops the worker after it has run what is still queued, because drain() returns only on an
  // empty queue. The flag is set under the mutex so that the worker cannot miss the wake-up
  // between testing its condition and going to sleep.
  ~QueueingShell() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    main_.join();
  }

  // Callable from several threads at once; the order in which callers get the mutex is the order
  // in which their functions run.
  void post_main(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
    }
    wake_.notify_all();
  }
  void emit_to(const std::string& label, const std::string& event, nlohmann::ordered_json payload) override {
    // The label and event name are captured by copy, since the caller's strings may be gone by the
    // time the worker runs this.
    post_main([this, label, event, payload = std::move(payload)] {
      if (label == "main") delivered.emplace_back(event, payload);
    });
  }
  void build_window(const vd::WindowSpec&) override {}
  bool window_exists(const std::string&) override { return true; }
  void close_window(const std::string&) override {}
  std::optional<bool> window_visible(const std::string&) override { return true; }
  void show_window(const std::string&) override {}
  void unminimize_and_focus(const std::string&) override {}
  void open_with_system(const std::string&, std::function<void(std::string)>) override {}

  // Waits until everything posted so far has run.
  void flush() {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // Capturing locals by reference works because flush() does not return before this has run.
    // Notifying while m is held keeps cv alive until the call is over: the waiter cannot leave
    // until the lock is released.
    post_main([&] {
      std::lock_guard lock(m);
      done = true;
      cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
  }

  std::vector<std::pair<std::string, nlohmann::ordered_json>> delivered;  // main thread, read after flush()

 private:
  // Body of the worker thread: sleeps until there is work or a stop request, then takes one
  // function per round from the front.
  void drain() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs outside the lock, so other threads can keep posting meanwhile and fn itself may call
      // post_main() without deadlocking on the mutex.
      fn();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  // Has to stay the last member: members are initialised in declaration order, and the thread uses
  // the mutex, condition variable, queue and flag as soon as it starts.
  std::thread main_;
};

TEST(EventEmit, HelpersSendTheRecordUnderItsNameToTheShell) {
  QueueingShell shell;
  emit_command_progress(shell, {"c1", ProgressStatus::in_progress, "revit.loading_family"});
  emit_export_revit_project(shell, {"e1", ExportRevitProjectStatus::success, "imp-9", std::nullopt});
  emit_file_parsed(shell, FileParsedEvent{"j", "f", std::nullopt, "2025", 1, 2, false, true, std::nullopt});
  emit_revit_active_document_changed(shell, {"A0000000-0000-4000-8000-000000000001", std::nullopt});
  // Takes a bare id instead of a record; the payload is a plain JSON string, again in lower case.
  emit_revit_disconnected(shell, "A0000000-0000-4000-8000-000000000001");
  emit_event(shell, kRevitDocumentState, nlohmann::json::array());
  shell.flush();

  // Fatal on a mismatch, because the loop below indexes delivered by position.
  ASSERT_EQ(shell.delivered.size(), 6u);
  // Compared as text: the key order must survive the trip to the shell.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"command-progress", R"({"id":"c1","status":"in-progress","message_template":"revit.loading_family"})"},
      {"export-revit-project", R"({"id":"e1","status":"Success","import_id":"imp-9","error_message":null})"},
      {"file-parsed", R"({"job_id":"j","file_id":"f","category":null,"revit_version":"2025","current_count":1,)"
                      R"("total_count":2,"completed":false,"success":true,"error":null})"},
      {"revit-active-document-changed",
       R"({"instance_id":"a0000000-0000-4000-8000-000000000001","active_document":null})"},
      {"revit-disconnected", R"("a0000000-0000-4000-8000-000000000001")"},
      {"revit-document-state", "[]"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(shell.delivered[i].first, expected[i].first);
    EXPECT_EQ(shell.delivered[i].second.dump(), expected[i].second) << expected[i].first;
  }
}

TEST(EventEmit, EventsOfOneTaskArriveInEmissionOrder) {
  constexpr int kPerTask = 2000;
  QueueingShell shell;
  // Two tasks emit interleaved kinds of events at once; each task's own
  // sequence must come out in order.
  auto task = [&](const std::string& prefix) {
    for (int i = 0; i < kPerTask; ++i) {
      const std::string id = prefix + std::to_string(i);
      if (i % 3 == 0) {
        emit_export_revit_project(shell, {id, ExportRevitProjectStatus::in_progress, std::nullopt, std::nullopt});
      } else {
        emit_command_progress(shell, {id, ProgressStatus::in_progress, "step"});
      }
    }
  };
  std::thread a(task, "a"), b(task, "b");
  // Both tasks must have finished posting before flush(), whose marker only covers what was queued
  // ahead of it.
  a.join();
  b.join();
  shell.flush();

  ASSERT_EQ(shell.delivered.size(), 2u * kPerTask);
  int next_a = 0, next_b = 0;
  for (const auto& [name, payload] : shell.delivered) {
    const std::string id = payload.at("id");
    // A reference, so the increment below advances the counter of the task that sent this event.
    // For id "b4", next_b must be 4, and 4 % 3 is 1, so the name must be "command-progress". How
    // the two tasks interleave is not checked.
    int& next = id[0] == 'a' ? next_a : next_b;
    ASSERT_EQ(id.substr(1), std::to_string(next)) << "task " << id[0] << " out of order";
    EXPECT_EQ(name, next % 3 == 0 ? "export-revit-project" : "command-progress");
    ++next;
  }
  EXPECT_EQ(next_a, kPerTask);
  EXPECT_EQ(next_b, kPerTask);
}

}  // namespace
