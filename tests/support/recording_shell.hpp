#pragma once
// A ShellApi that runs "main-thread" work inline and records what the
// program asked of its windows.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell_api.hpp"

namespace vd::test {

class RecordingShell : public ShellApi {
 public:
  struct WindowState {
    WindowSpec spec;
    bool visible = false;
  };

  void post_main(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    fn();
  }
  void build_window(const WindowSpec& spec) override {
    windows[spec.label] = {spec, spec.visible};
    log.push_back("build " + spec.label);
  }
  bool window_exists(const std::string& label) override { return windows.count(label) > 0; }
  void close_window(const std::string& label) override {
    if (windows.erase(label)) log.push_back("close " + label);
  }
  std::optional<bool> window_visible(const std::string& label) override {
    auto it = windows.find(label);
    if (it == windows.end()) return std::nullopt;
    return it->second.visible;
  }
  void show_window(const std::string& label) override {
    windows[label].visible = true;
    log.push_back("show " + label);
  }
  void unminimize_and_focus(const std::string& label) override { log.push_back("focus " + label); }
  void open_with_system(const std::string& uri, std::function<void(std::string error)> done = {}) override {
    std::lock_guard lock(mutex_);
    opened.push_back(uri);
    if (done) done(open_error);
  }
  void emit_to(const std::string& label, const std::string& event, nlohmann::ordered_json payload) override {
    std::lock_guard lock(mutex_);
    if (label != "main") return;
    if (on_emit) on_emit(event, payload);
    events.emplace_back(event, std::move(payload));
  }

  // The events so far, taken under the lock (emits may come from any thread).
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_so_far() {
    std::lock_guard lock(mutex_);
    return events;
  }

  std::map<std::string, WindowState> windows;
  std::vector<std::string> log;
  std::vector<std::string> opened;
  std::string open_error;  // what the system's opener reports ("" = started)
  // Runs as each event to "main" is emitted, on the emitting thread: what the
  // program has done by then is what the page could see.
  std::function<void(const std::string& event, const nlohmann::ordered_json& payload)> on_emit;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events;

 private:
  std::recursive_mutex mutex_;
};

}  // namespace vd::test
