#pragma once
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/app.hpp"

namespace vd::commands {

// Settles the page's promise: ok with the JSON result, or rejected with the
// error as a JSON string.
struct Reply {
  bool ok = true;
  nlohmann::json value;
  static Reply success(nlohmann::json v = nullptr) { return {true, std::move(v)}; }
  static Reply failure(std::string text) { return {false, std::move(text)}; }
};
using Responder = std::function<void(Reply)>;

// Dispatches one call from a window. Returns false when the name is not one
// of the program's commands (the shell then answers "not found"). Otherwise
// the command runs as a task on the shared runtime and `respond` is called
// exactly once, from a runtime thread; this function never waits.
bool invoke_handler(const AppHandle& app, std::string_view command, nlohmann::json args,
                    std::string window_label, Responder respond);

}  // namespace vd::commands
