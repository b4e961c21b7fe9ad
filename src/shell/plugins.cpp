/*
 * Carries out the page's "plugin:<namespace>|<command>" calls. Plugins::handle splits the name and
 * moves the reply into the method for that namespace, or answers simple queries itself. Window and
 * event calls are answered before the method returns, while a file dialog keeps its reply until
 * the user responds. File, HTTP, updater and opener work runs as coroutines on the application's
 * thread pool through spawn_replying, so the thread that called handle is not held up. The caller
 * passes in the Permission it obtained, and its scope is applied here to opener and HTTP calls.
 */
#include "shell/plugins.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <filesystem>

#include "shell/gtk_shell.hpp"
#include "shell/updater_service.hpp"
#include "utils/program_path.hpp"

namespace vd::shell {

using nlohmann::json;
namespace fs_ = std::filesystem;

namespace {

// Without an argument the page receives JSON null, the answer of commands that have nothing to
// return.
BridgeReply ok(json v = nullptr) { return {true, std::move(v)}; }
BridgeReply fail(std::string text) { return {false, std::move(text)}; }

// Page arguments are outside input: read them only after checking types.
bool arg_bool(const json& args, const char* key, bool fallback) {
  if (args.is_object() && args.contains(key) && args[key].is_boolean()) return args[key].get<bool>();
  return fallback;
}

// Reads the number as long long first, so that a value outside int gives the fallback instead of
// being cut down: 3000000000 returns `fallback`.
int arg_int(const json& args, const char* key, int fallback) {
  if (args.is_object() && args.contains(key) && args[key].is_number_integer()) {
    auto v = args[key].get<long long>();
    if (v >= INT_MIN && v <= INT_MAX) return static_cast<int>(v);
  }
  return fallback;
}

// A missing key and a value of another type both give an empty string, which callers treat as "not
// given".
std::string arg_text(const json& args, const char* key) {
  if (args.is_object() && args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
  return {};
}

// JSON strings hold text, not raw bytes, so file contents travel as Base64. That takes four
// characters for three bytes, so a 3 MiB file becomes 4 MiB of text. GLib allocates its result,
// hence the copy and the g_free.
std::string base64(const std::string& bytes) {
  gchar* b = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = b;
  g_free(b);
  return out;
}

// GDK gives geometry in logical pixels and the page receives physical ones, so size and position
// are multiplied by the scale factor: 1280x720 at scale 2 is reported as 2560x1440. A null monitor
// becomes JSON null, so callers can pass GDK's result on unchecked.
json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle r{};
  gdk_monitor_get_geometry(monitor, &r);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return json{{"name", model ? model : ""},
              {"size", {{"width", r.width * scale}, {"height", r.height * scale}}},
              {"position", {{"x", r.x * scale}, {"y", r.y * scale}}},
              {"scaleFactor", scale}};
}

// Runs a task on the runtime; the page gets an answer even when the task
// ends with an exception.
void spawn_replying(boost::asio::thread_pool& runtime, boost::asio::awaitable<BridgeReply> task, ReplyFn reply) {
  // The completion handler owns the reply and calls it once, whether the task returned or threw.
  // It runs on the pool, so the reply must be callable away from the GTK thread. When `e` is set,
  // `r` holds no result of the task and is replaced with an error text.
  boost::asio::co_spawn(runtime, std::move(task), [reply = std::move(reply)](std::exception_ptr e, BridgeReply r) {
    if (e) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        r = fail(std::string("host error: ") + ex.what());
      } catch (...) {
        r = fail("host error");
      }
    }
    reply(std::move(r));
  });
}

// Largest file a page may read back through the bridge.
constexpr std::uintmax_t kMaxReadBytes = 256u << 20;

