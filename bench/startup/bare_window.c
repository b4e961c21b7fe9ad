/*
 * Baseline for the start-up benchmark: the least a WebKitGTK program has to do
 * to put one page on screen. One 1200x800 window, one small static page served
 * from memory by a custom secure scheme, shown once the page has finished
 * loading. It carries the same window role ("main") and title prefix as the
 * program, so run.sh detects both the same way.
 *
 *   vd_bench_bare_window [--dir FOLDER]   serve FOLDER (index.html first) instead
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string.h>

static const char kPage[] =
    "<!doctype html>\n"
    "<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Design App</title>\n"
    "<style>html,body{margin:0;height:100%;font:14px sans-serif;background:#f4f5f7;color:#222}"
    "main{display:flex;align-items:center;justify-content:center;height:100%}</style>\n"
    "</head><body><main><h1>Design App</h1></main></body></html>\n";

/* With --dir, files are served from that folder instead (for attributing
 * memory: the program's own built page in a bare window, without the host). */
static const char* g_dir = NULL;

static void serve_file(WebKitURISchemeRequest* request, const char* path) {
  if (!path || strcmp(path, "/") == 0) path = "/index.html";
  gchar* file = g_build_filename(g_dir, path, NULL);
  gchar* contents = NULL;
  gsize size = 0;
  GError* error = NULL;
  if (strstr(path, "..") || !g_file_get_contents(file, &contents, &size, &error)) {
    if (!error) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  const char* type = g_str_has_suffix(path, ".html")    ? "text/html"
                     : g_str_has_suffix(path, ".js")    ? "text/javascript"
                     : g_str_has_suffix(path, ".css")   ? "text/css"
                     : g_str_has_suffix(path, ".svg")   ? "image/svg+xml"
                     : g_str_has_suffix(path, ".woff2") ? "font/woff2"
                     : g_str_has_suffix(path, ".json")  ? "application/json"
                                                        : "application/octet-stream";
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, (gssize)size, g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)size);
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_free(file);
}

static void on_bare_scheme(WebKitURISchemeRequest* request, gpointer user_data) {
  (void)user_data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (g_dir) {
    serve_file(request, path);
    return;
  }
  if (path && strcmp(path, "/") != 0 && strcmp(path, "/index.html") != 0) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, NULL);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof kPage - 1);
  webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer user_data) {
  (void)view;
  if (event != WEBKIT_LOAD_FINISHED) return;
  GtkWidget* window = GTK_WIDGET(user_data);
  if (!gtk_widget_get_visible(window)) gtk_widget_show_all(window);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc == 3 && strcmp(argv[1], "--dir") == 0) g_dir = argv[2];

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", on_bare_scheme, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        "bare");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Design App (bare)");
  gtk_window_set_role(GTK_WINDOW(window), "main");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");

  gtk_main();
  return 0;
}
