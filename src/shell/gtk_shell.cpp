#include "shell/gtk_shell.hpp"

#include "shell/page_answer.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "shell/content_policy.hpp"
#include "shell/file_chooser.hpp"
#include "shell/local_network_filter.hpp"
#include "shell/plugins/os.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/startup_trace.hpp"
#include "utils/glib_ptr.hpp"

namespace vd::shell {

extern const char* const kBridgeScript;

using nlohmann::json;

namespace {

constexpr gint64 kMainQueueSliceUs = 10'000;

template <typename Json>
std::string to_json_text(const Json& value) {
  // Page-bound text: invalid UTF-8 is replaced rather than aborting the
  // reply, and non-ASCII is escaped so it is safe inside a script literal.
  return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

std::string os_values_json() { return to_json_text(json{{"type", "linux"}, {"version", os_version()}}); }

// "0.8.8" -> {0, 8, 8}; missing parts are 0.
std::array<guint, 3> version_parts(const std::string& version) {
  std::array<guint, 3> parts{};
  size_t i = 0;
  for (size_t pos = 0; i < parts.size() && pos <= version.size(); ++i) {
    parts[i] = static_cast<guint>(std::strtoul(version.c_str() + pos, nullptr, 10));
    pos = version.find('.', pos);
    if (pos == std::string::npos) break;
    ++pos;
  }
  return parts;
}

// ---- start-up timeline (DESIGN_APP_TRACE_STARTUP=1 only) ----

// The page's own timestamps, as [step, Unix ms] pairs: navigation and
// resource timing, paint timing and the application's "vd:" marks.
constexpr const char* kPageTimelineScript = R"JS((() => {
  const origin = performance.timeOrigin;
  const out = [];
  const add = (name, t) => { if (t > 0) out.push([name, origin + t]); };
  const nav = performance.getEntriesByType('navigation')[0];
  if (nav) {
    add('document requested', nav.requestStart);
    add('document received', nav.responseEnd);
    add('DOM interactive', nav.domInteractive);
    add('DOMContentLoaded done', nav.domContentLoadedEventEnd);
    add('load event done', nav.loadEventEnd);
  }
  for (const r of performance.getEntriesByType('resource'))
    add('fetched ' + r.name.replace(/^.*\//, ''), r.responseEnd);
  for (const e of performance.getEntriesByType('paint')) add(e.name, e.startTime);
  // The application's own marks; the framework's are left out.
  for (const e of performance.getEntriesByType('mark'))
    if (e.name.startsWith('vd:')) add(e.name, e.startTime);
  return JSON.stringify(out);
})())JS";

void print_page_timeline(GObject* view, GAsyncResult* result, gpointer label_data) {
  std::unique_ptr<std::string> label(static_cast<std::string*>(label_data));
  GError* raw_error = nullptr;
  GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  GErrorPtr error(raw_error);
  if (!value || !jsc_value_is_string(value.get())) return;
  json entries = json::parse(GCharPtr(jsc_value_to_string(value.get())).get(), nullptr, false);
  if (!entries.is_array()) return;
  std::vector<std::pair<double, std::string>> steps;
  for (const auto& e : entries)
    if (e.is_array() && e.size() == 2 && e[0].is_string() && e[1].is_number())
      steps.emplace_back(e[1].get<double>() - startup_trace::origin_epoch_ms(),
                         *label + " page: " + e[0].get<std::string>());
  std::sort(steps.begin(), steps.end());
  for (const auto& [ms, step] : steps) startup_trace::mark_at(ms, step);
}

void trace_load(WebKitWebView* view, WebKitLoadEvent event, gpointer label) {
  const char* what = event == WEBKIT_LOAD_STARTED     ? "load started"
                     : event == WEBKIT_LOAD_COMMITTED ? "load committed"
                     : event == WEBKIT_LOAD_FINISHED  ? "load finished"
                                                      : "load redirected";
  startup_trace::mark(std::string("host: ") + static_cast<const char*>(label) + " " + what);
  (void)view;
}

gboolean trace_map(GtkWidget* window, GdkEvent*, gpointer label) {
  std::string name = static_cast<const char*>(label);
  startup_trace::mark("host: " + name + " window mapped");
  // The page's own steps, once it has had time to paint (a hidden window
  // paints only when shown).
  struct Pending {
    GObjectPtr<GtkWidget> view;
    std::string label;
  };
  auto* pending =
      new Pending{GObjectPtr<GtkWidget>(GTK_WIDGET(g_object_ref(gtk_bin_get_child(GTK_BIN(window))))), name};
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 1500,
      [](gpointer data) {
        auto* p = static_cast<Pending*>(data);
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(p->view.get()), kPageTimelineScript, -1, nullptr, nullptr,
                                            nullptr, print_page_timeline, new std::string(p->label));
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<Pending*>(data); });
  return FALSE;
}

}  // namespace

