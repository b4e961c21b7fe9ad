/*
 * stall_probe: how long the GTK thread of a running program keeps the
 * desktop waiting, seen from outside the program.
 *
 *   stall_probe [--role main] [--interval-ms 10]
 *
 * GTK answers the window manager's _NET_WM_PING from its main loop: the
 * ping is a client message to the toplevel window, and GDK sends it back to
 * the root window. The probe plays the window manager: it finds the mapped
 * toplevel whose WM_WINDOW_ROLE is `role`, and pings it again `interval-ms`
 * after each answer, one ping outstanding at a time. A ping's round trip is
 * therefore at least as long as any stretch during which the main loop did
 * not run; a busy main thread cannot hide from it.
 *
 * Prints one line per answer on stdout: "<sent_ms> <round_trip_ms>", the
 * send time on CLOCK_MONOTONIC (the clock of Node's process.hrtime), so a
 * driver can pick out the answers of a time window. Ends on end of input or
 * TERM. Exit status 4 when the window cannot be found within 30 s.
 */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t g_stop = 0;
static void on_signal(int sig) {
  (void)sig;
  g_stop = 1;
}

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

/* A window may go between being listed and being asked about (the splash
 * closes while the probe looks for the main window): such errors are not
 * the probe's end. */
static int ignore_x_error(Display* dpy, XErrorEvent* error) {
  (void)dpy;
  (void)error;
  return 0;
}

static int has_role(Display* dpy, Window w, Atom role_atom, const char* role) {
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* value = NULL;
  int match = 0;
  if (XGetWindowProperty(dpy, w, role_atom, 0, 64, False, AnyPropertyType, &type, &format, &items, &after, &value) ==
          Success &&
      value) {
    match = format == 8 && strlen(role) == items && memcmp(value, role, items) == 0;
    XFree(value);
  }
  return match;
}

/* A mapped child of the root with that role (no window manager reparents
 * windows on the benchmark's display). */
static Window find_window(Display* dpy, const char* role) {
  Atom role_atom = XInternAtom(dpy, "WM_WINDOW_ROLE", False);
  Window root_return, parent, *children = NULL;
  unsigned int count = 0;
  Window found = None;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_return, &parent, &children, &count)) return None;
  for (unsigned int i = 0; i < count && found == None; ++i) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable &&
        has_role(dpy, children[i], role_atom, role))
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

int main(int argc, char** argv) {
  const char* role = "main";
  int interval_ms = 10;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--role") == 0 && i + 1 < argc) {
      role = argv[++i];
    } else if (strcmp(argv[i], "--interval-ms") == 0 && i + 1 < argc) {
      interval_ms = atoi(argv[++i]);
    } else {
      fprintf(stderr, "usage: stall_probe [--role main] [--interval-ms 10]\n");
      return 2;
    }
  }
  signal(SIGTERM, on_signal);
  signal(SIGINT, on_signal);
  setvbuf(stdout, NULL, _IOLBF, 0);

  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "stall_probe: cannot open the display\n");
    return 4;
  }
  XSetErrorHandler(ignore_x_error);
  Window target = None;
  for (int tries = 0; tries < 300 && target == None && !g_stop; ++tries) {
    target = find_window(dpy, role);
    if (target == None) usleep(100 * 1000);
  }
  if (target == None) {
    fprintf(stderr, "stall_probe: no mapped window with role \"%s\"\n", role);
    return 4;
  }
  Window root = DefaultRootWindow(dpy);
  XSelectInput(dpy, root, SubstructureNotifyMask);
  Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);

  long serial = 0;
  double sent = 0;
  int outstanding = 0;
  double next_send = now_ms();
  struct pollfd pfd[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  while (!g_stop) {
    if (!outstanding && now_ms() >= next_send) {
      XEvent ev;
      memset(&ev, 0, sizeof ev);
      ev.xclient.type = ClientMessage;
      ev.xclient.window = target;
      ev.xclient.message_type = protocols;
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = (long)ping;
      ev.xclient.data.l[1] = ++serial; /* stands in for the timestamp */
      ev.xclient.data.l[2] = (long)target;
      XSendEvent(dpy, target, False, NoEventMask, &ev);
      XFlush(dpy);
      sent = now_ms();
      outstanding = 1;
    }
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == ClientMessage && ev.xclient.message_type == protocols && (Atom)ev.xclient.data.l[0] == ping &&
          ev.xclient.data.l[1] == serial && outstanding) {
        double answered = now_ms();
        printf("%.3f %.3f\n", sent, answered - sent);
        outstanding = 0;
        next_send = answered + interval_ms;
      }
    }
    int wait_ms = outstanding ? 1000 : (int)(next_send - now_ms());
    if (wait_ms < 0) wait_ms = 0;
    if (poll(pfd, 2, wait_ms) > 0 && (pfd[1].revents & (POLLIN | POLLHUP))) {
      char buf[256];
      if (read(STDIN_FILENO, buf, sizeof buf) <= 0) break; /* the driver went away */
    }
  }
  XCloseDisplay(dpy);
  return 0;
}
