// "plugin:window|*": the calling window's state and its frame controls (the
// windows are undecorated; the page draws the title bar).
#include <gtk/gtk.h>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>

#include <string>
#include <utility>

#include "shell/gtk_shell.hpp"
#include "shell/plugins/plugin.hpp"

namespace vd::shell {

using nlohmann::json;

namespace {

// GDK gives monitor geometry in logical pixels, while pages get physical ones, so size and
// position are both multiplied by the scale: 1920 by 1080 at scale 2 is reported as 3840 by 2160.
// No monitor becomes JSON null.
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

// A point on the screen in physical pixels; a coordinate left out is 0.
struct PointArgs {
  std::optional<std::int32_t> x;
  std::optional<std::int32_t> y;
};
BOOST_DESCRIBE_STRUCT(PointArgs, (), (x, y))

// A drag the window manager takes over: where the press was ("x", "y", both
// or neither) and, for a resize, the edge or corner it began at.
struct DragArgs {
  // Left out for a plain move of the window.
  std::optional<std::string> direction;
  std::optional<std::int32_t> x;
  std::optional<std::int32_t> y;
};
BOOST_DESCRIBE_STRUCT(DragArgs, (), (direction, x, y))

// The calling window's parts, read once per call.
struct Target {
  GtkWindow* window;
  GtkWidget* widget;
  // Null until the widget is realized; handlers that use it must test it.
  GdkWindow* gdk;
  // Zero, meaning no flags set, while there is no GdkWindow.
  GdkWindowState state;
  int scale;
  GdkDisplay* display;
};

using WindowHandler = std::function<Reply(PluginCall&, const Target&)>;

// Answers "window not found" when the calling window is gone.
PluginHandler on_window(WindowHandler handler) {
  // Looks the window up by the caller's label on each call, so no pointer is kept between calls.
  // The handler runs at once and returns its Reply, which is sent from here; it must not keep the
  // Target, whose pointers are borrowed.
  return [handler = std::move(handler)](PluginCall& call, ReplyFn reply) {
    GtkWindow* w = call.shell.gtk_window(call.window);
    if (!w) return reply(Reply::failure("window not found"));
    GtkWidget* widget = GTK_WIDGET(w);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    Target t{w,
             widget,
             gdk,
             gdk ? gdk_window_get_state(gdk) : GdkWindowState(0),
             gtk_widget_get_scale_factor(widget),
             gtk_widget_get_display(widget)};
    reply(handler(call, t));
  };
}

// The bool parameter turns GTK's integer booleans and masked state bits into JSON true or false;
// passed on directly they would reach the page as numbers.
Reply flag(bool value) { return Reply::success(value); }

// GTK counts in logical pixels, so a window of 800 by 600 at scale 2 is answered as 1600 by 1200.
Reply size_of(const Target& t) {
  int width = 0, height = 0;
  gtk_window_get_size(t.window, &width, &height);
  return Reply::success(json{{"width", width * t.scale}, {"height", height * t.scale}});
}

// Scaled to physical pixels in the same way as the size.
Reply position_of(const Target& t) {
  int x = 0, y = 0;
  gtk_window_get_position(t.window, &x, &y);
  return Reply::success(json{{"x", x * t.scale}, {"y", y * t.scale}});
}

// A window of fixed size is left as it is and the call still succeeds, so the page need not ask
// first.
Reply toggle_maximize(const Target& t) {
  if (!gtk_window_get_resizable(t.window)) return Reply::success();
  if (gtk_window_is_maximized(t.window))
    gtk_window_unmaximize(t.window);
  else
    gtk_window_maximize(t.window);
  return Reply::success();
}

// Where a drag the window manager takes over began, on the screen: the
// press the page saw ("x", "y"), else the pointer now (the button that
// started it is still held).
bool pointer_position(const DragArgs& a, const Target& t, int& x, int& y) {
  // A single coordinate is not enough: unless both are given, the pointer's position is used.
  if (a.x && a.y) {
    x = *a.x;
    y = *a.y;
    return true;
  }
  GdkSeat* seat = gdk_display_get_default_seat(t.display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // x and y are left untouched here, so the caller must not use them after false.
  if (!pointer) return false;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return true;
}

// The edges the page's resize band names, as the window manager knows them.
bool edge_named(const std::string& name, GdkWindowEdge& edge) {
  // The names are matched exactly, including case.
  static const std::pair<const char*, GdkWindowEdge> edges[] = {{"North", GDK_WINDOW_EDGE_NORTH},
                                                                {"South", GDK_WINDOW_EDGE_SOUTH},
                                                                {"East", GDK_WINDOW_EDGE_EAST},
                                                                {"West", GDK_WINDOW_EDGE_WEST},
                                                                {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST},
                                                                {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
                                                                {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST},
                                                                {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST}};
  // On a miss edge keeps its old value and only the return value tells.
  for (const auto& [text, value] : edges)
    if (name == text) {
      edge = value;
      return true;
    }
  return false;
}

}  // namespace

const PluginCommands& window_plugin() {
  static const PluginCommands commands = {
      {"close", on_window([](PluginCall&, const Target& t) {
         // Asks for the close as a window manager's close button would, through a delete event
         // that a handler can refuse. Success means that the request was made, not that the window
         // is gone.
         gtk_window_close(t.window);
         return Reply::success();
       })},
      {"minimize", on_window([](PluginCall&, const Target& t) {
         gtk_window_iconify(t.window);
         return Reply::success();
       })},
      {"toggle_maximize", on_window([](PluginCall&, const Target& t) { return toggle_maximize(t); })},
      {"internal_toggle_maximize", on_window([](PluginCall&, const Target& t) { return toggle_maximize(t); })},
      {"set_focus", on_window([](PluginCall&, const Target& t) {
         // Presenting does more than focus: it also shows a hidden window and restores a minimized
         // one.
         gtk_window_present(t.window);
         return Reply::success();
       })},
      // Moves the window with the pointer; with a "direction" (an edge or
      // corner of the undecorated window, from the page's band along its
      // edges) resizes it from there instead. The window manager keeps the
      // window's minimum size during the drag.
      {"start_dragging", with_args<DragArgs>([](PluginCall& c, const DragArgs& a, ReplyFn reply) {
         // The wrapper is built and called in one statement, so the captured reference to the
         // arguments is still valid when the inner handler runs. Going through on_window gives
         // this command the same window lookup and error text as the others.
         on_window([&a](PluginCall&, const Target& t) {
           // Given a real value only when there is a direction, and read only in that case.
           GdkWindowEdge edge{};
           // An unknown name is refused before anything else, whatever state the window is in.
           if (a.direction && !edge_named(*a.direction, edge)) return Reply::failure("unknown direction");
           // A window that is fixed in size or maximized has no edge to pull, so the resize is
           // quietly skipped. A move without a direction is not stopped by this.
           if (a.direction && (!gtk_window_get_resizable(t.window) || gtk_window_is_maximized(t.window)))
             return Reply::success();
           int x = 0, y = 0;
           if (!pointer_position(a, t, x, y)) return Reply::failure("no pointer device");
           // Button 1 is the primary button, the one the window manager expects to be released at
           // the end of the drag. The page's call carries no event time, hence GDK_CURRENT_TIME.
           if (a.direction)
             gtk_window_begin_resize_drag(t.window, edge, 1, x, y, GDK_CURRENT_TIME);
           else
             gtk_window_begin_move_drag(t.window, 1, x, y, GDK_CURRENT_TIME);
           return Reply::success();
         })(c, std::move(reply));
       })},
      {"is_maximized", on_window([](PluginCall&, const Target& t) { return flag(gtk_window_is_maximized(t.window)); })},
      {"is_minimized",
       on_window([](PluginCall&, const Target& t) { return flag(t.state & GDK_WINDOW_STATE_ICONIFIED); })},
      {"is_fullscreen",
       on_window([](PluginCall&, const Target& t) { return flag(t.state & GDK_WINDOW_STATE_FULLSCREEN); })},
      {"is_focused", on_window([](PluginCall&, const Target& t) { return flag(gtk_window_is_active(t.window)); })},
      {"is_visible", on_window([](PluginCall&, const Target& t) { return flag(gtk_widget_get_visible(t.widget)); })},
      {"is_decorated",
       on_window([](PluginCall&, const Target& t) { return flag(gtk_window_get_decorated(t.window)); })},
      {"is_resizable",
       on_window([](PluginCall&, const Target& t) { return flag(gtk_window_get_resizable(t.window)); })},
      {"is_maximizable",
       on_window([](PluginCall&, const Target& t) { return flag(gtk_window_get_resizable(t.window)); })},
      {"is_minimizable", on_window([](PluginCall&, const Target&) { return flag(true); })},
      {"is_closable", on_window([](PluginCall&, const Target&) { return flag(true); })},
      {"is_enabled", on_window([](PluginCall&, const Target& t) { return flag(gtk_widget_get_sensitive(t.widget)); })},
      {"title", on_window([](PluginCall&, const Target& t) {
         // GTK returns null for a window that was never given a title; the page gets an empty
         // string.
         const char* title = gtk_window_get_title(t.window);
         return Reply::success(title ? title : "");
       })},
      {"scale_factor", on_window([](PluginCall&, const Target& t) { return Reply::success(t.scale); })},
      {"inner_size", on_window([](PluginCall&, const Target& t) { return size_of(t); })},
      {"outer_size", on_window([](PluginCall&, const Target& t) { return size_of(t); })},
      {"inner_position", on_window([](PluginCall&, const Target& t) { return position_of(t); })},
      {"outer_position", on_window([](PluginCall&, const Target& t) { return position_of(t); })},
      {"theme", on_window([](PluginCall&, const Target&) {
         // Must be a gboolean, not a bool: g_object_get writes through the pointer with the
         // property's own type, which is int-sized. The answer reflects the application's dark
         // preference setting, not the colours of the theme in use.
         gboolean dark = FALSE;
         g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
         return Reply::success(dark ? "dark" : "light");
       })},
      {"cursor_position", on_window([](PluginCall&, const Target& t) {
         GdkSeat* seat = gdk_display_get_default_seat(t.display);
         // Without a seat both stay 0, and the page gets that point rather than an error.
         int x = 0, y = 0;
         if (seat) gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
         return Reply::success(json{{"x", x * t.scale}, {"y", y * t.scale}});
       })},
      {"current_monitor", on_window([](PluginCall&, const Target& t) {
         // A window not yet realized is on no monitor, so the answer is null.
         return Reply::success(t.gdk ? monitor_json(gdk_display_get_monitor_at_window(t.display, t.gdk))
                                     : json(nullptr));
       })},
      {"primary_monitor", on_window([](PluginCall&, const Target& t) {
         // A display may have no primary monitor; monitor_json then yields null.
         return Reply::success(monitor_json(gdk_display_get_primary_monitor(t.display)));
       })},
      {"available_monitors", on_window([](PluginCall&, const Target& t) {
         // Made an array from the start, so that a display without monitors gives an empty list
         // and not null.
         json list = json::array();
         for (int i = 0; i < gdk_display_get_n_monitors(t.display); ++i)
           list.push_back(monitor_json(gdk_display_get_monitor(t.display, i)));
         return Reply::success(list);
       })},
      {"monitor_from_point", with_args<PointArgs>([](PluginCall& c, const PointArgs& a, ReplyFn reply) {
         on_window([&a](PluginCall&, const Target& t) {
           // The page's point is in physical pixels and GDK wants logical ones, so this undoes the
           // scaling: 2561 at scale 2 becomes 1280, the fraction being dropped. For a point
           // outside all monitors GDK picks one close to it.
           const int x = a.x.value_or(0), y = a.y.value_or(0);
           return Reply::success(monitor_json(gdk_display_get_monitor_at_point(t.display, x / t.scale, y / t.scale)));
         })(c, std::move(reply));
       })},
      {"get_all_windows",
       on_window([](PluginCall& c, const Target&) { return Reply::success(json(c.shell.window_labels())); })},
  };
  return commands;
}

}  // namespace vd::shell