GtkShell::GtkShell(const assets::AssetTable& assets, ShellOptions options)
    : assets_(assets), options_(std::move(options)) {
  app_.reset(gtk_application_new(options_.application_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
  g_signal_connect(app_.get(), "command-line", G_CALLBACK(on_command_line), this);
}

GtkShell::~GtkShell() {
  windows_.clear();
  context_.reset();
  app_.reset();
}

void GtkShell::attach(CommandHandler commands, PluginContext context, AccessList access) {
  reply_workers_ = context.runtime;
  plugins_ = std::make_unique<Plugins>(*this, std::move(context));
  bridge_token_ = new_bridge_token();
  bridge_ = std::make_unique<Bridge>(std::move(commands), *plugins_, std::move(access), bridge_token_);
}

void GtkShell::shutdown() {
  bridge_.reset();
  plugins_.reset();
}

void GtkShell::set_icon(const std::string& rgba, int size) {
  icon_rgba_ = rgba;
  icon_size_ = size;
}

int GtkShell::run(int argc, char** argv) {
  // Without a display or a session bus the program cannot work at all: say
  // so and end with the start-up failure status rather than GTK's own.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "fatal: cannot open the display\n");
    return kCannotStart;
  }
  startup_trace::mark("host: display opened");
  GError* raw_error = nullptr;
  if (!g_application_register(G_APPLICATION(app_.get()), nullptr, &raw_error)) {
    GErrorPtr error(raw_error);
    std::fprintf(stderr, "fatal: cannot register on the session bus: %s\n", error ? error->message : "unknown error");
    return kCannotStart;
  }
  // GLib would go on as a second, independent instance when there is no
  // bus; two instances would fight over the add-in port and the files.
  if (!g_application_get_dbus_connection(G_APPLICATION(app_.get()))) {
    std::fprintf(stderr, "fatal: no session bus to register the single instance on\n");
    return kCannotStart;
  }
  startup_trace::mark("host: registered on the session bus");
  return g_application_run(G_APPLICATION(app_.get()), argc, argv);
}

int GtkShell::on_command_line(GApplication* gapp, GApplicationCommandLine* cmdline, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  if (g_application_command_line_get_is_remote(cmdline)) {
    int argc = 0;
    GStrvPtr argv(g_application_command_line_get_arguments(cmdline, &argc));
    std::vector<std::string> args(argv.get(), argv.get() + argc);
    const gchar* cwd = g_application_command_line_get_cwd(cmdline);
    if (self->second_instance_hook_) self->second_instance_hook_(std::move(args), cwd ? cwd : "");
    return 0;
  }
  if (!self->started_) {
    self->started_ = true;
    startup_trace::mark("host: event loop ready");
    // Nothing may quit the program before a window that keeps it alive
    // exists, not even closing the splash window.
    g_application_hold(gapp);
    self->held_ = true;
    self->init_web_context();
    if (!self->icon_rgba_.empty()) {
      GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(self->icon_rgba_.data()),
                                                          GDK_COLORSPACE_RGB, TRUE, 8, self->icon_size_,
                                                          self->icon_size_, self->icon_size_ * 4, nullptr, nullptr));
      gtk_window_set_default_icon(icon.get());
    }
    startup_trace::mark("host: web context created");
    if (self->ready_hook_) self->ready_hook_();
  }
  return 0;
}

void GtkShell::release_startup_hold() {
  if (held_) {
    held_ = false;
    g_application_release(G_APPLICATION(app_.get()));
  }
}

