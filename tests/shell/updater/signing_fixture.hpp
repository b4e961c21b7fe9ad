#pragma once
// Keys and signatures made with the real minisign CLI, so that the verifier
// is checked against the tool that signs our releases.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace vd::updater::testing {

namespace fs = std::filesystem;

// The program file before and after an update.
inline const std::string kOld = "#!/bin/sh\necho old\n";
inline const std::string kNew = "#!/bin/sh\necho new\n";

// The names in a folder, to see what an update left behind.
inline std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vd-updater-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

inline std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string base64(const std::string& data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

inline bool run_quiet(const std::string& cmd) {
  return std::system((cmd + " </dev/null >/dev/null 2>&1").c_str()) == 0;
}

struct KeyPair {
  fs::path pub;
  fs::path sec;
  std::string pub_text() const { return read_file(pub); }
};

// Throws if the CLI is missing so that the failure says what to install.
inline KeyPair make_keypair(const fs::path& dir, const std::string& name) {
  KeyPair k{dir / (name + ".pub"), dir / (name + ".key")};
  if (!run_quiet("minisign -G -W -f -p " + quote(k.pub.string()) + " -s " + quote(k.sec.string())))
    throw std::runtime_error("minisign -G failed; these tests need the minisign CLI");
  return k;
}

enum class Mode { Prehashed, Legacy };

// Returns the .minisig text for file.
inline std::string sign(const KeyPair& k, const fs::path& file, Mode mode, const std::string& trusted_comment) {
  fs::path sig = file;
  sig += mode == Mode::Legacy ? ".legacy.minisig" : ".minisig";
  std::string cmd = "minisign -S " + std::string(mode == Mode::Legacy ? "-l " : "") + "-s " + quote(k.sec.string()) +
                    " -m " + quote(file.string()) + " -x " + quote(sig.string()) + " -t " + quote(trusted_comment);
  if (!run_quiet(cmd)) throw std::runtime_error("minisign -S failed");
  return read_file(sig);
}

}  // namespace vd::updater::testing
