#pragma once
// A local data folder of the test's own: XDG_DATA_HOME points at a fresh
// temporary folder, set before anything reads it (GLib reads it once per
// process; each test runs in a process of its own), and removed at the end.
// The program's folder in it exists, as after the program's first start.
//
//   const auto* const kDataFolder = ::testing::AddGlobalTestEnvironment(new vd::test::DataFolder);
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "config/identity.hpp"

namespace vd::test {

class DataFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vd-data-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    home_ = pattern;
    ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
    std::filesystem::create_directories(home_ / kAppIdentifier);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

 private:
  std::filesystem::path home_;
};

}  // namespace vd::test