void GtkShell::init_web_context() {
  std::string data = (options_.data_dir / "webview").string();
  std::string cache = (options_.data_dir / "webview-cache").string();
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
  webkit_web_context_register_uri_scheme(context_.get(), "app", on_app_scheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }
  compile_local_network_filter();
  if (startup_trace::enabled()) {
    // Emitted as each web process is launched.
    g_signal_connect(
        context_.get(), "initialize-web-extensions",
        G_CALLBACK(+[](WebKitWebContext*, gpointer) { startup_trace::mark("webkit: web process launched"); }), nullptr);
  }
}

// The webview fetches what pages name by address (pictures above all)
// itself, past the host's HTTP client and its rule for local addresses; this
// filter applies the rule to those loads, as far as the address shows it.
// Compiling takes tens of milliseconds and ends long before the first
// window is built; a window built sooner loads its page only once its filter
// is in place.
void GtkShell::compile_local_network_filter() {
  const std::string rules = local_network_rules(options_.local_network_origins);
  const std::string folder = (options_.data_dir / "content-filters").string();
  GObjectPtr<WebKitUserContentFilterStore> store(webkit_user_content_filter_store_new(folder.c_str()));
  GBytesPtr source(g_bytes_new(rules.data(), rules.size()));
  filter_pending_ = true;
  webkit_user_content_filter_store_save(
      store.get(), "local-networks", source.get(), nullptr,
      +[](GObject* object, GAsyncResult* result, gpointer data) {
        GError* raw_error = nullptr;
        WebKitUserContentFilter* filter =
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(object), result, &raw_error);
        GErrorPtr error(raw_error);
        if (!filter)
          std::fprintf(stderr, "error: could not build the filter for local network addresses: %s\n",
                       error ? error->message : "unknown error");
        static_cast<GtkShell*>(data)->on_local_network_filter(filter);
      },
      this);
}

void GtkShell::on_local_network_filter(WebKitUserContentFilter* filter) {
  startup_trace::mark("host: local network filter compiled");
  filter_pending_ = false;
  local_network_filter_.reset(filter);
  for (auto& [label, w] : windows_) {
    if (local_network_filter_) webkit_user_content_manager_add_filter(w->content, local_network_filter_.get());
    if (!w->pending_uri.empty()) webkit_web_view_load_uri(w->view, w->pending_uri.c_str());
    w->pending_uri.clear();
  }
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Design App");
  auto [major, minor, patch] = version_parts(self->options_.package.version);
  webkit_application_info_set_version(info, major, minor, patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

WebKitWebView* GtkShell::on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  // The driver opens its session as soon as the first page exists, which is
  // usually the splash window, and the splash goes away once start-up has
  // chosen the window that stays. Handing the driver the splash would leave
  // its session on a closed window, so keep the event loop turning here (the
  // signal must answer synchronously) until a window that keeps the process
  // alive exists. The update check has its own bound, so the wait normally
  // ends well before the limit.
  constexpr guint kWaitLimitSeconds = 90;
  bool expired = false;
  guint timer = g_timeout_add_seconds(
      kWaitLimitSeconds,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  auto lasting = [self]() -> Window* {
    for (auto& [label, w] : self->windows_)
      if (w->keeps_process_alive) return w.get();
    return nullptr;
  };
  while (!expired && !lasting()) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(timer);
  if (Window* w = lasting()) return w->view;
  return self->windows_.empty() ? nullptr : self->windows_.begin()->second->view;
}

// ---- main-thread queue ------------------------------------------------------

void GtkShell::post_main(std::function<void()> fn) {
  std::lock_guard lock(queue_mutex_);
  queue_.push_back(std::move(fn));
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain_main_queue, this, nullptr);
  }
}

gboolean GtkShell::drain_main_queue(gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  // A slice at a time: handing a large page reply to WebKit takes tens of
  // milliseconds, and input and drawing must get their turn between two.
  const gint64 slice_end = g_get_monotonic_time() + kMainQueueSliceUs;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(self->queue_mutex_);
      if (self->queue_.empty()) {
        self->drain_scheduled_ = false;
        return G_SOURCE_REMOVE;
      }
      fn = std::move(self->queue_.front());
      self->queue_.pop_front();
    }
    try {
      fn();
    } catch (const std::exception& e) {
      // One failed job must not take the event loop (or the jobs queued
      // behind it) down.
      g_critical("main-thread job failed: %s", e.what());
    }
    if (g_get_monotonic_time() >= slice_end) {
      // The rest comes back a millisecond later at the default priority: a
      // frame that fell due meanwhile is drawn first, and the queue is
      // never starved by the engine's own busy sources, as it was below
      // drawing's priority while a page animated (drain_scheduled_ stays
      // set: order is kept).
      g_timeout_add_full(G_PRIORITY_DEFAULT, 1, drain_main_queue, self, nullptr);
      return G_SOURCE_REMOVE;
    }
  }
}

