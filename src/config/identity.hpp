#pragma once
// The program's fixed identity: names, identifier and version.
#include "config/version.hpp"

namespace vd {

inline constexpr const char* kProductName = "Vandrel Design App";
// Also the name of the local data folder and the single-instance bus name.
inline constexpr const char* kAppIdentifier = "com.tessaloom.marketplace-app";
inline constexpr const char* kPackageName = "tessaloom-app";
inline constexpr const char* kPackageDescription = "Tessaloom Desktop App";

}  // namespace vd