// Reads a file that must still resolve to `resolved` (no symbolic link at
// its last step), at most kMaxReadBytes.
Result<std::string> read_resolved_file(const fs_::path& resolved) {
  // O_CLOEXEC keeps the descriptor out of programs started while the file is open, such as the new
  // process of a restart.
  int fd = ::open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return err("failed to read file: " + std::string(std::strerror(errno)));
  struct stat st {};
  // The type and size are taken from the open descriptor, not from the path, so they describe the
  // very file that is read below even if the path is replaced meanwhile. Folders, devices and
  // pipes are refused here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return err("failed to read file: not a regular file");
  }
  // Tested before the buffer is allocated, so an oversized file costs no memory.
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxReadBytes) {
    ::close(fd);
    return err("failed to read file: larger than 256 MiB");
  }
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  // A read may return fewer bytes than asked for or be interrupted by a signal, so it is repeated
  // until the buffer is full. If the file has shrunk since fstat, read returns 0 and the buffer is
  // cut to what arrived. Bytes appended after fstat are not read.
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  return bytes;
}

}  // namespace

// Turns the first of GLib's language names into the form web pages use: "de_DE.UTF-8" is cut at
// the dot to "de_DE" and becomes "de-DE", and "sr_RS@latin" becomes "sr-RS". The "C" and "POSIX"
// locales name no language, so they give "en-US". The list belongs to GLib and must not be freed.
std::string system_locale() {
  const gchar* const* names = g_get_language_names();
  std::string name = names && names[0] ? names[0] : "C";
  if (auto dot = name.find_first_of(".@"); dot != std::string::npos) name.resize(dot);
  if (name == "C" || name == "POSIX" || name.empty()) return "en-US";
  for (char& c : name)
    if (c == '_') c = '-';
  return name;
}

// Resolves symbolic links and ".." in both paths, then compares them component by component. A
// plain prefix test would take "/home/a/Downloads2" for a path inside "/home/a/Downloads". The
// folder itself counts as inside, and the target need not exist. A path that cannot be resolved,
// or an empty folder, gives false.
bool path_is_inside(const std::string& path, const std::string& folder) {
  std::error_code ec;
  fs_::path base = fs_::weakly_canonical(folder, ec);
  if (ec || base.empty()) return false;
  fs_::path target = fs_::weakly_canonical(path, ec);
  if (ec) return false;
  auto b = base.begin();
  auto t = target.begin();
  for (; b != base.end(); ++b, ++t) {
    if (b->empty()) continue;  // trailing separator
    if (t == target.end() || *t != *b) return false;
  }
  return true;
}

// The channel keeps using the application's HTTP client, which therefore must outlive the sends
// started through it.
Plugins::Plugins(GtkShell& shell) : shell_(shell), http_(std::make_unique<HttpChannel>(shell.app()->http())) {}

Plugins::~Plugins() = default;