// ---- asset scheme -------------------------------------------------------------

void GtkShell::on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !is_app_origin_uri(uri)) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "unknown host"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = self->assets_.resolve(path && *path ? path : "/");
  if (!served) {
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", served.error().c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  auto* body = new std::string(std::move(served->body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  std::string content_type(served->mime_type);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  // Pages and workers load only the app's own files; frames, outside
  // scripts and outside connections beyond the program's own list are
  // refused.
  if (const std::string policy = response_policy(content_type, self->options_.content_policy, *body); !policy.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// ---- windows --------------------------------------------------------------------

std::string GtkShell::bridge_script() const {
  std::string script = kBridgeScript;
  const std::string marker = "__HOST_OS__";
  if (auto pos = script.find(marker); pos != std::string::npos) script.replace(pos, marker.size(), os_values_json());
  const std::string token_marker = "__HOST_TOKEN__";
  if (auto pos = script.find(token_marker); pos != std::string::npos)
    script.replace(pos, token_marker.size(), to_json_text(json(bridge_token_)));
  return script;
}

GtkShell::Window* GtkShell::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

GtkWindow* GtkShell::gtk_window(const std::string& label) {
  Window* w = find(label);
  return w ? w->window : nullptr;
}

void GtkShell::build_window(const WindowSpec& spec) {
  if (find(spec.label) || !context_) return;
  auto w = std::make_unique<Window>();
  w->label = spec.label;
  w->keeps_process_alive = spec.keeps_process_alive;
  w->order = ++built_windows_;

  GtkWidget* win = gtk_application_window_new(app_.get());
  w->window = GTK_WINDOW(win);
  gtk_window_set_title(w->window, spec.title.c_str());
  // The label as the X window role tells the windows apart for window
  // managers, session tools and the desktop tests.
  gtk_window_set_role(w->window, spec.label.c_str());
  if (spec.min_width > 0) {
    GdkGeometry geometry{};
    geometry.min_width = spec.min_width;
    geometry.min_height = spec.min_height;
    gtk_window_set_geometry_hints(w->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_default_size(w->window, spec.width, spec.height);
  gtk_window_set_resizable(w->window, spec.resizable);
  gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(w->window, FALSE);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(win))) {
    gtk_widget_set_visual(win, visual);
    gtk_widget_set_app_paintable(win, TRUE);
  }

  GObjectPtr<WebKitUserContentManager> content_ref(webkit_user_content_manager_new());
  WebKitUserContentManager* content = content_ref.get();
  std::string script_text = bridge_script();
  WebKitUserScript* script = webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  if (local_network_filter_) webkit_user_content_manager_add_filter(content, local_network_filter_.get());
  g_signal_connect(content, "script-message-with-reply-received::host", G_CALLBACK(on_script_message), w.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "host", nullptr);

  gboolean automated = options_.automation ? TRUE : FALSE;
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                         content, "is-controlled-by-automation", automated, nullptr));
  content_ref.reset();  // the view holds it now
  install_file_chooser(w->view, content);
  if (!spec.gpu_compositing) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(w->view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  if (automated) {
    // The driver closes its windows through the page ("close" on the view),
    // for instance when its session ends.
    g_signal_connect_swapped(w->view, "close", G_CALLBACK(gtk_window_close), w->window);
  }
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(w->view, &clear);
  g_object_set_data(G_OBJECT(w->view), "vd-shell", this);
  g_object_set_data(G_OBJECT(content), "vd-shell", this);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  // File drops reach the page as DOM drag-and-drop events (WebKitGTK hands
  // the page no files from them: only a drop onto a file input fills that
  // input); what the page does not handle would make the webview open the
  // file, which the navigation policy refuses (no page leaves the app origin).
  w->content = content;
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(w->view));
  gtk_widget_show(GTK_WIDGET(w->view));
  if (!spec.resizable) gtk_widget_set_size_request(GTK_WIDGET(w->view), spec.width, spec.height);

  g_signal_connect(win, "destroy", G_CALLBACK(on_window_destroy), w.get());
  g_signal_connect(win, "configure-event", G_CALLBACK(on_configure), w.get());
  g_object_set_data(G_OBJECT(win), "vd-shell", this);

  std::string uri = std::string(kAppOrigin) + spec.page;
  if (startup_trace::enabled()) {
    auto free_label = [](gpointer label, GClosure*) { g_free(label); };
    g_signal_connect_data(w->view, "load-changed", G_CALLBACK(trace_load), g_strdup(w->label.c_str()), free_label,
                          GConnectFlags(0));
    g_signal_connect_data(win, "map-event", G_CALLBACK(trace_map), g_strdup(w->label.c_str()), free_label,
                          GConnectFlags(0));
    gtk_widget_add_events(win, GDK_STRUCTURE_MASK);
    startup_trace::mark("host: " + spec.label + " window and view built");
  }
  if (filter_pending_)
    w->pending_uri = uri;
  else
    webkit_web_view_load_uri(w->view, uri.c_str());
  if (spec.visible) gtk_window_present(w->window);

  windows_[spec.label] = std::move(w);
  if (spec.keeps_process_alive) release_startup_hold();
}

