/*
 * Parses minisign public keys and signatures and verifies messages against them with OpenSSL. Both
 * parsers accept the file text or its Base64 and reduce it to fixed-size binary fields, which the
 * verify functions take. Verification compares key ids first, then checks the signature over the
 * message or its BLAKE2b-512 hash, and finally the global signature that covers the trusted
 * comment. A caller receives the comment as Verified only after that last check, and
 * verify_trusted_comment performs it without needing the message.
 */
#include "shell/updater/minisign.hpp"

#include "utils/text/base64.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

namespace vd::updater::minisign {
namespace {

// This prefix has no trailing space, so an empty comment still matches. The trusted prefix below
// includes its space, which therefore stays out of the stored comment and of the bytes that are
// verified.
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kChunk = 64 * 1024;

using Bytes = std::vector<std::uint8_t>;

// These deleters let unique_ptr release the OpenSSL objects on the early error returns too.
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdFree {
  void operator()(EVP_MD* m) const { EVP_MD_free(m); }
};
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Standard alphabet; padding may be present or left off, nothing else is
// tolerated (no whitespace inside).
std::optional<Bytes> b64_decode(std::string_view in) {
  auto text = text::base64_decode(in, text::Padding::optional);
  if (!text) return std::nullopt;
  return Bytes(text->begin(), text->end());
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Base64 of a whole file is often wrapped over several lines. The decoder refuses whitespace, so
// it is taken out beforehand.
std::string without_spaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (!is_space(c)) out.push_back(c);
  return out;
}

// Splits into lines, dropping one trailing "\r" from each and any empty lines
// at the end.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into text, which must outlive them. "a\r\nb\n\n" gives "a" and "b"; an empty
  // line in the middle is kept and counts towards the number of lines.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// minisign shows key ids as the little-endian 64-bit number in hex.
std::string key_id_hex(const KeyId& id) {
  std::string out;
  char buf[3];
  // Walking from the last byte puts the most significant one first: bytes 01 02 ... 08 print as
  // "0807060504030201".
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    std::snprintf(buf, sizeof buf, "%02X", *it);
    out += buf;
  }
  return out;
}

// The 42 bytes are a 2-byte algorithm mark, the 8-byte key id at offset 2 and the 32-byte key at
// offset 10. The size is checked before the bytes are indexed or copied.
Result<PublicKey> parse_key_line(std::string_view line) {
  auto raw = b64_decode(trim(line));
  if (!raw || raw->size() != 2 + 8 + 32) return err("public key is malformed: the key line is not Base64 of 42 bytes");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd')
    return err("public key uses an unsupported algorithm (only Ed25519 \"Ed\" keys are accepted)");
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

Result<PublicKey> parse_key_file(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix))
    return err("public key is malformed: expected an untrusted comment line and a key line");
  return parse_key_line(lines[1]);
}

// The four lines are the untrusted comment, the signature, the trusted comment and the global
// signature. Nothing is verified here, so the returned trusted_comment must not be relied on until
// a verify function has accepted it.
Result<Signature> parse_signature_file(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() != 4)
    return err("signature is malformed: expected four lines, found " + std::to_string(lines.size()));
  if (!lines[0].starts_with(kUntrustedPrefix))
    return err("signature is malformed: the first line is not an untrusted comment");
  // The layout is 2 bytes of algorithm, 8 of key id and 64 of signature, 74 in all, which is 100
  // Base64 characters with padding. Unlike a key line, this line is not trimmed.
  auto raw = b64_decode(lines[1]);
  if (!raw || raw->size() != 2 + 8 + 64)
    return err("signature is malformed: the signature line is not Base64 of 74 bytes");
  Signature sig;
  if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
    // "Ed" signs the message itself and "ED" signs its BLAKE2b-512 hash. The choice decides what
    // the verify functions pass to finish.
    sig.algorithm = Algorithm::Legacy;
  } else if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
    sig.algorithm = Algorithm::Prehashed;
  } else {
    return err("signature uses an unsupported algorithm (expected \"Ed\" or \"ED\")");
  }
  std::copy_n(raw->begin() + 2, 8, sig.key_id.begin());
  std::copy_n(raw->begin() + 10, 64, sig.signature.begin());
  if (!lines[2].starts_with(kTrustedPrefix))
    return err("signature is malformed: the third line is not a trusted comment");
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = b64_decode(lines[3]);
  if (!global || global->size() != 64)
    return err("signature is malformed: the trusted comment signature is not Base64 of 64 bytes");
  std::copy(global->begin(), global->end(), sig.global_signature.begin());
  return sig;
}

