#include "shell/page_answer.hpp"

#include <memory>
#include <utility>

#include "utils/glib_ptr.hpp"

namespace vd::shell {

namespace {

constexpr const char* kDropped = "host error: the answer was lost before it reached the page";

// The two references of one answer, let go together.
class Answer {
 public:
  Answer(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(reply ? webkit_script_message_reply_ref(reply) : nullptr), js_(take_ref(js)) {}
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;

  // WebKit's objects are the main loop's: an answer that goes on another
  // thread while the loop runs hands its references to the loop to be let
  // go there. (The loop holds its context for as long as it runs.)
  ~Answer() {
    if (!reply_ && !js_) return;
    GMainContext* main = g_main_context_default();
    if (g_main_context_acquire(main)) {
      release(reply_, js_.release());
      g_main_context_release(main);
      return;
    }
    auto* parts = new std::pair<WebKitScriptMessageReply*, JSCContext*>(reply_, js_.release());
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
          auto* p = static_cast<std::pair<WebKitScriptMessageReply*, JSCContext*>*>(data);
          release(p->first, p->second);
          p->first = nullptr;
          p->second = nullptr;
          return G_SOURCE_REMOVE;
        },
        parts, [](gpointer data) { delete static_cast<std::pair<WebKitScriptMessageReply*, JSCContext*>*>(data); });
  }

  // Main thread: the page's promise resolves with the text.
  void deliver(std::string built) {
    if (reply_ && js_) {
      // From bytes rather than from a C string: about three times faster on
      // large texts (bench/replies), and this copy is the main thread's.
      auto* text = new std::string(std::move(built));
      GBytesPtr bytes(g_bytes_new_with_free_func(
          text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text));
      GObjectPtr<JSCValue> v(jsc_value_new_string_from_bytes(js_.get(), bytes.get()));
      bytes.reset();  // WebKit has its own copy now
      webkit_script_message_reply_return_value(reply_, v.get());
    }
    if (reply_) webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
    js_.reset();
  }

 private:
  // An answer never given rejects the page's promise.
  static void release(WebKitScriptMessageReply* reply, JSCContext* js) {
    if (reply) {
      webkit_script_message_reply_return_error_message(reply, kDropped);
      webkit_script_message_reply_unref(reply);
    }
    if (js) g_object_unref(js);
  }

  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> js_;
};

// A reply's finished text and its share of the reply budget, on its way
// to the main thread.
struct BuiltReply {
  std::string text;
  ReplyBudget::Hold hold;
};

}  // namespace

DeliverText page_answer(PostMain post_main, WebKitScriptMessageReply* reply, JSCContext* js) {
  auto answer = std::make_shared<Answer>(reply, js);
  return [post_main = std::move(post_main), answer](std::string text, ReplyBudget::Hold hold) {
    auto built = std::make_shared<BuiltReply>(BuiltReply{std::move(text), std::move(hold)});
    post_main([answer, built] {
      answer->deliver(std::move(built->text));
      built->hold = {};  // handed to WebKit: off the budget
    });
  };
}

}  // namespace vd::shell