void GtkShell::on_window_destroy(GtkWidget* widget, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // The content manager and the view are reference-counted and may outlive
  // the window (an automation session holds them): nothing may reach the
  // freed record afterwards.
  if (w->content) g_signal_handlers_disconnect_by_data(w->content, w);
  g_signal_handlers_disconnect_by_data(widget, w);
  auto* self = static_cast<GtkShell*>(g_object_get_data(G_OBJECT(widget), "vd-shell"));
  if (self) {
    self->sliced_replies_->drop_window(w->label);
    self->windows_.erase(w->label);
  }
}

gboolean GtkShell::on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  auto* self = static_cast<GtkShell*>(g_object_get_data(G_OBJECT(widget), "vd-shell"));
  if (self && w->listeners.count("host://resize")) {
    int scale = gtk_widget_get_scale_factor(widget);
    nlohmann::ordered_json size{{"width", event->width * scale}, {"height", event->height * scale}};
    self->deliver_event(w->label, "host://resize", size);
  }
  return FALSE;
}

bool GtkShell::window_exists(const std::string& label) { return find(label) != nullptr; }

void GtkShell::close_window(const std::string& label) {
  if (Window* w = find(label)) gtk_window_close(w->window);
}

std::optional<bool> GtkShell::window_visible(const std::string& label) {
  Window* w = find(label);
  if (!w) return std::nullopt;
  return gtk_widget_get_visible(GTK_WIDGET(w->window)) != FALSE;
}

void GtkShell::show_window(const std::string& label) {
  startup_trace::mark("host: show " + label);
  if (Window* w = find(label)) gtk_window_present(w->window);
}

void GtkShell::unminimize_and_focus(const std::string& label) {
  Window* w = find(label);
  if (!w) return;
  gtk_window_deiconify(w->window);
  // Focusing a hidden window would show it; a hidden main window stays hidden.
  if (gtk_widget_get_visible(GTK_WIDGET(w->window))) gtk_window_present(w->window);
}

void GtkShell::open_with_system(const std::string& uri_or_path, std::function<void(std::string error)> done) {
  std::string uri = uri_or_path;
  if (!uri.empty() && uri.front() == '/') {
    GObjectPtr<GFile> file(g_file_new_for_path(uri.c_str()));
    GCharPtr u(g_file_get_uri(file.get()));
    uri = u.get();
  }
  post_main([uri, done = std::move(done)] {
    GError* raw_error = nullptr;
    // The system's default handler; nothing is passed through a shell.
    g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw_error);
    GErrorPtr error(raw_error);
    if (done) done(error ? std::string(error->message ? error->message : "failed to open") : std::string());
  });
}

void GtkShell::emit_to(const std::string& label, const std::string& event, nlohmann::ordered_json payload) {
  post_main([this, label, event, payload = std::move(payload)] { deliver_event(label, event, payload); });
}