void Plugins::handle(const std::string& label, const std::string& command, const json& args,
                     const Permission& permission, ReplyFn reply) {
  auto bar = command.find('|');
  // The prefix "plugin:" has 7 characters. In "plugin:window|close" the bar is at 13, so the
  // namespace is the 6 characters from 7, "window", and the command is "close".
  std::string ns = command.substr(7, bar - 7);
  std::string cmd = command.substr(bar + 1);

  if (ns == "window") return window(label, cmd, args, std::move(reply));
  if (ns == "event") return event(label, cmd, args, std::move(reply));
  if (ns == "fs") return fs(cmd, args, std::move(reply));
  if (ns == "dialog") return dialog(label, args, std::move(reply));
  if (ns == "process") return process(cmd, args, std::move(reply));
  if (ns == "updater") return updater(cmd, std::move(reply));
  if (ns == "http") return http(cmd, args, permission, std::move(reply));
  // An unknown command of this namespace or of "os" falls through to the refusal at the end, so
  // the page still gets an answer.
  if (ns == "app") {
    const PackageInfo& p = shell_.app()->package();
    if (cmd == "name") return reply(ok(p.product_name));
    if (cmd == "version") return reply(ok(p.version));
    if (cmd == "shell_version") return reply(ok(p.version));
  }
  if (ns == "os") {
    if (cmd == "locale") return reply(ok(system_locale()));
    if (cmd == "os_type") return reply(ok("linux"));
    if (cmd == "version") {
      // The string is allocated by GLib and is null when the system's release data has no version;
      // the page then gets an empty text.
      gchar* v = g_get_os_info(G_OS_INFO_KEY_VERSION_ID);
      std::string version = v ? v : "";
      g_free(v);
      return reply(ok(version));
    }
  }
  if (ns == "opener" && cmd == "open_path") {
    std::string path = arg_text(args, "path");
    // The empty test comes first because the next check reads the path's first character.
    if (path.empty() || !scope_allows(permission, path)) return reply(fail("path not allowed on the opener scope"));
    if (path.front() != '/') return reply(fail("open_path needs an absolute path"));
    // The coroutine lambda captures nothing and takes what it needs as parameters. Parameters are
    // kept in the coroutine's frame, whereas captures would die with the lambda object when this
    // function returns, before the task has finished. The shell is held by reference and must
    // outlive the task.
    auto task = [](GtkShell& shell, std::string path) -> boost::asio::awaitable<BridgeReply> {
      std::error_code ec;
      if (!fs_::exists(path, ec)) co_return fail("path does not exist: " + path);
      shell.open_with_system(path);
      co_return ok();
    };
    spawn_replying(shell_.app()->runtime(), task(shell_, path), std::move(reply));
    return;
  }
  reply(fail(command + " is not supported by this shell"));
}