// Result<bool>: false means the signature does not verify; an error means
// OpenSSL itself could not do the check.
Result<bool> ed25519_verify(const PublicKey& key, const std::array<std::uint8_t, 64>& signature,
                            const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  if (!pkey) return err("cannot load the Ed25519 public key");
  MdCtxPtr ctx(EVP_MD_CTX_new());
  // The digest argument stays null because Ed25519 does its own hashing. OpenSSL offers it only as
  // a one-shot call, so the data must be in memory as one block.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return err("cannot set up Ed25519 verification");
  // Only 1 counts as a match; other return values become false and so lead to a refusal.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data, size) == 1;
}

// Call init first and go on only if it succeeded, then update as often as needed, then final once.
// Feeding the data in pieces gives the same digest as feeding it at once.
class Blake2b512 {
 public:
  Result<void> init() {
    md_.reset(EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr));
    ctx_.reset(EVP_MD_CTX_new());
    if (!md_ || !ctx_ || EVP_DigestInit_ex(ctx_.get(), md_.get(), nullptr) != 1)
      return err("BLAKE2b-512 is not available");
    return {};
  }
  Result<void> update(const void* data, std::size_t size) {
    if (EVP_DigestUpdate(ctx_.get(), data, size) != 1) return err("BLAKE2b-512 update failed");
    return {};
  }
  Result<std::array<std::uint8_t, 64>> final() {
    std::array<std::uint8_t, 64> out{};
    unsigned int len = 0;
    // The length check makes sure that the whole 64-byte array was filled, since all of it is used
    // as the signed message.
    if (EVP_DigestFinal_ex(ctx_.get(), out.data(), &len) != 1 || len != out.size())
      return err("BLAKE2b-512 finalisation failed");
    return out;
  }

 private:
  std::unique_ptr<EVP_MD, MdFree> md_;
  MdCtxPtr ctx_;
};

// The id is only a label, and equal ids prove nothing by themselves. Comparing them first lets the
// error name both keys instead of reporting a bad signature.
Result<void> check_key_id(const Signature& sig, const PublicKey& key) {
  if (sig.key_id != key.key_id)
    return err("signature was made with key " + key_id_hex(sig.key_id) + ", not with the trusted key " +
               key_id_hex(key.key_id));
  return {};
}

// The global signature covers sig[64] || <trusted comment>.
Result<void> check_global_signature(const Signature& sig, const PublicKey& key) {
  // The signature bytes come first and the comment follows without its prefix or line end.
  // Covering the signature as well ties the comment to this one package, so a comment from another
  // signature does not verify here.
  Bytes global_msg(sig.signature.begin(), sig.signature.end());
  global_msg.insert(global_msg.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  auto global_ok = ed25519_verify(key, sig.global_signature, global_msg.data(), global_msg.size());
  if (!global_ok) return err(global_ok.error());
  if (!*global_ok) return err("trusted comment signature is invalid (bad trusted comment signature)");
  return {};
}

// Checks the message signature over what was signed (the message or its
// hash), then the global signature that binds the trusted comment.
Result<Verified> finish(const Signature& sig, const PublicKey& key, const std::uint8_t* signed_data,
                        std::size_t signed_size) {
  // signed_data has to suit sig.algorithm: the raw message for Legacy, the 64-byte digest for
  // Prehashed. The callers make that choice.
  auto good = ed25519_verify(key, sig.signature, signed_data, signed_size);
  if (!good) return err(good.error());
  if (!*good) return err("signature does not match the data (bad signature)");
  if (auto ok = check_global_signature(sig, key); !ok) return err(ok.error());
  return Verified{sig.trusted_comment};
}

// A read-only mapping of a whole file; unmapped on destruction. A file cut
// short while mapped would fault on access: the updater maps only files of
// its own making (the download and the install's temporary copy).
class MappedFile {
 public:
  // Copying is disabled because two objects with the same pointer would unmap it twice.
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(data_, size_);
  }

  // Call this once per object, as it does not unmap an earlier mapping. On failure data_ stays
  // null, so the destructor has nothing to undo.
  Result<void> map(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return err("cannot open " + file.string() + " for verification");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return err("cannot read " + file.string() + ": not a regular file");
    }
    // For an empty file size_ is 0 and data_ stays null, which finish receives as a message of no
    // bytes.
    size_ = static_cast<std::size_t>(st.st_size);
    // An empty file cannot be mapped; it is verified as an empty message.
    if (size_ > 0) {
      void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      // mmap reports failure with MAP_FAILED, not null. Storing p only after this test keeps that
      // value away from munmap.
      if (p == MAP_FAILED) {
        ::close(fd);
        return err("cannot map " + file.string() + " for verification");
      }
      data_ = p;
      ::madvise(data_, size_, MADV_SEQUENTIAL);
    }
    ::close(fd);  // the mapping keeps the file
    return {};
  }
  const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(data_); }
  std::size_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

