#pragma once
// What the program needs of the desktop shell, and what the shell needs of
// the program: the shell's interface (ShellApi), how a window is described
// (WindowSpec), how a page's call is answered (Reply) and the handler through
// which the shell hands the program's own commands over (CommandHandler).
// The GTK shell implements ShellApi; tests use a recording implementation.
// Nothing here knows the program's windows or commands by name.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vd {

// How a window is built; sizes are logical pixels.
struct WindowSpec {
  std::string label;
  std::string page;  // path on the app origin
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;  // 0: no minimum
  bool resizable = false;
  bool visible = true;
  // The process ends when the last such window is gone; until the first one
  // exists nothing may end it (not even closing a window that lacks this).
  bool keeps_process_alive = false;
  // Drawn through the GPU compositor. Without a usable GPU (software GL:
  // virtual machines, remote desktops) that path costs more than a whole
  // core for as long as a small animation runs, so pages that need no
  // WebGL are drawn in software instead.
  bool gpu_compositing = true;
};

// Settles the page's promise: resolved with the JSON value, or rejected with
// the value (as a rule an error text). Objects keep their key order: where a
// record's order is part of what the page reads, it reaches the page as built.
struct Reply {
  bool ok = true;
  nlohmann::ordered_json value;
  static Reply success(nlohmann::ordered_json v = nullptr) { return {true, std::move(v)}; }
  static Reply failure(std::string text) { return {false, std::move(text)}; }
};
// Called exactly once per call, from any thread.
using ReplyFn = std::function<void(Reply)>;

// The program's own commands (names without the "plugin:" prefix). Returns
// false when the name is not one of them (the shell then answers "not
// found"); otherwise `reply` is called exactly once, later or at once. Called
// on the main thread; must not block.
using CommandHandler =
    std::function<bool(std::string_view command, nlohmann::json args, std::string window_label, ReplyFn reply)>;

class ShellApi {
 public:
  virtual ~ShellApi() = default;

  // Runs fn on the main thread after everything queued before it (FIFO), so
  // effects of one task arrive in order. Callable from any thread.
  virtual void post_main(std::function<void()> fn) = 0;

  // Main thread only.
  virtual void build_window(const WindowSpec& spec) = 0;
  virtual bool window_exists(const std::string& label) = 0;
  virtual void close_window(const std::string& label) = 0;
  // nullopt when the window does not exist.
  virtual std::optional<bool> window_visible(const std::string& label) = 0;
  virtual void show_window(const std::string& label) = 0;
  // Restores a minimised window and focuses it; a hidden window stays hidden.
  virtual void unminimize_and_focus(const std::string& label) = 0;

  // Any thread. Hands the text to the system's default handler, never to a
  // command interpreter. `done` (optional) gets "" when the handler was
  // started, else the system's reason; it runs on the main thread.
  virtual void open_with_system(const std::string& uri_or_path, std::function<void(std::string error)> done = {}) = 0;
  // Any thread. Delivers an event to the window `label` (if it exists and
  // listens); the payload keeps its key order.
  virtual void emit_to(const std::string& label, const std::string& event, nlohmann::ordered_json payload) = 0;
};

}  // namespace vd
