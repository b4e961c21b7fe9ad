/*
 * Admits messages a page posts, routes them, and carries replies back within a shared byte budget.
 * A message must parse, carry the token and come from the app origin before its command name picks
 * a plugin or the command handler; each refusal is answered through the reply callback. Replies
 * are charged before they are queued, turned into text on a worker and delivered together with
 * their hold. A long text can then wait in the slice store, hold included, until the page has
 * fetched it in order. The budget and the slice store each guard their state with their own mutex.
 */
#include "shell/bridge.hpp"

#include <openssl/rand.h>

#include <stdexcept>

#include <boost/asio/post.hpp>

#include <algorithm>
#include <mutex>
#include <utility>

#include "utils/strict_json.hpp"

namespace vd::shell {

using nlohmann::json;

bool is_app_origin_uri(std::string_view uri) {
  if (uri.substr(0, kAppOrigin.size()) != kAppOrigin) return false;
  if (uri.size() == kAppOrigin.size()) return true;
  char next = uri[kAppOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

void Bridge::handle_message(const std::string& window_label, std::string_view page_uri, std::string_view message,
                            ReplyFn reply) {
  // Bounded nesting: the arguments are copied and destroyed recursively
  // later, on the main thread among others.
  auto parsed = parse_json(message);
  if (!parsed) {
    reply(Reply::failure("malformed host message: " + parsed.error()));
    return;
  }
  json& m = parsed.value();
  if (!m.is_object() || !m.contains("cmd") || !m["cmd"].is_string()) {
    reply(Reply::failure("malformed host message"));
    return;
  }
  // Only the bridge script knows the token; frames never get the script.
  const json* token = m.contains("token") ? &m["token"] : nullptr;
  // An empty token_ refuses every message, so a bridge built without a token admits nothing
  // instead of matching an empty string.
  if (token_.empty() || !token || !token->is_string() || token->get_ref<const std::string&>() != token_) {
    reply(Reply::failure("message refused: not from the page's host bridge"));
    return;
  }
  // Both the page's own claim and the webview's address must be the app
  // origin: a page from anywhere else never reaches a command.
  std::string origin = m.contains("origin") && m["origin"].is_string() ? m["origin"].get<std::string>() : "";
  if (origin != kAppOrigin || !is_app_origin_uri(page_uri)) {
    reply(Reply::failure("message refused: not from the app origin"));
    return;
  }
  std::string cmd = m["cmd"].get<std::string>();
  json args = m.contains("args") ? m["args"] : json::object();

  if (cmd.rfind("plugin:", 0) == 0) {
    // The access check runs before the plugin sees anything, and the permission it finds is passed
    // on, so the plugin can apply the scope without a second lookup.
    auto permission = access_.check(cmd, window_label);
    if (!permission) {
      reply(Reply::failure(cmd + " not allowed on window \"" + window_label + "\""));
      return;
    }
    plugins_.handle(window_label, cmd, args, *permission, std::move(reply));
    return;
  }

  // The handler takes the reply only when it knows the command.
  ReplyFn shared = std::move(reply);
  // An empty handler short-circuits to false and is answered as not found. The reply is passed
  // without std::move because the next line still needs it when the command is unknown.
  bool handled = commands_ && commands_(cmd, std::move(args), window_label, shared);
  if (!handled) shared(Reply::failure("command " + cmd + " not found"));
}

namespace {

// `n` random bytes as hex.
std::string random_hex(std::size_t n, const char* what) {
  std::string bytes(n, '\0');
  // RAND_bytes returns 1 only on success. Throwing here keeps a string of zero bytes from being
  // used as a token or id.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error(std::string("no random bytes for ") + what);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High nibble first, so byte 0xAF becomes "af" and n bytes give 2n characters.
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace

std::string new_bridge_token() { return random_hex(32, "the bridge token"); }

// ---- Replies ----

struct ReplyBudget::State {
  explicit State(Limits l) : limits(l) {}

  // Admits `grow` more bytes for a reply that will then be `reply_bytes`.
  Result<void> admit(std::size_t reply_bytes, std::size_t grow) {
    std::lock_guard lock(mutex);
    // Small replies may push `used` past the total: what is left is then
    // nothing, not a wrapped-around huge number.
    const std::size_t left = limits.total - std::min(used, limits.total);
    // With the default limits and 30 MiB used, a new 3 MiB reply is refused because 2 MiB are
    // left, while a 60 KiB one passes. The small exemption looks at the whole reply, not the
    // growth: a hold going from 60 to 70 KiB is judged as a large reply.
    if (reply_bytes > limits.small && (reply_bytes > limits.per_reply || grow > left))
      return err("the reply is too large for the page: " + std::to_string(reply_bytes) + " bytes");
    used += grow;
    return {};
  }
  void give_back(std::size_t bytes) {
    std::lock_guard lock(mutex);
    used -= bytes;
  }

  const Limits limits;
  mutable std::mutex mutex;
  std::size_t used = 0;  // may pass `total` by small replies only
};

ReplyBudget::ReplyBudget() : ReplyBudget(Limits{}) {}

// Holds share ownership of the state, so they can still give their bytes back after the budget
// object is gone.
ReplyBudget::ReplyBudget(Limits limits) : state_(std::make_shared<State>(limits)) {}

Result<ReplyBudget::Hold> ReplyBudget::take(std::size_t bytes) {
  if (auto admitted = state_->admit(bytes, bytes); !admitted) return err(admitted.error());
  return Hold(state_, bytes);
}

std::size_t ReplyBudget::in_flight() const {
  std::lock_guard lock(state_->mutex);
  return state_->used;
}

// The source is left with no state and zero bytes, so its destructor gives nothing back and the
// bytes are counted once.
ReplyBudget::Hold::Hold(Hold&& other) noexcept
    : state_(std::move(other.state_)), bytes_(std::exchange(other.bytes_, 0)) {}

ReplyBudget::Hold& ReplyBudget::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    // The bytes held so far go back first; otherwise overwriting them would leave them counted for
    // good.
    if (state_) state_->give_back(bytes_);
    state_ = std::move(other.state_);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

ReplyBudget::Hold::~Hold() {
  if (state_) state_->give_back(bytes_);
}

Result<void> ReplyBudget::Hold::resize(std::size_t bytes) {
  if (!state_) return err("the reply holds no budget");
  if (bytes <= bytes_) {
    state_->give_back(bytes_ - bytes);
  } else if (auto admitted = state_->admit(bytes, bytes - bytes_); !admitted) {
    // A refused growth changes neither the total nor bytes_, so the hold still matches what was
    // charged.
    return admitted;
  }
  bytes_ = bytes;
  return {};
}

namespace {

// {"ok":false,"value":} around the value's text.
constexpr std::size_t kEnvelopeBytes = 20;

// The fewest bytes the value's text can take: escaping only adds to it.
// Cheap next to writing the text, so it runs on the caller's thread.
std::size_t text_bytes_at_least(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case json::value_t::string:
      return value.get_ref<const std::string&>().size() + 2;
    case json::value_t::array: {
      // Two brackets plus the commas between items: ["ab",true] counts 2 + 1 + 4 + 4 = 11.
      std::size_t n = 2 + (value.empty() ? 0 : value.size() - 1);
      for (const auto& item : value) n += text_bytes_at_least(item);
      return n;
    }
    case json::value_t::object: {
      std::size_t n = 2 + (value.empty() ? 0 : value.size() - 1);
      // The 3 covers the key's quotes and the colon, so {"a":null} counts 2 + 1 + 3 + 4 = 10.
      for (const auto& [key, item] : value.items()) n += key.size() + 3 + text_bytes_at_least(item);
      return n;
    }
    case json::value_t::boolean:
      return value.get<bool>() ? 4 : 5;
    case json::value_t::null:
    case json::value_t::discarded:
      return 4;
    default:
      return 1;
  }
}

}  // namespace

std::string reply_text(Reply reply) {
  nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
  envelope["ok"] = reply.ok;
  envelope["value"] = std::move(reply.value);
  // Compact output with ASCII escapes. The replace handler matters because the default one throws
  // on invalid UTF-8, which here would happen inside a worker's task.
  return envelope.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

void write_reply(const boost::asio::any_io_executor& workers, ReplyBudget budget, Reply reply, DeliverReply deliver) {
  auto hold = budget.take(kEnvelopeBytes + text_bytes_at_least(reply.value));
  if (!hold) {
    reply = Reply::failure(hold.error());
    hold = budget.take(kEnvelopeBytes + text_bytes_at_least(reply.value));  // small: always admitted
  }
  // The hold can only be moved, so the task is move-only too, and it is mutable so that its
  // captures can be moved out when it runs.
  boost::asio::post(workers,
                    [reply = std::move(reply), hold = std::move(*hold), deliver = std::move(deliver)]() mutable {
                      std::string text = reply_text(std::move(reply));
                      // Escapes can make the text longer than was charged.
                      if (auto grown = hold.resize(text.size()); !grown) {
                        // For example, a reply charged at 10 MiB whose escaped text reaches 12 MiB
                        // passes the default per-reply limit. The page gets the error instead, and
                        // the hold is then resized to that short text.
                        text = reply_text(Reply::failure(grown.error()));
                        (void)hold.resize(text.size());
                      }
                      deliver(std::move(text), std::move(hold));
                    });
}

// ---- Long replies in slices ----

std::string SlicedReplies::keep(const std::string& label, std::string text, ReplyBudget::Hold hold,
                                Clock::time_point now) {
  // The page cannot guess another reply's id; ids are never reused.
  std::string id = random_hex(16, "a reply's id");
  // Rounds up: 1,200,000 bytes in slices of 524,288 make 3. The text must be longer than one
  // slice, as too_long() tests, because the entry stored below already expects a request for slice
  // 1.
  const std::size_t count = (text.size() + slice_bytes_ - 1) / slice_bytes_;
  std::string first = R"({"slices":")" + id + R"(","count":)" + std::to_string(count) + "}";
  // Slice 0 is copied before the text is moved into the map.
  first.append(text, 0, slice_bytes_);
  std::lock_guard lock(mutex_);
  kept_.insert_or_assign(id, Kept{label, std::move(text), std::move(hold), 1, now});
  return first;
}

std::string SlicedReplies::answer(const std::string& label, std::string_view message, std::string_view token,
                                  Clock::time_point now) {
  auto parsed = parse_json(message);
  if (!parsed || !parsed->is_object()) return "!malformed host message";
  const json& m = *parsed;
  auto text_at = [&](const char* key) -> const std::string* {
    auto it = m.find(key);
    return it != m.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  const std::string* given = text_at("token");
  if (token.empty() || !given || *given != token) return "!message refused: not from the page's host bridge";
  const std::string* id = text_at("slice");
  auto index = m.find("index");
  // Negative and fractional indexes are refused here, so the conversion to size_t below only sees
  // unsigned integers.
  if (!id || index == m.end() || !index->is_number_unsigned()) return "!malformed host message";

  std::lock_guard lock(mutex_);
  auto it = kept_.find(*id);
  // Another window's id gets the same answer as an unknown one, and that window's reply stays
  // untouched.
  if (it == kept_.end() || it->second.label != label) return "!the reply is gone: its slices were not asked for in time";
  Kept& reply = it->second;
  // Asking again for a slice already given counts as out of order too: the whole reply is dropped
  // and its budget freed.
  if (index->get<std::size_t>() != reply.next) {
    kept_.erase(it);
    return "!the reply's slices were asked for out of order";
  }
  const std::size_t at = reply.next * slice_bytes_;
  // The last slice may be short: for 1,200,000 bytes, slice 2 starts at 1,048,576 and has 151,424
  // bytes.
  const std::size_t length = std::min(slice_bytes_, reply.text.size() - at);
  std::string out;
  out.reserve(1 + length);
  out += '+';
  out.append(reply.text, at, length);
  if (at + length == reply.text.size()) {
    kept_.erase(it);  // the last one: the text and its hold go
  } else {
    ++reply.next;
    reply.touched = now;
  }
  return out;
}

void SlicedReplies::drop_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  // Erasing an entry destroys its hold, which locks the budget's mutex while mutex_ is held; keep
  // that lock order.
  std::erase_if(kept_, [&](const auto& entry) { return entry.second.label == label; });
}

void SlicedReplies::drop_idle(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Idle time counts from the last slice given, or from keep() if none was asked for yet.
  std::erase_if(kept_, [&](const auto& entry) { return now - entry.second.touched >= kSlicedReplyIdle; });
}

std::size_t SlicedReplies::kept() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

}  // namespace vd::shell
