#include "app/downloaded_files.hpp"

#include <algorithm>

namespace vd {

namespace {
// Downloads of one name that finish close together may record their files
// in another order than their renames land; a few versions cover that.
constexpr std::size_t kVersionsKept = 64;
}  // namespace

void DownloadedFiles::add(const std::filesystem::path& folder, const std::string& name, FileId written) {
  const std::string path = (folder / name).native();
  std::lock_guard lock(mutex_);
  Entry& entry = entries_[path];
  entry.folder = folder;
  entry.name = name;
  auto& versions = entry.versions;
  versions.erase(std::remove(versions.begin(), versions.end(), written), versions.end());
  versions.push_back(written);
  if (versions.size() > kVersionsKept) versions.erase(versions.begin());
}

std::optional<DownloadedFiles::Entry> DownloadedFiles::find(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

}  // namespace vd