std::vector<std::string> GtkShell::window_labels() const {
  std::vector<const Window*> built;
  for (const auto& [label, w] : windows_) built.push_back(w.get());
  std::sort(built.begin(), built.end(), [](const Window* a, const Window* b) { return a->order < b->order; });
  std::vector<std::string> labels;
  for (const Window* w : built) labels.push_back(w->label);
  return labels;
}

void GtkShell::deliver_event(const std::string& label, const std::string& event,
                             const nlohmann::ordered_json& payload) {
  Window* w = find(label);
  if (!w || !w->listeners.count(event)) return;
  std::string script =
      "window.__HOST__&&window.__HOST__.__dispatch(" + to_json_text(json(event)) + "," + to_json_text(payload) + ");";
  webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::add_listener(const std::string& label, const std::string& event, long id) {
  if (Window* w = find(label)) w->listeners[event].insert(id);
}

void GtkShell::remove_listener(const std::string& label, const std::string& event, long id) {
  Window* w = find(label);
  if (!w) return;
  auto it = w->listeners.find(event);
  if (it == w->listeners.end()) return;
  it->second.erase(id);
  if (it->second.empty()) w->listeners.erase(it);
}

// ---- bridge -----------------------------------------------------------------------

gboolean GtkShell::on_script_message(WebKitUserContentManager* content, JSCValue* value,
                                     WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Window*>(data);
  auto* self = static_cast<GtkShell*>(g_object_get_data(G_OBJECT(content), "vd-shell"));
  if (!self || !self->bridge_) return FALSE;
  std::string message;
  if (jsc_value_is_string(value)) message = GCharPtr(jsc_value_to_string(value)).get();
  const gchar* page = webkit_web_view_get_uri(w->view);
  // The answer holds its own references to the reply and the script
  // context. The text is built on a worker (write_reply); this thread only
  // turns the finished text into the page's value.
  DeliverText deliver = page_answer([self](std::function<void()> task) { self->post_main(std::move(task)); }, reply,
                                    jsc_value_get_context(value));
  // Long replies go in slices, one main-loop task each (bridge.hpp).
  const auto now = SlicedReplies::Clock::now();
  self->sliced_replies_->drop_idle(now);
  if (message.starts_with(SlicedReplies::kRequestStart)) {
    deliver(is_app_origin_uri(page ? page : "")
                ? self->sliced_replies_->answer(w->label, message, self->bridge_token_, now)
                : "!message refused: not from the app origin",
            {});
    return TRUE;
  }
  deliver = [deliver, slices = self->sliced_replies_, label = w->label](std::string text, ReplyBudget::Hold hold) {
    if (!slices->too_long(text.size())) {
      deliver(std::move(text), std::move(hold));
      return;
    }
    deliver(slices->keep(label, std::move(text), std::move(hold), SlicedReplies::Clock::now()), {});
  };
  if (startup_trace::enabled()) {
    // The command's name: the bridge script's messages start {"cmd":"<name>"
    constexpr std::string_view kStart = R"({"cmd":")";
    std::string name = "?";
    if (message.rfind(kStart, 0) == 0)
      name = message.substr(kStart.size(), message.find('"', kStart.size()) - kStart.size());
    startup_trace::mark("host: " + w->label + " calls " + name);
    deliver = [deliver, name](std::string text, ReplyBudget::Hold hold) {
      startup_trace::mark("host: answered " + name);
      deliver(std::move(text), std::move(hold));
    };
  }
  // Exactly one answer reaches the page: the references above are dropped
  // when it is delivered, so a second one (a handler that answered and then
  // threw) must not get through.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto respond = [self, deliver, answered](Reply r) {
    if (answered->exchange(true)) return;
    write_reply(self->reply_workers_, self->reply_budget_, std::move(r), deliver);
  };
  try {
    self->bridge_->handle_message(w->label, page ? page : "", message, respond);
  } catch (const std::exception& e) {
    // Whatever the page sent, it gets an answer and the program stays up.
    respond(Reply::failure(std::string("host error: ") + e.what()));
  }
  return TRUE;
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  bool same_document = target == "about:blank" || target == "about:srcdoc";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_app_origin_uri(target) || same_document))
    return FALSE;
  // Never leave the app origin, never open a second webview.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace vd::shell
