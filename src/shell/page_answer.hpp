#pragma once
// How a page's call is answered: the finished text goes to the main thread
// as a task, and there becomes the value of the page's promise.
//
//   auto deliver = page_answer(post_main, reply, js);   // takes its own references
//   deliver(text, std::move(hold));                     // any thread, once
//
// The references to the message's reply and to its script context belong to
// the answer itself, not to a task that is expected to run: whenever the
// answer goes without having been delivered (a task dropped because the
// main loop is gone, a worker pool stopped before it wrote the text), the
// page's promise is rejected and both references go with it.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/bridge.hpp"

namespace vd::shell {

using PostMain = std::function<void(std::function<void()>)>;
using DeliverText = std::function<void(std::string text, ReplyBudget::Hold hold)>;

// `reply` may be null (nothing to answer, the context alone is held).
DeliverText page_answer(PostMain post_main, WebKitScriptMessageReply* reply, JSCContext* js);

}  // namespace vd::shell
