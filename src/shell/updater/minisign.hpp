#pragma once
// Verification of minisign signatures (Ed25519), used to check every update
// package before it is installed.
//
// Formats, all text lines end in "\n" (a trailing "\r" is tolerated):
//   public key file:  "untrusted comment: ..." / base64("Ed" || key_id[8] || pk[32])
//   signature file:   "untrusted comment: ..." / base64(alg[2] || key_id[8] || sig[64])
//                     "trusted comment: <text>" / base64(global_sig[64])
// alg "Ed" signs the message itself, "ED" signs BLAKE2b-512(message). The
// global signature signs sig[64] || <text>, which binds the trusted comment.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace vd::updater::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class Algorithm {
  Legacy,     // "Ed": Ed25519 over the whole message
  Prehashed,  // "ED": Ed25519 over BLAKE2b-512 of the message
};

struct Signature {
  Algorithm algorithm = Algorithm::Prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // text after "trusted comment: ", not yet verified
  std::array<std::uint8_t, 64> global_signature{};
};

// What a successful verification vouches for besides the message.
struct Verified {
  std::string trusted_comment;
};

// Accepts the Base64 of the whole two-line public-key file (how the build
// configuration stores it), the file text itself, or its bare second line.
Result<PublicKey> parse_public_key(std::string_view text);

// Accepts the four-line signature file text or the Base64 of that text (how
// the release manifest carries it).
Result<Signature> parse_signature(std::string_view text);

// The checks that need no message: the signature was made with `key` (its
// key id) and its trusted comment is authentic (the global signature). A
// few microseconds, so they run before a package is fetched or read.
Result<Verified> verify_trusted_comment(const Signature& sig, const PublicKey& key);

// Verifies a message held in memory.
Result<Verified> verify(std::span<const std::uint8_t> message, const Signature& sig, const PublicKey& key);
Result<Verified> verify(std::string_view message, const Signature& sig, const PublicKey& key);

// Verifies a file. The key id is compared before the file is opened. The
// prehashed form is hashed in chunks; the legacy form signs the raw message,
// which Ed25519 needs in one piece, so the file is mapped read-only rather
// than copied onto the heap.
Result<Verified> verify_file(const std::filesystem::path& file, const Signature& sig, const PublicKey& key);

}  // namespace vd::updater::minisign
