/*
 * Tests the parsing of minisign keys and signatures and the two verifiers, one for bytes in memory
 * and one for a file. Keys and signatures are made once for the suite; the cases then alter their
 * text with helpers that split lines, decode one, edit it and join them again. Malformed text has
 * to be stopped by the parsers, while a well-formed but wrong signature has to pass them and fail
 * in the verifiers. Both algorithms go through the same verification table.
 */
#include "shell/updater/minisign.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "signing_fixture.hpp"

namespace vd::updater {
namespace {

using namespace vd::updater::testing;

// getline drops each newline and adds no entry for the one at the end: "a\nb\n" gives "a" and "b",
// which join_lines turns back into the same text. A '\r' stays on its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::string decode_b64(const std::string& b64, std::size_t size) {
  // EVP_DecodeBlock counts padding as zero bytes, so the caller gives the true size and the rest
  // is cut. A 74-byte signature line is 100 characters, decodes to 75 bytes and loses one; a
  // 42-byte key is 56 characters and fits exactly. Invalid Base64 returns -1 and throws.
  std::string out(b64.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  if (n < static_cast<int>(size)) throw std::runtime_error("bad base64 in fixture");
  out.resize(size);
  return out;
}

// Rewrites the decoded signature line (alg[2] || key_id[8] || sig[64]).
std::string edit_signature_line(const std::string& sig_text, const std::function<void(std::string&)>& edit) {
  auto lines = lines_of(sig_text);
  std::string raw = decode_b64(lines.at(1), 74);
  edit(raw);
  // Only this line is encoded again. The trusted comment and the signature over it stay as they
  // were made.
  lines[1] = base64(raw);
  return join_lines(lines);
}

// The key line decodes to 2 bytes of algorithm, 8 of key id and 32 of key, so the id starts at
// offset 2.
std::string key_id_of(const std::string& pub_text) { return decode_b64(lines_of(pub_text).at(1), 42).substr(2, 8); }

class MinisignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    signer_ = make_keypair(dir_->path(), "signer");
    other_ = make_keypair(dir_->path(), "other");
    // Larger than several read chunks, so streaming must cover every chunk.
    std::mt19937 rng(7);
    // The odd size cannot be filled by whole chunks of an even size, so the last read is a partial
    // one.
    message_.resize(150'001);
    // The fixed seed produces the same message in each run, so a failure can be repeated with the
    // same bytes.
    for (auto& c : message_) c = static_cast<char>(rng());
    fs::path pkg = dir_->path() / "package";
    write_file(pkg, message_);
    sig_[0] = sign(signer_, pkg, Mode::Prehashed, "release 1.2.3 prehashed");
    sig_[1] = sign(signer_, pkg, Mode::Legacy, "release 1.2.3 legacy");
  }
  static void TearDownTestSuite() { delete dir_; }

