#pragma once
// The desktop shell on GTK 3 and WebKitGTK: the application object with
// single-instance handling, windows by label, the app:// asset scheme, the
// page bridge and the FIFO queue onto the main thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "shell/assets/asset_table.hpp"
#include "shell/bridge.hpp"
#include "shell/package_info.hpp"
#include "shell/plugins/plugin.hpp"
#include "shell/shell_api.hpp"
#include "utils/glib_ptr.hpp"

namespace vd::shell {

class Plugins;

struct ShellOptions {
  // Lets WebKitWebDriver drive the main window.
  bool automation = false;
  std::filesystem::path data_dir;  // persistent web storage lives under it
  std::string application_id;      // the single-instance name on the session bus
  PackageInfo package;             // reported to the automation driver
  // Content-Security-Policy directives of every page, without script-src
  // (the shell adds that from the page's own scripts); none when empty.
  std::string content_policy;
  // The only origins ("scheme://host:port") pages may load from when their
  // host is written as a local address (loopback, private, link-local) or a
  // localhost name: the program's own services. See local_network_filter.hpp.
  std::vector<std::string> local_network_origins;
};

class GtkShell final : public ShellApi {
 public:
  GtkShell(const assets::AssetTable& assets, ShellOptions options);
  ~GtkShell() override;

  // Called on the main thread when the event loop is ready (first start).
  void set_ready_hook(std::function<void()> hook) { ready_hook_ = std::move(hook); }
  // Called on the main thread for every later start of the program.
  void set_second_instance_hook(std::function<void(std::vector<std::string> args, std::string cwd)> hook) {
    second_instance_hook_ = std::move(hook);
  }
  // The program's side: its commands, what plugins may use, and which
  // window may call what. Before run().
  void attach(CommandHandler commands, PluginContext context, AccessList access);
  // Default icon of every window: square RGBA pixels.
  void set_icon(const std::string& rgba, int size);

  // Runs the event loop; returns the exit status. When the program cannot
  // start at all (no display, no session bus) writes why to standard error
  // and returns kCannotStart.
  int run(int argc, char** argv);
  static constexpr int kCannotStart = 101;
  // After the loop: drops the bridge and the plugins (and their requests in
  // flight) while the application's HTTP client still exists.
  void shutdown();

  // ShellApi
  void post_main(std::function<void()> fn) override;
  void build_window(const WindowSpec& spec) override;
  bool window_exists(const std::string& label) override;
  void close_window(const std::string& label) override;
  std::optional<bool> window_visible(const std::string& label) override;
  void show_window(const std::string& label) override;
  void unminimize_and_focus(const std::string& label) override;
  void open_with_system(const std::string& uri_or_path, std::function<void(std::string error)> done = {}) override;
  void emit_to(const std::string& label, const std::string& event, nlohmann::ordered_json payload) override;

  // For the plugins (main thread).
  GtkWindow* gtk_window(const std::string& label);
  // Labels of the windows that exist, in the order they were built.
  std::vector<std::string> window_labels() const;
  void deliver_event(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload);
  void add_listener(const std::string& label, const std::string& event, long id);
  void remove_listener(const std::string& label, const std::string& event, long id);
  GApplication* gapp() { return G_APPLICATION(app_.get()); }

 private:
  struct Window {
    std::string label;
    bool keeps_process_alive = false;
    unsigned long order = 0;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;  // owned by the view
    std::string pending_uri;                      // loaded once the content filter is in place
    std::map<std::string, std::set<long>> listeners;
  };

  static int on_command_line(GApplication*, GApplicationCommandLine*, gpointer);
  static void on_startup(GApplication*, gpointer);
  static gboolean drain_main_queue(gpointer self);
  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer window);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static void on_window_destroy(GtkWidget*, gpointer window);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer window);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  void init_web_context();
  void compile_local_network_filter();
  void on_local_network_filter(WebKitUserContentFilter* filter);
  Window* find(const std::string& label);
  std::string bridge_script() const;
  // A window that keeps the process alive has appeared.
  void release_startup_hold();

  const assets::AssetTable& assets_;
  ShellOptions options_;
  GObjectPtr<GtkApplication> app_;
  GObjectPtr<WebKitWebContext> context_;
  struct FilterDeleter {
    void operator()(WebKitUserContentFilter* f) const { webkit_user_content_filter_unref(f); }
  };
  // Added to every window's content; null while it is being built and when
  // it could not be.
  std::unique_ptr<WebKitUserContentFilter, FilterDeleter> local_network_filter_;
  bool filter_pending_ = false;
  unsigned long built_windows_ = 0;
  std::unique_ptr<Plugins> plugins_;
  std::unique_ptr<Bridge> bridge_;
  std::string bridge_token_;
  // Where replies are written, and the one budget of replies in flight.
  boost::asio::any_io_executor reply_workers_;
  ReplyBudget reply_budget_;
  // Long replies waiting for the page to ask for their slices.
  std::shared_ptr<SlicedReplies> sliced_replies_ = std::make_shared<SlicedReplies>();
  std::map<std::string, std::unique_ptr<Window>> windows_;
  std::function<void()> ready_hook_;
  std::function<void(std::vector<std::string>, std::string)> second_instance_hook_;
  std::string icon_rgba_;
  int icon_size_ = 0;
  bool started_ = false;
  bool held_ = false;

  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
};

}  // namespace vd::shell
