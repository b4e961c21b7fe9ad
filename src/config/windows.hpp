#pragma once
// The program's windows: their labels and how each is built. The one place
// that names them.
#include <string>
#include <vector>

#include "shell/shell_api.hpp"

namespace vd {

inline constexpr const char* kSplashWindow = "splash";
inline constexpr const char* kUpdaterWindow = "updater";
// Every event of the host goes to this window.
inline constexpr const char* kMainWindow = "main";

// All labels, in the order windows appear.
const std::vector<std::string>& window_labels();

WindowSpec splash_window_spec(const std::string& title);
WindowSpec updater_window_spec(const std::string& title);
WindowSpec main_window_spec(const std::string& title);

}  // namespace vd
