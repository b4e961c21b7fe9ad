#pragma once
// The files this run of the program downloaded into the downloads folder: the
// only files the page may read back. The download routine records each one
// once it is complete; the shell's file reads ask here.
//
//   downloaded.add(folder, "Door.txt", file_id(st));    // after the rename
//   auto file = downloaded.find("/home/ana/Downloads/Door.txt");
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "utils/safe_open.hpp"

namespace vd {

class DownloadedFiles {
 public:
  struct Entry {
    std::filesystem::path folder;  // the downloads folder when it was written
    std::string name;              // a plain file name inside it
    // What the program wrote under that name, latest last: a file put there
    // by anyone else is not one of these.
    std::vector<FileId> versions;
  };

  // The file `name` in `folder` as the download left it.
  void add(const std::filesystem::path& folder, const std::string& name, FileId written);
  // The entry for the path a download reported ((folder / name) as text),
  // or nothing for any other path.
  std::optional<Entry> find(const std::string& path) const;

 private:
  mutable std::mutex mutex_;  // never held across a suspension point
  std::map<std::string, Entry> entries_;
};

}  // namespace vd
