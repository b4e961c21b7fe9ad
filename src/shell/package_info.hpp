#pragma once
// Who the program is, as the shell reports it to pages, to the automation
// driver and to the updater. Filled in by the program at start.
#include <string>

namespace vd::shell {

struct PackageInfo {
  std::string product_name;
  std::string version;  // "major.minor.patch"
  std::string identifier;
  std::string package_name;
  std::string description;
};

}  // namespace vd::shell