// Makes GTK calls directly, so it must run on the GTK thread. The window acted on is the one named
// by `label`.
void Plugins::window(const std::string& label, const std::string& cmd, const json& args, ReplyFn reply) {
  (void)args;
  GtkWindow* w = shell_.gtk_window(label);
  if (!w) return reply(fail("window not found"));
  GtkWidget* widget = GTK_WIDGET(w);
  // Null until the window is realized. The state is then 0, so the window is reported as neither
  // minimized nor fullscreen.
  GdkWindow* gdk = gtk_widget_get_window(widget);
  GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  // GTK measures in logical pixels and the page in physical ones. Sizes and positions are
  // multiplied by this factor on the way out and divided by it on the way in: 800x600 at scale 2
  // is answered as 1600x1200.
  int scale = gtk_widget_get_scale_factor(widget);

  // Works like a press on the title bar's close button: a delete-event handler may still keep the
  // window open, so the answer means that closing was requested.
  if (cmd == "close") { gtk_window_close(w); return reply(ok()); }
  if (cmd == "minimize") { gtk_window_iconify(w); return reply(ok()); }
  if (cmd == "toggle_maximize" || cmd == "internal_toggle_maximize") {
    // A window of fixed size is left as it is, and the page still gets a success.
    if (!gtk_window_get_resizable(w)) return reply(ok());
    if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w); else gtk_window_maximize(w);
    return reply(ok());
  }
  if (cmd == "set_focus") { gtk_window_present(w); return reply(ok()); }
  if (cmd == "start_dragging") {
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return reply(fail("no pointer device"));
    int x = 0, y = 0;
    // The window manager takes over the drag and needs the pointer's position on the screen, not
    // within the window. Button 1 is the one held down during the drag.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
    return reply(ok());
  }
  if (cmd == "is_maximized") return reply(ok(gtk_window_is_maximized(w) != FALSE));
  if (cmd == "is_minimized") return reply(ok((state & GDK_WINDOW_STATE_ICONIFIED) != 0));
  if (cmd == "is_fullscreen") return reply(ok((state & GDK_WINDOW_STATE_FULLSCREEN) != 0));
  if (cmd == "is_focused") return reply(ok(gtk_window_is_active(w) != FALSE));
  if (cmd == "is_visible") return reply(ok(gtk_widget_get_visible(widget) != FALSE));
  if (cmd == "is_decorated") return reply(ok(gtk_window_get_decorated(w) != FALSE));
  if (cmd == "is_resizable" || cmd == "is_maximizable") return reply(ok(gtk_window_get_resizable(w) != FALSE));
  if (cmd == "is_minimizable" || cmd == "is_closable") return reply(ok(true));
  if (cmd == "is_enabled") return reply(ok(gtk_widget_get_sensitive(widget) != FALSE));
  if (cmd == "title") {
    const char* t = gtk_window_get_title(w);
    return reply(ok(t ? t : ""));
  }
  if (cmd == "scale_factor") return reply(ok(scale));
  if (cmd == "inner_size" || cmd == "outer_size") {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    return reply(ok(json{{"width", width * scale}, {"height", height * scale}}));
  }
  if (cmd == "inner_position" || cmd == "outer_position") {
    int x = 0, y = 0;
    gtk_window_get_position(w, &x, &y);
    return reply(ok(json{{"x", x * scale}, {"y", y * scale}}));
  }
  if (cmd == "theme") {
    // Must be a gboolean: g_object_get writes a whole int through the pointer, more than a C++
    // bool has room for.
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return reply(ok(dark ? "dark" : "light"));
  }
  if (cmd == "cursor_position") {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    int x = 0, y = 0;
    if (seat) gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    return reply(ok(json{{"x", x * scale}, {"y", y * scale}}));
  }
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (cmd == "current_monitor")
    return reply(ok(gdk ? monitor_json(gdk_display_get_monitor_at_window(display, gdk)) : json(nullptr)));
  if (cmd == "primary_monitor") return reply(ok(monitor_json(gdk_display_get_primary_monitor(display))));
  if (cmd == "available_monitors") {
    json list = json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return reply(ok(list));
  }
  if (cmd == "monitor_from_point") {
    int x = arg_int(args, "x", 0), y = arg_int(args, "y", 0);
    // Brings the page's physical point back to logical pixels; the integer division drops the
    // remainder, so x = 2001 at scale 2 becomes 1000. Missing coordinates count as 0.
    return reply(ok(monitor_json(gdk_display_get_monitor_at_point(display, x / scale, y / scale))));
  }
  if (cmd == "get_all_windows") {
    json labels = json::array();
    // The labels are listed by hand here and again under "emit" in the event method. A window with
    // a new label has to be added in both places.
    for (const char* l : {"splash", "updater", "main"})
      if (shell_.gtk_window(l)) labels.push_back(l);
    return reply(ok(labels));
  }
  reply(fail("plugin:window|" + cmd + " is not supported by this shell"));
}

void Plugins::event(const std::string& label, const std::string& cmd, const json& args, ReplyFn reply) {
  std::string name = arg_text(args, "event");
  // Past this point `args` is known to be an object, since a name could not have been read from
  // anything else.
  if (name.empty()) return reply(fail("event name missing"));
  if (cmd == "listen") {
    if (!args.contains("handler") || !args["handler"].is_number_integer()) return reply(fail("handler id missing"));
    // The page's handler id also serves as the event id. It is returned here, and "unlisten" must
    // send it back as "eventId" with the same event name, from the same window, to name this
    // listener.
    long id = args["handler"].get<long>();
    shell_.add_listener(label, name, id);
    return reply(ok(id));
  }
  if (cmd == "unlisten") {
    if (!args.contains("eventId") || !args["eventId"].is_number_integer()) return reply(fail("event id missing"));
    shell_.remove_listener(label, name, args["eventId"].get<long>());
    return reply(ok());
  }
  // An event sent without a payload carries JSON null.
  json payload = args.is_object() && args.contains("payload") ? args["payload"] : json(nullptr);
  if (cmd == "emit") {
    for (const char* l : {"splash", "updater", "main"}) shell_.emit_to(l, name, payload);
    return reply(ok());
  }
  if (cmd == "emit_to") {
    std::string target = arg_text(args, "target");
    // The target may be a plain label or an object holding one: "main" and {"label": "main"} reach
    // the same window.
    if (target.empty() && args.contains("target") && args["target"].is_object())
      target = arg_text(args["target"], "label");
    shell_.emit_to(target, name, payload);
    return reply(ok());
  }
  reply(fail("plugin:event|" + cmd + " is not supported by this shell"));
}