// The forms are tried in order: the two-line file, the bare key line, then Base64 of the whole
// file. The file text is recognised by its comment prefix, which could not be decoded as Base64
// because of its space and colon.
Result<PublicKey> parse_public_key(std::string_view text) {
  std::string_view t = trim(text);
  if (t.empty()) return err("public key is empty");
  if (t.starts_with(kUntrustedPrefix)) return parse_key_file(t);
  // A bare key line decodes to exactly 42 bytes beginning with the algorithm.
  if (auto raw = b64_decode(t); raw && raw->size() == 42) return parse_key_line(t);
  if (auto raw = b64_decode(without_spaces(t))) {
    // The view borrows from raw, which is enough because parse_key_file copies the bytes it needs
    // into the PublicKey.
    std::string_view inner(reinterpret_cast<const char*>(raw->data()), raw->size());
    if (inner.starts_with(kUntrustedPrefix)) return parse_key_file(inner);
  }
  return err("public key is malformed: expected a minisign public key, its key line, or its Base64");
}

// A lone signature line is not accepted, unlike a lone key line: without the trusted comment and
// its global signature there would be nothing to bind the version to.
Result<Signature> parse_signature(std::string_view text) {
  std::string_view t = trim(text);
  if (t.empty()) return err("signature is empty");
  if (t.starts_with(kUntrustedPrefix)) return parse_signature_file(t);
  if (auto raw = b64_decode(without_spaces(t))) {
    std::string inner(raw->begin(), raw->end());
    if (std::string_view(inner).starts_with(kUntrustedPrefix)) return parse_signature_file(inner);
  }
  return err("signature is malformed: expected a minisign signature file or its Base64");
}

// Success says that the comment is authentic, not that a package matches. The installer uses this
// to check the signed version first and still has to call verify_file for the bytes.
Result<Verified> verify_trusted_comment(const Signature& sig, const PublicKey& key) {
  if (auto ok = check_key_id(sig, key); !ok) return err(ok.error());
  if (auto ok = check_global_signature(sig, key); !ok) return err(ok.error());
  return Verified{sig.trusted_comment};
}

// For Prehashed the message is reduced to 64 bytes first, and finish then checks the signature
// over that digest. Both algorithms end in finish, so the trusted comment is checked in either
// case.
Result<Verified> verify(std::span<const std::uint8_t> message, const Signature& sig, const PublicKey& key) {
  if (auto ok = check_key_id(sig, key); !ok) return err(ok.error());
  if (sig.algorithm == Algorithm::Legacy) return finish(sig, key, message.data(), message.size());
  Blake2b512 hash;
  if (auto ok = hash.init(); !ok) return err(ok.error());
  if (auto ok = hash.update(message.data(), message.size()); !ok) return err(ok.error());
  auto digest = hash.final();
  if (!digest) return err(digest.error());
  return finish(sig, key, digest->data(), digest->size());
}

Result<Verified> verify(std::string_view message, const Signature& sig, const PublicKey& key) {
  return verify(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()), sig, key);
}

Result<Verified> verify_file(const std::filesystem::path& file, const Signature& sig, const PublicKey& key) {
  if (auto ok = check_key_id(sig, key); !ok) return err(ok.error());

  if (sig.algorithm == Algorithm::Legacy) {
    // A Legacy signature covers the file's own bytes, and these must be available as one block.
    // Mapping provides that without copying the file into a buffer. The mapping has to last until
    // finish returns.
    MappedFile mapped;
    if (auto ok = mapped.map(file); !ok) return err(ok.error());
    return finish(sig, key, mapped.data(), mapped.size());
  }

  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err("cannot open " + file.string() + " for verification");
  // Closes the descriptor on the error returns below as well as on success.
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close_fd{fd};
  Blake2b512 hash;
  if (auto ok = hash.init(); !ok) return err(ok.error());
  std::vector<char> buf(kChunk);
  for (;;) {
    const ssize_t got = ::read(fd, buf.data(), buf.size());
    // A read interrupted by a signal is repeated. This test must precede the general error test,
    // or a signal would fail the verification.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return err("cannot read " + file.string());
    // Zero means the end of the file. A short read is no end: only the got bytes are hashed and
    // the loop goes on. An empty file yields the hash of an empty message.
    if (got == 0) break;
    if (auto ok = hash.update(buf.data(), static_cast<std::size_t>(got)); !ok) return err(ok.error());
  }
  auto digest = hash.final();
  if (!digest) return err(digest.error());
  return finish(sig, key, digest->data(), digest->size());
}

}  // namespace vd::updater::minisign
