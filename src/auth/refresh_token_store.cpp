#include "auth/refresh_token_store.hpp"

#include "utils/console.hpp"
#include "utils/glib_ptr.hpp"
#include "utils/text/utf8.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>
// The backend's header is installed but left out of <libsecret/secret.h>
// (libsecret 0.20); it refuses to be included on its own.
#define __SECRET_INSIDE_HEADER__
#include <libsecret/secret-backend.h>
#undef __SECRET_INSIDE_HEADER__

#include <cstdint>
#include <memory>
#include <utility>

namespace vd::auth {

namespace {

constexpr const char* kNotFound = "No matching entry found in secure storage";
constexpr const char* kNoAccess = "Couldn't access platform secure storage: ";
constexpr const char* kFailure = "Platform secure storage failure: ";
constexpr const char* kBadEncoding = "Password cannot be UTF-8 encoded";
constexpr const char* kTooLong = "Attribute 'password' is longer than platform limit of 2560 chars";
constexpr const char* kNoAnswer = "Platform secure storage failure: the keyring did not answer in time";

struct SecretValueDeleter {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;

// One schema per location; attribute names are part of the fixed item.
struct Schema {
  explicit Schema(const CredentialLocation& location) : name(location.schema_name) {
    schema.name = name.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[2] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[3] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  }
  std::string name;
  SecretSchema schema{};
};

// A missing bus or a bus without a Secret Service means the store cannot be
// reached at all; everything else is the store failing.
std::string describe(const GError* error) {
  const std::string message = error->message ? error->message : "";
  const bool unreachable =
      error->domain == G_IO_ERROR ||
      (error->domain == G_DBUS_ERROR &&
       (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
        error->code == G_DBUS_ERROR_NO_SERVER || error->code == G_DBUS_ERROR_DISCONNECTED ||
        error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED || error->code == G_DBUS_ERROR_SPAWN_FAILED ||
        error->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED || error->code == G_DBUS_ERROR_SPAWN_CHILD_SIGNALED ||
        error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || error->code == G_DBUS_ERROR_SPAWN_SERVICE_INVALID));
  return (unreachable ? kNoAccess : kFailure) + message;
}

// UTF-8 (already checked) to UTF-16LE bytes.
std::string to_utf16le(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  auto put = [&out](std::uint32_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += static_cast<std::size_t>(len);
    if (cp < 0x10000) {
      put(cp);
    } else {
      cp -= 0x10000;
      put(0xD800 | (cp >> 10));
      put(0xDC00 | (cp & 0x3FF));
    }
  }
  return out;
}

// UTF-16LE bytes to UTF-8; fails on an odd length or a lone surrogate.
Result<std::string> from_utf16le(const unsigned char* bytes, std::size_t size) {
  if (size % 2 != 0) return err(kBadEncoding);
  std::string out;
  out.reserve(size);
  auto unit_at = [bytes](std::size_t i) -> std::uint32_t { return bytes[i] | (bytes[i + 1] << 8); };
  for (std::size_t i = 0; i < size; i += 2) {
    std::uint32_t cp = unit_at(i);
    if (cp >= 0xDC00 && cp <= 0xDFFF) return err(kBadEncoding);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 2 >= size) return err(kBadEncoding);
      const std::uint32_t low = unit_at(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return err(kBadEncoding);
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// Where a call's completion leaves its result for the thread waiting on it.
// Freed by that thread; a call given up on leaves it behind with libsecret's
// own task, a few bytes that nothing touches again (the context that would
// run the completion is never iterated again).
struct Completion {
  GAsyncResult* result = nullptr;
};

void on_complete(GObject*, GAsyncResult* result, gpointer data) {
  static_cast<Completion*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean stop_waking(gpointer) { return G_SOURCE_REMOVE; }

// Runs one asynchronous libsecret call on a main context of this thread's
// own, as the library's synchronous forms do, until it completes; `start`
// begins it with the callback and data to complete with. Once `cancel` has
// fired, the call gets kCancelGrace to end with it and is then given up on:
// libsecret 0.20 does not complete a call whose unlock prompt it has just
// dismissed, and no thread may wait on that for ever. The call's result, or
// nothing when it was given up on.
template <typename Start>
GObjectPtr<GAsyncResult> run_call(const KeyringCancel& cancel, Start start) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  auto* completion = new Completion;
  start(&on_complete, completion);
  // Wakes the loop below when the cancel fires.
  GSource* cancelled = g_cancellable_source_new(cancel.get());
  g_source_set_callback(cancelled, &stop_waking, nullptr, nullptr);
  g_source_attach(cancelled, context);
  GSource* grace = nullptr;
  gint64 give_up_at = 0;
  while (!completion->result) {
    if (cancel.cancelled()) {
      if (!grace) {
        give_up_at = g_get_monotonic_time() + std::chrono::microseconds(kCancelGrace).count();
        grace = g_timeout_source_new(static_cast<guint>(kCancelGrace.count()));
        g_source_set_callback(grace, &stop_waking, nullptr, nullptr);
        g_source_attach(grace, context);
      } else if (g_get_monotonic_time() >= give_up_at) {
        break;
      }
    }
    g_main_context_iteration(context, TRUE);
  }
  for (GSource* source : {cancelled, grace}) {
    if (!source) continue;
    g_source_destroy(source);
    g_source_unref(source);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (!completion->result) return nullptr;  // `completion` stays with the call
  GObjectPtr<GAsyncResult> result(completion->result);
  delete completion;
  return result;
}

}  // namespace

KeyringCancel::KeyringCancel() : cancellable_(g_cancellable_new(), [](GCancellable* c) { g_object_unref(c); }) {}

void KeyringCancel::cancel() const noexcept { g_cancellable_cancel(cancellable_.get()); }

bool KeyringCancel::cancelled() const noexcept { return g_cancellable_is_cancelled(cancellable_.get()); }

void open_secret_storage() {
  // The store's operations go through libsecret's shared backend, made by
  // the first of them and kept for the process; this makes it the same way
  // (on a context of this thread's own, as their synchronous forms do). The
  // reference it hands back is the one that keeps it cached: not released.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  bool done = false;
  secret_backend_get(
      SECRET_BACKEND_OPEN_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer finished) {
        GError* raw_error = nullptr;
        (void)secret_backend_get_finish(result, &raw_error);
        GErrorPtr error(raw_error);
        // Said once at start, where whoever started the program sees it:
        // otherwise only a finished browser sign-in would tell.
        if (error)
          console::err(std::string("warning: no Secret Service to keep the sign-in in (") +
                       (error->message ? error->message : "unknown error") +
                       "); signing in fails until one runs (gnome-keyring, for example)");
        *static_cast<bool*>(finished) = true;
      },
      &done);
  while (!done) g_main_context_iteration(context, TRUE);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

CredentialLocation refresh_token_location() {
  // Literal on purpose: a renamed package must still find the token that an
  // earlier build stored.
  return {"com.tessaloom.marketplace-app.Credential", "tessaloom-app", "refresh_token"};
}

RefreshTokenStore::RefreshTokenStore() : RefreshTokenStore(refresh_token_location()) {}

RefreshTokenStore::RefreshTokenStore(CredentialLocation location) : location_(std::move(location)) {}

Result<std::string> RefreshTokenStore::get(const KeyringCancel& cancel) const {
  if (cancel.cancelled()) return err(kNoAnswer);
  const Schema schema(location_);
  const std::string target = location_.target();
  auto result = run_call(cancel, [&](GAsyncReadyCallback done, gpointer data) {
    secret_password_lookup(&schema.schema, cancel.get(), done, data, "user", location_.user.c_str(), "service",
                           location_.service.c_str(), "target", target.c_str(), nullptr);
  });
  if (!result) return err(kNoAnswer);
  GError* raw_error = nullptr;
  SecretValuePtr value(secret_password_lookup_binary_finish(result.get(), &raw_error));
  GErrorPtr error(raw_error);
  if (error) return err(cancel.cancelled() ? kNoAnswer : describe(error.get()));
  if (!value) return err(kNotFound);
  gsize size = 0;
  const gchar* bytes = secret_value_get(value.get(), &size);
  return from_utf16le(reinterpret_cast<const unsigned char*>(bytes), size);
}

Result<void> RefreshTokenStore::set(const std::string& token, const KeyringCancel& cancel) const {
  if (!text::is_utf8(token)) return err(std::string(kFailure) + "the token is not UTF-8 text");
  const std::string blob = to_utf16le(token);
  if (blob.size() > kMaxTokenBytes) return err(kTooLong);
  if (cancel.cancelled()) return err(kNoAnswer);

  const Schema schema(location_);
  const std::string target = location_.target();
  // The label is what keyring managers show; it is never read back.
  const std::string label =
      "Vandrel Design App keyring store v1: service " + location_.service + ", user " + location_.user;
  // The empty token is a valid blob of length 0; libsecret wants a non-null
  // pointer for it all the same.
  SecretValuePtr value(secret_value_new(blob.data(), static_cast<gssize>(blob.size()), "application/octet-stream"));
  auto result = run_call(cancel, [&](GAsyncReadyCallback done, gpointer data) {
    secret_password_store_binary(&schema.schema, SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), cancel.get(),
                                 done, data, "user", location_.user.c_str(), "service", location_.service.c_str(),
                                 "target", target.c_str(), nullptr);
  });
  if (!result) return err(kNoAnswer);
  GError* raw_error = nullptr;
  secret_password_store_finish(result.get(), &raw_error);
  GErrorPtr error(raw_error);
  if (error) return err(cancel.cancelled() ? kNoAnswer : describe(error.get()));
  return {};
}

Result<void> RefreshTokenStore::remove(const KeyringCancel& cancel) const {
  if (cancel.cancelled()) return err(kNoAnswer);
  const Schema schema(location_);
  const std::string target = location_.target();
  auto result = run_call(cancel, [&](GAsyncReadyCallback done, gpointer data) {
    secret_password_clear(&schema.schema, cancel.get(), done, data, "user", location_.user.c_str(), "service",
                          location_.service.c_str(), "target", target.c_str(), nullptr);
  });
  if (!result) return err(kNoAnswer);
  GError* raw_error = nullptr;
  // FALSE without an error means nothing was stored: that is a success.
  secret_password_clear_finish(result.get(), &raw_error);
  GErrorPtr error(raw_error);
  if (error) return err(cancel.cancelled() ? kNoAnswer : describe(error.get()));
  return {};
}

}  // namespace vd::auth
