#pragma once
// Checks each message a page posts to the host and routes it to the
// program's commands or to a shell plugin. No GTK here, so it is tested
// without a webview.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <nlohmann/json.hpp>

#include "shell/permissions.hpp"
#include "shell/shell_api.hpp"
#include "utils/result.hpp"

namespace vd::shell {

class PluginHost {
 public:
  virtual ~PluginHost() = default;
  // Main thread. `command` is "plugin:ns|cmd", already admitted for the
  // window; `permission` carries its scope.
  virtual void handle(const std::string& window_label, const std::string& command, const nlohmann::json& args,
                      const Permission& permission, ReplyFn reply) = 0;
};

inline constexpr std::string_view kAppOrigin = "app://localhost";

// True for an address on the program's own origin.
bool is_app_origin_uri(std::string_view uri);

class Bridge {
 public:
  // `token` is the secret the bridge script puts into every message; a
  // message without it did not come from the script (a frame, or any other
  // code that reached the message handler) and is refused.
  Bridge(CommandHandler commands, PluginHost& plugins, AccessList access, std::string token)
      : commands_(std::move(commands)), plugins_(plugins), access_(std::move(access)), token_(std::move(token)) {}

  // `page_uri` is the address the webview shows now; `message` the JSON text
  // {"cmd", "args", "origin", "token"} the page posted.
  void handle_message(const std::string& window_label, std::string_view page_uri, std::string_view message,
                      ReplyFn reply);

 private:
  CommandHandler commands_;
  PluginHost& plugins_;
  AccessList access_;
  std::string token_;
};

// A fresh random token for the bridge script: 32 bytes as hex.
std::string new_bridge_token();

// ---- Replies on their way to the page ----
//
// WebKit copies a reply several times on its way into the page: into a
// JavaScript string on the main thread, into its serialised form for the
// web process, there into the page's string and through the page's parse.
// Large replies stall the window while the main thread copies them, and
// several at once have made WebKit's allocator abort. So each reply's JSON
// text is built on a worker thread (the main thread only wraps the finished
// text), no single reply may exceed kMaxReplyTextBytes, and the text built
// but not yet handed to WebKit is bounded for the whole program. A reply
// beyond either bound is answered with "the reply is too large for the
// page: N bytes" instead of being queued. Figures: bench/replies.
inline constexpr std::size_t kMaxReplyTextBytes = 11u << 20;
inline constexpr std::size_t kReplyBudgetBytes = 32u << 20;
// Replies this small are never refused (they are still counted): a busy
// budget must not cut the page off from its small calls.
inline constexpr std::size_t kSmallReplyBytes = 64u << 10;

// Bytes of reply text in flight, shared by every window. Copies share one
// budget; thread-safe.
class ReplyBudget {
 public:
  struct Limits {
    std::size_t total = kReplyBudgetBytes;
    std::size_t per_reply = kMaxReplyTextBytes;
    std::size_t small = kSmallReplyBytes;
  };
  struct State;

  // Bytes taken from the budget, given back when the hold is destroyed.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

    std::size_t bytes() const { return bytes_; }
    // To `bytes`: shrinking always works, growing under the same rules as
    // ReplyBudget::take for a reply of that size.
    Result<void> resize(std::size_t bytes);

   private:
    friend class ReplyBudget;
    Hold(std::shared_ptr<State> state, std::size_t bytes) : state_(std::move(state)), bytes_(bytes) {}
    std::shared_ptr<State> state_;
    std::size_t bytes_ = 0;
  };

  ReplyBudget();
  explicit ReplyBudget(Limits limits);

  // Fails for a reply of `bytes` over the per-reply limit, or more than the
  // budget has left, unless it is small.
  Result<Hold> take(std::size_t bytes);
  std::size_t in_flight() const;

 private:
  std::shared_ptr<State> state_;
};

// The page's text of a reply: {"ok":true|false,"value":...}. Invalid UTF-8
// is replaced and everything beyond ASCII escaped, so the text is safe
// inside a script literal.
std::string reply_text(Reply reply);

// Builds the text of `reply` on `workers` and hands it to `deliver` (on a
// worker) with the hold on its bytes; the caller drops the hold once the
// text is with the page. The budget is charged before the reply is queued,
// so a refused reply's value is freed at once. Any thread; returns at once.
using DeliverReply = std::function<void(std::string text, ReplyBudget::Hold hold)>;
void write_reply(const boost::asio::any_io_executor& workers, ReplyBudget budget, Reply reply, DeliverReply deliver);

// ---- Long replies in slices ----
//
// Handing a text to WebKit holds the main thread in proportion to its length
// (bench/replies: a whole 11 MB reply took 40 - 450 ms), so a reply text
// longer than kReplySliceBytes is not handed over whole. It is kept here, and
// the page's call is answered with its head, {"slices":"<id>","count":N},
// followed by the first slice; the bridge script then asks for slices
// 1 .. N-1 in turn with the message {"slice":"<id>","index":i,"token":...},
// each answered on its own main-loop task with "+" and the slice (or "!" and
// an error), and joins them before it parses the text. Reply texts are ASCII (reply_text escapes the rest), so a
// slice may end anywhere. A reply stays until its last slice is asked for,
// its window goes, or its page stops asking for kSlicedReplyIdle; its budget
// hold stays with it.
// 512 KiB: the main thread's longest turn was 16 - 44 ms on a shared machine
// (load 3 - 6), where 1 MiB slices gave 29 - 40 ms side by side and reached
// 80 - 93 ms at load 8 - 12, and a whole 8 MiB body's reply 450 ms; each
// further slice is one more round trip in the page's wait (bench/replies).
inline constexpr std::size_t kReplySliceBytes = 512u << 10;
inline constexpr std::chrono::seconds kSlicedReplyIdle{30};

// Replies kept for their slices, for every window. Thread-safe.
class SlicedReplies {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SlicedReplies(std::size_t slice_bytes = kReplySliceBytes) : slice_bytes_(slice_bytes) {}

  // True when `text` is to go in slices.
  bool too_long(std::size_t text_bytes) const { return text_bytes > slice_bytes_; }
  // Keeps `text` for window `label`; returns the head and the first slice,
  // to answer the call with.
  std::string keep(const std::string& label, std::string text, ReplyBudget::Hold hold, Clock::time_point now);
  // The answer to the page's message asking for a slice (one that starts
  // with {"slice":"), from window `label`: "+" and the slice, or "!" and why
  // there is none. Only the next slice of a reply kept for that window is
  // given, and only to a message carrying the bridge's `token`.
  std::string answer(const std::string& label, std::string_view message, std::string_view token,
                     Clock::time_point now);
  // Lets go the replies of window `label`, or those not asked for since
  // `now` - kSlicedReplyIdle.
  void drop_window(const std::string& label);
  void drop_idle(Clock::time_point now);
  std::size_t kept() const;

  // How a message asking for a slice starts.
  static constexpr std::string_view kRequestStart = R"({"slice":")";

 private:
  struct Kept {
    std::string label;
    std::string text;
    ReplyBudget::Hold hold;
    std::size_t next = 0;  // the slice asked for next
    Clock::time_point touched;
  };
  const std::size_t slice_bytes_;
  mutable std::mutex mutex_;
  std::map<std::string, Kept, std::less<>> kept_;  // by id
};

}  // namespace vd::shell
