#pragma once
// The keyring of with_keyring.sh with its login collection locked and a
// password prompt that is shown and never answered: the user who walked away
// from the unlock dialog. gnome-keyring asks the session's prompter
// ("org.gnome.keyring.SystemPrompter") for the password; this owns that name
// on the test's session bus before the daemon starts one of its own, takes
// each prompt, reports it shown and never answers it (on a GLib thread of its
// own). A keyring operation that needs the collection then waits until it is
// cancelled.
//
//   LockedKeyring locked;   // after storing what the test needs
//   auto r = RefreshTokenStore().get(cancel);   // waits until `cancel` fires
//
// The collection stays locked for the rest of the process: ctest runs each
// test in a process and a keyring of its own.
#include "utils/glib_ptr.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <atomic>
#include <string>
#include <thread>

namespace vd::test {

class LockedKeyring {
 public:
  LockedKeyring() {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::atomic<bool> owned{false};
    thread_ = std::thread([this, &owned] {
      g_main_context_push_thread_default(context_);
      serve(owned);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    while (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lock_default_collection();
  }

  ~LockedKeyring() {
    g_main_loop_quit(loop_);
    thread_.join();
    if (connection_) {
      if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
      g_object_unref(connection_);
    }
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  LockedKeyring(const LockedKeyring&) = delete;
  LockedKeyring& operator=(const LockedKeyring&) = delete;

  // Prompts shown so far.
  unsigned prompts_shown() const { return shown_; }

 private:
  static constexpr const char* kInterface = "org.gnome.keyring.internal.Prompter";
  static constexpr const char* kCallbackInterface = "org.gnome.keyring.internal.Prompter.Callback";

  // On the prompter's thread.
  void serve(std::atomic<bool>& owned) {
    static const char* kXml =
        "<node><interface name='org.gnome.keyring.internal.Prompter'>"
        "<method name='BeginPrompting'><arg name='callback' type='o' direction='in'/></method>"
        "<method name='PerformPrompt'><arg name='callback' type='o' direction='in'/>"
        "<arg name='type' type='s' direction='in'/><arg name='properties' type='a{sv}' direction='in'/>"
        "<arg name='exchange' type='s' direction='in'/></method>"
        "<method name='StopPrompting'><arg name='callback' type='o' direction='in'/></method>"
        "</interface></node>";
    GError* raw = nullptr;
    // A connection of its own: the keyring calls the prompter while the
    // test's own connection may be waiting on the keyring.
    GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    if (address)
      connection_ = g_dbus_connection_new_for_address_sync(
          address.get(),
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &raw);
    GErrorPtr error(raw);
    if (!connection_) {
      ADD_FAILURE() << "no session bus: " << (error ? error->message : "");
      owned = true;
      return;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&LockedKeyring::on_call, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, "/org/gnome/keyring/Prompter", node->interfaces[0],
                                                      &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.gnome.keyring.SystemPrompter", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
    GErrorPtr request_error(raw);
    guint32 answer = 0;
    if (reply) {
      g_variant_get(reply, "(u)", &answer);
      g_variant_unref(reply);
    }
    if (answer != 1 /* PRIMARY_OWNER */)
      ADD_FAILURE() << "could not own the prompter's name: " << (request_error ? request_error->message : "");
    owned = true;
  }

  static void on_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<LockedKeyring*>(data);
    const gchar* callback = nullptr;
    g_variant_get_child(parameters, 0, "&o", &callback);
    const std::string path = callback ? callback : "";
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (g_strcmp0(method, "BeginPrompting") == 0) {
      // Ready for the prompt, with this side's half of the secret exchange
      // (a well-formed public value; no secret ever comes back).
      guchar key[192];
      for (unsigned i = 0; i < sizeof key; ++i) key[i] = static_cast<guchar>(i * 37 + 11);
      key[0] = 0x7f;
      GCharPtr encoded(g_base64_encode(key, sizeof key));
      const std::string exchange = std::string("[sx-aes-1]\npublic=") + encoded.get() + "\n";
      g_dbus_connection_call(connection, sender, path.c_str(), kCallbackInterface, "PromptReady",
                             g_variant_new("(sa{sv}s)", "", nullptr, exchange.c_str()), nullptr,
                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    } else if (g_strcmp0(method, "PerformPrompt") == 0) {
      ++self->shown_;  // shown, and never answered
    } else if (g_strcmp0(method, "StopPrompting") == 0) {
      g_dbus_connection_call(connection, sender, path.c_str(), kCallbackInterface, "PromptDone",
                             g_variant_new("()"), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
  }

  static void lock_default_collection() {
    GError* raw = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw);
    GErrorPtr error(raw);
    ASSERT_TRUE(service) << error->message;
    GObjectPtr<SecretService> owned_service(service);
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw);
    error.reset(raw);
    ASSERT_TRUE(collection) << (error ? error->message : "no default collection");
    GObjectPtr<SecretCollection> owned_collection(collection);
    GList* objects = g_list_append(nullptr, collection);
    const gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &raw);
    g_list_free(objects);
    error.reset(raw);
    ASSERT_EQ(locked, 1) << (error ? error->message : "");
  }

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  std::atomic<unsigned> shown_{0};
};

}  // namespace vd::test
