#pragma once
// What the program's own code needs of the desktop shell. The GTK shell
// implements it; tests use a recording implementation.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vd {

struct WindowSpec;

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
  virtual void unminimize_and_focus(const std::string& label) = 0;

  // Any thread. Hands the text to the system's default handler, never to a
  // command interpreter; the outcome is not reported.
  virtual void open_with_system(const std::string& uri_or_path) = 0;
  // Any thread. Delivers an event to the window "main"; the payload keeps
  // its key order.
  virtual void emit(const std::string& event, nlohmann::ordered_json payload) = 0;
};

}  // namespace vd