  static inline TempDir* dir_ = nullptr;
  static inline KeyPair signer_, other_;
  static inline std::string message_;
  static inline std::string sig_[2];  // prehashed, legacy
};

TEST_F(MinisignTest, PublicKeyIsReadInEveryStoredForm) {
  const std::string file = signer_.pub_text();
  const std::string line = lines_of(file).at(1);
  const std::string b64_file = base64(file);
  // minisign writes the key id without leading zeros, so the file's length
  // (and this text's) varies with the key: nothing to pin here.

  auto reference = minisign::parse_public_key(file);
  ASSERT_TRUE(reference.ok()) << reference.error();
  // The plain file is the reference. It is compared with its Base64, the bare key line, that line
  // between line breaks, and the file with "\r\n" line ends, as join_lines adds '\n' after each
  // '\r'.
  for (const std::string& form :
       {b64_file, line, "\n" + line + "\n", join_lines({lines_of(file)[0] + "\r", line + "\r"})}) {
    SCOPED_TRACE(form);
    auto key = minisign::parse_public_key(form);
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(key->key_id, reference->key_id);
    EXPECT_EQ(key->key, reference->key);
  }
}

TEST_F(MinisignTest, MalformedPublicKeysAreRefused) {
  const std::string line = lines_of(signer_.pub_text()).at(1);
  std::string raw = decode_b64(line, 42);
  std::string wrong_alg = raw;
  // Turns the key's "Ed" into "ED", which marks a prehashed signature and is no key algorithm. The
  // length stays right, so the error must be "unsupported" and not "malformed".
  wrong_alg[1] = 'D';
  // A key one byte short, a second key line and a comment without a key must each be refused, not
  // read as far as they go.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "empty"},
      {"not a key at all", "malformed"},
      {base64(raw.substr(0, 41)), "malformed"},
      {base64(wrong_alg), "unsupported"},
      {"untrusted comment: x\n" + line + "\n" + line + "\n", "malformed"},
      {base64("untrusted comment: x\n"), "malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto key = minisign::parse_public_key(c.text);
    ASSERT_FALSE(key.ok());
    EXPECT_NE(key.error().find(c.error), std::string::npos) << key.error();
  }
}

// Each case runs for both algorithms, on the message in memory and on the
// same bytes streamed from a file.
TEST_F(MinisignTest, VerificationTable) {
  struct Input {
    std::string message, sig, pubkey;
  };
  struct Case {
    const char* name;
    std::function<void(Input&)> mutate;
    const char* error;  // nullptr: verifies
  } cases[] = {
      {"good", [](Input&) {}, nullptr},
      {"signature given as Base64 of the file", [](Input& in) { in.sig = base64(in.sig); }, nullptr},
      {"byte flipped past the first chunk", [](Input& in) { in.message[140'000] ^= 0x01; }, "bad signature"},
      {"last byte cut off", [](Input& in) { in.message.pop_back(); }, "bad signature"},
      {"signed by another key", [](Input& in) { in.pubkey = other_.pub_text(); }, "not with the trusted key"},
      {"key id forged to match another key",
       [](Input& in) {
         // With the other key's id written over bytes 2 to 9 the id comparison succeeds, so the
         // signature check itself has to refuse.
         in.pubkey = other_.pub_text();
         std::string id = key_id_of(in.pubkey);
         in.sig = edit_signature_line(in.sig, [&](std::string& raw) { raw.replace(2, 8, id); });
       },
       "bad signature"},
      {"edited trusted comment",
       [](Input& in) {
         // The message signature is still good, but the last line signs the old comment, so the
         // error must name the comment.
         auto lines = lines_of(in.sig);
         lines.at(2) = "trusted comment: release 9.9.9";
         in.sig = join_lines(lines);
       },
       "bad trusted comment signature"},
  };

  // Indexed by mode like sig_: 0 is prehashed, 1 is legacy.
  const char* comments[] = {"release 1.2.3 prehashed", "release 1.2.3 legacy"};
  for (int mode = 0; mode < 2; ++mode) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(mode == 0 ? "prehashed: " : "legacy: ") + c.name);
      // A new copy for each case keeps one mutation from reaching the next.
      Input in{message_, sig_[mode], signer_.pub_text()};
      c.mutate(in);
      auto key = minisign::parse_public_key(in.pubkey);
      // The altered texts must parse as well: in this table a refusal has to come from the
      // verifiers.
      ASSERT_TRUE(key.ok()) << key.error();
      auto sig = minisign::parse_signature(in.sig);
      ASSERT_TRUE(sig.ok()) << sig.error();
      EXPECT_EQ(sig->algorithm, mode == 0 ? minisign::Algorithm::Prehashed : minisign::Algorithm::Legacy);

      fs::path file = dir_->path() / "case-message";
      write_file(file, in.message);
      auto in_memory = minisign::verify(in.message, *sig, *key);
      auto streamed = minisign::verify_file(file, *sig, *key);
      // Both results are held to the same expectation, so the two verifiers cannot drift apart
      // unnoticed.
      for (const auto* r : {&in_memory, &streamed}) {
        if (c.error == nullptr) {
          ASSERT_TRUE(r->ok()) << r->error();
          EXPECT_EQ((*r)->trusted_comment, comments[mode]);
        } else {
          ASSERT_FALSE(r->ok());
          EXPECT_NE(r->error().find(c.error), std::string::npos) << r->error();
        }
      }
    }
  }
}

TEST_F(MinisignTest, MalformedSignaturesAreRefused) {
  const std::string good = sig_[0];
  auto lines = lines_of(good);
  // Edits a copy, so lines stays intact for the next case. Index 1 is the signature, 2 the trusted
  // comment and 3 the signature over both.
  auto with_line = [&](std::size_t i, const std::string& text) {
    auto copy = lines;
    copy.at(i) = text;
    return join_lines(copy);
  };
  // The two truncated lines are still valid Base64: 60 characters give 45 bytes instead of 74, and
  // 40 give 30 instead of 64. Only a length check can refuse them.
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"empty", "", "empty"},
      {"garbage", "garbage!", "malformed"},
      {"Base64 of garbage", base64("hello world"), "malformed"},
      {"first two lines only", join_lines({lines[0], lines[1]}), "malformed"},
      {"signature line truncated", with_line(1, lines[1].substr(0, 60)), "malformed"},
      {"signature line not Base64", with_line(1, std::string(100, '*')), "malformed"},
      {"trusted comment prefix missing", with_line(2, "release 1.2.3"), "malformed"},
      {"global signature truncated", with_line(3, lines[3].substr(0, 40)), "malformed"},
      {"unknown algorithm", edit_signature_line(good, [](std::string& raw) { raw.replace(0, 2, "Xy"); }),
       "unsupported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sig = minisign::parse_signature(c.text);
    ASSERT_FALSE(sig.ok());
    EXPECT_NE(sig.error().find(c.error), std::string::npos) << sig.error();
  }
}

// An empty file cannot be memory-mapped; it is still an empty message.
TEST_F(MinisignTest, EmptyFileVerifiesInBothForms) {
  fs::path empty = dir_->path() / "empty";
  write_file(empty, "");
  auto key = minisign::parse_public_key(signer_.pub_text());
  ASSERT_TRUE(key.ok());
  for (Mode mode : {Mode::Prehashed, Mode::Legacy}) {
    // The empty file is signed afresh in each mode, so refusing it as unreadable would fail the
    // test.
    auto sig = minisign::parse_signature(sign(signer_, empty, mode, "version 1.0.0"));
    ASSERT_TRUE(sig.ok()) << sig.error();
    auto r = minisign::verify_file(empty, *sig, *key);
    EXPECT_TRUE(r.ok()) << r.error();
  }
}

TEST_F(MinisignTest, MissingFileIsAnErrorNotASuccess) {
  auto key = minisign::parse_public_key(signer_.pub_text());
  auto sig = minisign::parse_signature(sig_[0]);
  ASSERT_TRUE(key.ok() && sig.ok());
  // Key and signature are good, so the file is the only thing wrong. It must be reported as
  // unopenable and not taken for an empty message, which could verify.
  auto r = minisign::verify_file(dir_->path() / "no-such-file", *sig, *key);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("cannot open"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace vd::updater