void Plugins::fs(const std::string& cmd, const json& args, ReplyFn reply) {
  std::string path = arg_text(args, "path");
  if (path.empty()) return reply(fail("path missing"));
  if (cmd == "exists") {
    // A stat can hang on a stalled network mount: never on the GTK thread.
    auto task = [](std::string path) -> boost::asio::awaitable<BridgeReply> {
      std::error_code ec;
      // An error while looking, such as a folder that may not be searched, is answered as false,
      // not as a failed call.
      bool exists = fs_::exists(path, ec);
      co_return ok(exists && !ec);
    };
    spawn_replying(shell_.app()->runtime(), task(path), std::move(reply));
    return;
  }
  if (cmd == "read_file") {
    // Pages only ever read back what was downloaded, so reads stay inside
    // the downloads folder.
    AppHandle app = shell_.app();
    auto task = [](AppHandle app, std::string path) -> boost::asio::awaitable<BridgeReply> {
      std::filesystem::path downloads;
      if (AppSettingsState* s = app->settings()) {
        // The folder is copied while the settings are locked. The lock belongs to this block, so
        // it is not held during the file access below, which can be slow.
        auto lock = co_await s->mutex.async_lock();
        downloads = s->settings.downloads_directory;
      } else {
        downloads = default_app_settings().downloads_directory;
      }
      if (!path_is_inside(path, downloads.string())) co_return fail("path is outside the downloads folder");
      // Read what was checked: the resolved path, not the text given.
      std::error_code ec;
      fs_::path resolved = fs_::weakly_canonical(path, ec);
      if (ec) co_return fail("failed to read file: " + ec.message());
      auto bytes = read_resolved_file(resolved);
      if (!bytes) co_return fail(bytes.error());
      co_return ok(json{{"base64", base64(*bytes)}});
    };
    spawn_replying(app->runtime(), task(app, path), std::move(reply));
    return;
  }
  reply(fail("plugin:fs|" + cmd + " is not supported by this shell"));
}

void Plugins::dialog(const std::string& label, const json& args, ReplyFn reply) {
  bool directory = arg_bool(args, "directory", false);
  std::string title = arg_text(args, "title");
  if (title.empty()) title = directory ? "Select folder" : "Open file";
  // The native dialog is not a floating object: the reference obtained here is ours and is dropped
  // in the response handler. Null labels select GTK's default button texts.
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), shell_.gtk_window(label),
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  if (args.is_object() && args.contains("filters") && args["filters"].is_array()) {
    for (const auto& f : args["filters"]) {
      // Malformed filter entries are skipped and the dialog still opens. An extension "png"
      // becomes the pattern "*.png". The chooser takes over the new filter's floating reference,
      // so it is not released here.
      if (!f.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, arg_text(f, "name").c_str());
      if (f.contains("extensions") && f["extensions"].is_array())
        for (const auto& e : f["extensions"])
          if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
  }
  if (std::string dir = arg_text(args, "defaultPath"); !dir.empty())
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir.c_str());
  // The function returns while the dialog is still open, and a C signal handler can carry just a
  // pointer, so the reply moves to the heap. The response handler calls it, then frees it and the
  // dialog together.
  auto* pending = new ReplyFn(std::move(reply));
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, int response, gpointer data) {
                     auto* r = static_cast<ReplyFn*>(data);
                     // Cancelling or closing the dialog is not an error: the page receives null
                     // instead of a path.
                     json result = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (gchar* p = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                         result = p;
                         g_free(p);
                       }
                     }
                     (*r)(ok(result));
                     delete r;
                     g_object_unref(d);
                   }),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void Plugins::process(const std::string& cmd, const json& args, ReplyFn reply) {
  if (cmd == "exit") {
    int code = arg_int(args, "code", 0);
    reply(ok());
    // _exit runs no destructors and no exit handlers and does not flush stdio, so buffered output
    // is written out by hand first. The system passes on just the low 8 bits of the code: 256
    // arrives as 0.
    fflush(stdout);
    _exit(code);
  }
  if (cmd == "restart") {
    // The path recorded at start: an installed update has replaced the file
    // this process runs from.
    const fs_::path& exe = program_path();
    // Tested before the bus connection is closed, so that a missing or non-executable program file
    // leaves this process running with its name intact.
    if (exe.empty() || ::access(exe.c_str(), X_OK) != 0) return reply(fail("cannot find the program file"));
    // Give up the single-instance name first, or the new process would
    // hand its start to this one and end.
    if (GDBusConnection* bus = g_application_get_dbus_connection(shell_.gapp()))
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
    std::string exe_text = exe.string();
    // The new process inherits the environment but gets no arguments beyond its own path; those of
    // this process are not passed on. The array must end with a null pointer.
    const gchar* argv[] = {exe_text.c_str(), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                       &error)) {
      std::string message = error ? error->message : "spawn failed";
      if (error) g_error_free(error);
      return reply(fail("failed to restart: " + message));
    }
    // There is no reply on success, because the page ends together with this process.
    fflush(stdout);
    _exit(0);
  }
  reply(fail("plugin:process|" + cmd + " is not supported by this shell"));
}

