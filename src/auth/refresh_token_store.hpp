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
//   cancelled (KeyringCancel)       "Platform secure storage failure: the keyring did not answer in time"
//
// Every operation blocks while it talks to a daemon over D-Bus: call it on
// the blocking pool, never on the shared runtime. A locked collection makes
// the daemon ask for its password in a prompt, which may never be answered:
// every operation takes a KeyringCancel, and once that has fired it ends
// within kCancelGrace whatever the daemon does (keyring_call.hpp fires it
// after a time limit).
//
//   auto read = [](const KeyringCancel& cancel) { return RefreshTokenStore().get(cancel); };
//   Result<std::string> token = co_await keyring_call(app, std::move(read), limit);
#include "utils/result.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

struct _GCancellable;

namespace vd::auth {

// Ends a keyring operation that waits. Copies share one state; cancel() may
// be called on any thread, before or during the operation, and is one-way.
class KeyringCancel {
 public:
  KeyringCancel();
  void cancel() const noexcept;
  bool cancelled() const noexcept;
  _GCancellable* get() const noexcept { return cancellable_.get(); }

 private:
  std::shared_ptr<_GCancellable> cancellable_;
};

// How long a cancelled operation is given to end by itself (dismissing an
// unlock prompt is one round trip to the daemon) before it is given up on.
inline constexpr std::chrono::milliseconds kCancelGrace = std::chrono::seconds(2);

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
// a failure is written as a warning on standard error (the reads report
// their own).
// Blocking like the store's operations: call it on the blocking pool.
void open_secret_storage();

// Largest token, in bytes of its UTF-16 form (1280 code units).
inline constexpr std::size_t kMaxTokenBytes = 2560;

class RefreshTokenStore {
 public:
  RefreshTokenStore();
  explicit RefreshTokenStore(CredentialLocation location);

  // The stored token, as UTF-8.
  Result<std::string> get(const KeyringCancel& cancel) const;
  // Checks the limit first, then writes the item, replacing one with the same
  // attributes. `token` is UTF-8 (tokens come out of parsed JSON). Nothing is
  // written once `cancel` has fired.
  Result<void> set(const std::string& token, const KeyringCancel& cancel) const;
  // Nothing stored counts as success.
  Result<void> remove(const KeyringCancel& cancel) const;

 private:
  CredentialLocation location_;
};

}  // namespace vd::auth
