#pragma once
// The program's fixed identity: names, identifier and version.
#include <filesystem>

#include "config/version.hpp"
#include "utils/result.hpp"

namespace vd {

inline constexpr const char* kProductName = "Vandrel Design App";
// Also the name of the local data folder and the single-instance bus name.
inline constexpr const char* kAppIdentifier = "com.tessaloom.marketplace-app";
inline constexpr const char* kPackageName = "tessaloom-app";
inline constexpr const char* kPackageDescription = "Tessaloom Desktop App";

// The local data folder: the XDG data home joined with the identifier, or
// an error when the system gives no usable (absolute) data home. GLib reads
// XDG_DATA_HOME once per process, at the first call.
Result<std::filesystem::path> app_data_dir();

}  // namespace vd