void Plugins::http(const std::string& cmd, const json& args, const Permission& permission, ReplyFn reply) {
  // The scope is tested here because "fetch" is the command that carries the URL. The later
  // commands name the request by the rid that "fetch" returned.
  if (cmd == "fetch") {
    std::string url = arg_text(args, "url");
    if (!scope_allows(permission, url)) return reply(fail("url not allowed on the http scope"));
  }
  // The command and arguments are copied into the coroutine's frame. The channel takes both by
  // reference and may suspend while using them, long after the caller's own objects are gone.
  auto task = [](HttpChannel& channel, std::string cmd, json args) -> boost::asio::awaitable<BridgeReply> {
    auto result = co_await channel.handle(cmd, args);
    co_return result ? ok(result.value()) : fail(result.error());
  };
  spawn_replying(shell_.app()->runtime(), task(*http_, cmd, args), std::move(reply));
}

void Plugins::updater(const std::string& cmd, ReplyFn reply) {
  AppHandle app = shell_.app();
  UpdaterService* service = app->updater();
  // The task below keeps this plain pointer, so the service must outlive it.
  if (!service) return reply(fail("the updater is unavailable"));
  auto task = [](UpdaterService* service, std::string cmd) -> boost::asio::awaitable<BridgeReply> {
    if (cmd == "check") {
      auto found = co_await service->check();
      if (!found) co_return fail(found.error());
      // There are two layers to unwrap: the outer result tells whether the check worked, the inner
      // optional whether it found an update. Null therefore means "nothing newer", not a failure.
      if (!found->has_value()) co_return ok(nullptr);
      const auto& u = **found;
      co_return ok(json{{"version", u.version}, {"currentVersion", service->current_version()},
                        {"notes", u.notes}, {"date", u.pub_date ? json(*u.pub_date) : json(nullptr)}});
    }
    Result<void> done;
    if (cmd == "download") {
      done = co_await service->download();
    } else if (cmd == "install") {
      done = service->install();
    } else if (cmd == "download_and_install") {
      done = co_await service->download();
      // Installs after a successful download and not otherwise; if the download fails, its error
      // is what the page receives.
      if (done) done = service->install();
    } else {
      done = err("plugin:updater|" + cmd + " is not supported by this shell");
    }
    co_return done ? ok() : fail(done.error());
  };
  spawn_replying(app->runtime(), task(service, cmd), std::move(reply));
}

}  // namespace vd::shell
