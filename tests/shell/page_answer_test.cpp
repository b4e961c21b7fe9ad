// A page's answer owns its references: a task dropped without running (the
// main loop gone, say) lets the script context go, and one that runs lets it
// go once delivered.
#include "shell/page_answer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vd::shell {
namespace {

// A script context whose end is observed.
struct WatchedContext {
  JSCContext* js = jsc_context_new();
  bool gone = false;
  WatchedContext() {
    g_object_weak_ref(
        G_OBJECT(js), [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }, &gone);
  }
};

TEST(PageAnswer, TheReferenceGoesWithATaskThatNeverRuns) {
  WatchedContext context;
  std::vector<std::function<void()>> queued;
  {
    DeliverText deliver =
        page_answer([&](std::function<void()> task) { queued.push_back(std::move(task)); }, nullptr, context.js);
    g_object_unref(context.js);  // the answer's own reference is all that is left
    deliver("\"answer\"", {});
  }
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_FALSE(context.gone);
  queued.clear();  // dropped without running
  EXPECT_TRUE(context.gone);
}

TEST(PageAnswer, TheReferenceGoesOnceTheAnswerIsDeliveredOrNeverWritten) {
  {
    WatchedContext context;
    std::vector<std::function<void()>> queued;
    DeliverText deliver =
        page_answer([&](std::function<void()> task) { queued.push_back(std::move(task)); }, nullptr, context.js);
    g_object_unref(context.js);
    deliver("\"answer\"", {});
    ASSERT_EQ(queued.size(), 1u);
    queued.front()();
    EXPECT_TRUE(context.gone);
  }
  {
    // The text was never written: the answer itself is dropped.
    WatchedContext context;
    DeliverText deliver = page_answer([](std::function<void()>) {}, nullptr, context.js);
    g_object_unref(context.js);
    EXPECT_FALSE(context.gone);
    deliver = nullptr;
    EXPECT_TRUE(context.gone);
  }
}

}  // namespace
}  // namespace vd::shell
