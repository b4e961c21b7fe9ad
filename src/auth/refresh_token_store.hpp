#pragma once
// The refresh token: the user's lasting sign-in, kept in the desktop's
// Secret Service (gnome-keyring, KWallet, ...) as one item, so that a restart
// signs the user in again through `get_token`.
//
// The item must be the same for every build, or an update would sign the
// user out: a fixed schema name and the attributes `user`, `service` and
// `target` (user "." service). The secret is the token as UTF-16 code units,
// little-endian, without a terminating zero (the credential's settled layout);
// it is stored and read as bytes, since a text lookup would refuse a blob
// that another writer left in that form.
//
// Error texts (the cause inside "Failed to fetch refresh token from
// keyring: ..." and the like):
//   nothing stored                 "No matching entry found in secure storage"
//   no session bus / no service    "Couldn't access platform secure storage: " + cause
//   any other failure              "Platform secure storage failure: " + message
//   blob of odd length / bad UTF-16 "Password cannot be UTF-8 encoded"
//   token over 2560 bytes as UTF-16 "Attribute 'password' is longer than platform limit of 2560 chars"
//
// Every operation is synchronous and talks to a daemon over D-Bus: call it on
// the blocking pool, never on the shared runtime.
//
//   auto read = [] { return RefreshTokenStore().get(); };
//   Result<std::string> token = co_await run_blocking(app.blocking(), std::move(read));
#include "utils/result.hpp"

#include <cstddef>
#include <string>

namespace vd::auth {

// Where the credential lives. Production uses refresh_token_location();
// tests pass a schema of their own so they never touch the program's item.
struct CredentialLocation {
  std::string schema_name;
  std::string user;
  std::string service;

  std::string target() const { return user + "." + service; }
};

// The program's item: schema "com.tessaloom.marketplace-app.Credential",
// user "tessaloom-app", service "refresh_token". Never change these.
CredentialLocation refresh_token_location();

// Connects to the Secret Service and opens its session ahead of the first
// read, so that the first `get_token` does not wait for it (or for the
// daemon being started on demand). Touches no item, so it never prompts;
// a failure is dropped here and reported by the read that meets it.
// Blocking like the store's operations: call it on the blocking pool.
void open_secret_storage();

// Largest token, in bytes of its UTF-16 form (1280 code units).
inline constexpr std::size_t kMaxTokenBytes = 2560;

class RefreshTokenStore {
 public:
  RefreshTokenStore();
  explicit RefreshTokenStore(CredentialLocation location);

  // The stored token, as UTF-8.
  Result<std::string> get() const;
  // Checks the limit first, then writes the item, replacing one with the same
  // attributes. `token` is UTF-8 (tokens come out of parsed JSON).
  Result<void> set(const std::string& token) const;
  // Nothing stored counts as success.
  Result<void> remove() const;

 private:
  CredentialLocation location_;
};

}  // namespace vd::auth
