#pragma once
// The fixed block the program carries: package information, the web
// application's files, the access list and the window icon. Built once on a
// thread of its own before the event loop starts.
#include <string>
#include <vector>

#include "shell/assets/asset_table.hpp"
#include "shell/package_info.hpp"
#include "shell/permissions.hpp"
#include "utils/result.hpp"

namespace vd {

struct GeneratedContext {
  shell::PackageInfo package;
  const assets::AssetTable* assets = nullptr;
  shell::AccessList access_list;
  std::string icon_rgba;  // 32 x 32 x 4 bytes
  static constexpr int kIconSize = 32;
};

Result<GeneratedContext> build_generated_context();

// Runs build_generated_context on a thread with an 8 MiB stack and waits
// for it. On failure writes one line to standard error and exits with 101.
GeneratedContext build_generated_context_or_exit();

}  // namespace vd
