/*
 * launch_probe: starts one program and measures it from the outside.
 *
 *   launch_probe [--settle-ms N] [--interval-ms N] [--timeout-ms N] [--detail] -- program [args...]
 *
 * - Start-up: listens for MapNotify on the root window *before* starting the
 *   program, then reports the time from fork/exec to the first mapping of a
 *   top-level window whose WM_WINDOW_ROLE is "main" (and, for information,
 *   "splash"). Event-driven, so no polling process competes for the CPU.
 * - Memory: every interval, sums RSS and PSS (/proc/<pid>/smaps_rollup, RSS
 *   falls back to /proc/<pid>/status) over the program and all its
 *   descendants (web and network processes, sandbox helpers). "peak" is the
 *   largest sum seen from start until settle-ms after "main" was mapped;
 *   "idle" is the sum at that end.
 * - Then it ends the program and every descendant (TERM, then KILL).
 * - With --detail, each process's PSS and private memory at the idle point,
 *   by kind of mapping (anonymous, malloc heap, libraries, fonts, shared
 *   memory...).
 * - CPU: the processor time (user + system) each process of the tree used
 *   from its start until "main" was mapped, read from /proc/<pid>/stat at
 *   every sample and at the mapping (a process that ended in between counts
 *   with its last sample). On a machine with few cores this is the work the
 *   start-up has to fit in: "cpu_ms" on the result line, per process with
 *   --detail.
 *
 * Prints one line of key=value pairs on stdout; with --detail, the per-process
 * figures at the idle point go to stderr. Exit status: 0 measured, 2 timed out,
 * 3 the program exited before showing "main", 4 set-up error, 130 interrupted.
 */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_PROCS 512

static volatile sig_atomic_t g_interrupted = 0;
static pid_t g_child = -1;

static void on_signal(int sig) {
  (void)sig;
  g_interrupted = 1;
}

static int64_t now_us(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

/* ---- process tree ---------------------------------------------------------- */

typedef struct {
  pid_t pid;
  pid_t ppid;
  char comm[64];
  long cpu_ticks; /* utime + stime */
} ProcInfo;

static int read_proc_stat(pid_t pid, ProcInfo* out) {
  char path[64], buf[1024];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = '\0';
  /* pid (comm) state ppid ...; comm may contain spaces and parentheses. */
  char* open = strchr(buf, '(');
  char* close = strrchr(buf, ')');
  if (!open || !close || close < open) return 0;
  size_t len = (size_t)(close - open - 1);
  if (len >= sizeof out->comm) len = sizeof out->comm - 1;
  memcpy(out->comm, open + 1, len);
  out->comm[len] = '\0';
  char state;
  int ppid;
  unsigned long utime = 0, stime = 0;
  /* state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime */
  if (sscanf(close + 1, " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &state, &ppid, &utime, &stime) < 2)
    return 0;
  out->pid = pid;
  out->ppid = (pid_t)ppid;
  out->cpu_ticks = (long)(utime + stime);
  return 1;
}

/* Fills `tree` with `root` and all its descendants; returns the count. */
static int collect_tree(pid_t root, ProcInfo* tree, int cap) {
  static ProcInfo all[8192];
  int count = 0;
  DIR* dir = opendir("/proc");
  if (!dir) return 0;
  struct dirent* entry;
  while ((entry = readdir(dir)) && count < (int)(sizeof all / sizeof all[0])) {
    if (!isdigit((unsigned char)entry->d_name[0])) continue;
    if (read_proc_stat((pid_t)atoi(entry->d_name), &all[count])) count++;
  }
  closedir(dir);

  int n = 0;
  for (int i = 0; i < count && n < cap; i++)
    if (all[i].pid == root) tree[n++] = all[i];
  if (n == 0) return 0;
  /* Breadth-first: keep adding processes whose parent is already in. */
  for (int head = 0; head < n; head++)
    for (int i = 0; i < count && n < cap; i++)
      if (all[i].ppid == tree[head].pid) tree[n++] = all[i];
  return n;
}

/* RSS and PSS of one process in KiB; 0 when it is gone or unreadable. */
static void read_memory(pid_t pid, long* rss_kb, long* pss_kb) {
  char path[64], line[256];
  *rss_kb = 0;
  *pss_kb = 0;
  snprintf(path, sizeof path, "/proc/%d/smaps_rollup", (int)pid);
  FILE* f = fopen(path, "r");
  if (f) {
    while (fgets(line, sizeof line, f)) {
      long v;
      if (sscanf(line, "Rss: %ld kB", &v) == 1) *rss_kb = v;
      else if (sscanf(line, "Pss: %ld kB", &v) == 1) *pss_kb = v;
    }
    fclose(f);
  }
  if (*rss_kb == 0) {
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    f = fopen(path, "r");
    if (!f) return;
    while (fgets(line, sizeof line, f)) {
      long v;
      if (sscanf(line, "VmRSS: %ld kB", &v) == 1) *rss_kb = v;
    }
    fclose(f);
  }
}

/* PSS and private memory of one process by kind of mapping, from
 * /proc/<pid>/smaps: where a web process's memory sits (anonymous memory
 * holds the JavaScript heap, the allocators' heaps and JIT code; shared memory
 * the drawing surfaces and IPC buffers; mapped font files; libraries). */
enum { K_ANON, K_HEAP, K_STACK, K_LIBS, K_EXE, K_FONTS, K_SHM, K_GPU, K_FILES, K_COUNT };
static const char* const kKindNames[K_COUNT] = {"anon", "heap", "stack", "libs", "exe",
                                                "fonts", "shm",  "gpu",   "files"};

static int ends_with(const char* s, const char* suffix) {
  size_t n = strlen(s), m = strlen(suffix);
  return n >= m && strcmp(s + n - m, suffix) == 0;
}

static int mapping_kind(const char* path, const char* exe) {
  if (!*path || strncmp(path, "[anon", 5) == 0) return K_ANON;
  if (strcmp(path, "[heap]") == 0) return K_HEAP;
  if (strncmp(path, "[stack", 6) == 0) return K_STACK;
  if (path[0] == '[') return K_ANON; /* [vdso], [vvar] and the like: tiny */
  if (*exe && strcmp(path, exe) == 0) return K_EXE;
  if (strstr(path, "/fonts/") || ends_with(path, ".ttf") || ends_with(path, ".otf") || ends_with(path, ".ttc") ||
      ends_with(path, ".pcf.gz"))
    return K_FONTS;
  if (strncmp(path, "/memfd:", 7) == 0 || strncmp(path, "/dev/shm/", 9) == 0 || strncmp(path, "/SYSV", 5) == 0)
    return K_SHM;
  if (strncmp(path, "/dev/dri/", 9) == 0) return K_GPU;
  if (strstr(path, ".so")) return K_LIBS;
  return K_FILES;
}

static void print_kinds(FILE* out, pid_t pid) {
  char path[64], exe[512] = "", line[1024];
  snprintf(path, sizeof path, "/proc/%d/exe", (int)pid);
  ssize_t n = readlink(path, exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = '\0';
  snprintf(path, sizeof path, "/proc/%d/smaps", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return;
  long kb[K_COUNT] = {0}, own[K_COUNT] = {0};
  int kind = K_ANON;
  while (fgets(line, sizeof line, f)) {
    unsigned long lo, hi;
    int name_at = 0;
    /* A mapping's header: "lo-hi perms offset dev inode   path". */
    if (sscanf(line, "%lx-%lx %*s %*s %*s %*s %n", &lo, &hi, &name_at) == 2 && name_at > 0) {
      char* name = line + name_at;
      name[strcspn(name, "\n")] = '\0';
      char* deleted = strstr(name, " (deleted)");
      if (deleted) *deleted = '\0';
      kind = mapping_kind(name, exe);
      continue;
    }
    long v;
    if (sscanf(line, "Pss: %ld kB", &v) == 1)
      kb[kind] += v;
    else if (sscanf(line, "Private_Clean: %ld kB", &v) == 1 || sscanf(line, "Private_Dirty: %ld kB", &v) == 1)
      own[kind] += v;
  }
  fclose(f);
  /* PSS of libraries depends on what else maps them (other WebKit programs
   * on the machine); the private figure does not. */
  fprintf(out, "          pss kB by kind:    ");
  for (int k = 0; k < K_COUNT; k++) fprintf(out, " %s=%ld", kKindNames[k], kb[k]);
  fprintf(out, "\n          private kB by kind:");
  for (int k = 0; k < K_COUNT; k++) fprintf(out, " %s=%ld", kKindNames[k], own[k]);
  fprintf(out, "\n");
}

typedef struct {
  long rss_kb;
  long pss_kb;
  int procs;
} MemSample;

/* Processor time per process until "main" is mapped: the latest reading of
 * every process seen in the tree, ended ones included. */
static ProcInfo g_cpu[MAX_PROCS];
static int g_cpu_count = 0;
static int g_cpu_frozen = 0;

static void note_cpu(const ProcInfo* tree, int n) {
  if (g_cpu_frozen) return;
  for (int i = 0; i < n; i++) {
    int k = 0;
    while (k < g_cpu_count && g_cpu[k].pid != tree[i].pid) k++;
    if (k == g_cpu_count) {
      if (g_cpu_count == MAX_PROCS) continue;
      g_cpu_count++;
    }
    g_cpu[k] = tree[i];
  }
}

static long cpu_ms_total(FILE* detail) {
  const long hz = sysconf(_SC_CLK_TCK);
  long ticks = 0;
  for (int k = 0; k < g_cpu_count; k++) {
    ticks += g_cpu[k].cpu_ticks;
    if (detail)
      fprintf(detail, "  %-7d %-7d %-22s cpu=%6ld ms\n", (int)g_cpu[k].pid, (int)g_cpu[k].ppid, g_cpu[k].comm,
              g_cpu[k].cpu_ticks * 1000 / hz);
  }
  return ticks * 1000 / hz;
}

static MemSample sample_tree(pid_t root, FILE* detail) {
  ProcInfo tree[MAX_PROCS];
  MemSample s = {0, 0, 0};
  int n = collect_tree(root, tree, MAX_PROCS);
  note_cpu(tree, n);
  for (int i = 0; i < n; i++) {
    long rss, pss;
    read_memory(tree[i].pid, &rss, &pss);
    s.rss_kb += rss;
    s.pss_kb += pss;
    if (detail) {
      fprintf(detail, "  %-7d %-7d %-22s rss=%7ld kB  pss=%7ld kB\n", (int)tree[i].pid, (int)tree[i].ppid,
              tree[i].comm, rss, pss);
      print_kinds(detail, tree[i].pid);
    }
  }
  s.procs = n;
  return s;
}

/* Ends the program and everything it started: TERM to all, KILL to stragglers. */
static void end_tree(pid_t root) {
  if (root <= 0) return;
  ProcInfo tree[MAX_PROCS];
  int n = collect_tree(root, tree, MAX_PROCS);
  kill(-root, SIGTERM); /* its process group (set up before exec) */
  for (int i = 0; i < n; i++) kill(tree[i].pid, SIGTERM);
  int64_t deadline = now_us() + 2000000;
  int status;
  while (now_us() < deadline) {
    if (waitpid(root, &status, WNOHANG) == root) break;
    usleep(20000);
  }
  kill(-root, SIGKILL);
  for (int i = 0; i < n; i++) kill(tree[i].pid, SIGKILL);
  waitpid(root, &status, WNOHANG);
}

/* ---- X ------------------------------------------------------------------------ */

static int window_role(Display* dpy, Window w, char* out, size_t cap) {
  static Atom role_atom = None;
  if (role_atom == None) role_atom = XInternAtom(dpy, "WM_WINDOW_ROLE", False);
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = NULL;
  out[0] = '\0';
  if (XGetWindowProperty(dpy, w, role_atom, 0, 64, False, AnyPropertyType, &type, &format, &items, &after,
                         &data) != Success)
    return 0;
  if (data && format == 8) {
    size_t len = items < cap - 1 ? items : cap - 1;
    memcpy(out, data, len);
    out[len] = '\0';
  }
  if (data) XFree(data);
  return out[0] != '\0';
}

static int ignore_x_errors(Display* dpy, XErrorEvent* ev) {
  (void)dpy;
  (void)ev; /* windows may vanish between the event and the property read */
  return 0;
}

/* ---- main ------------------------------------------------------------------------ */

static void usage(void) {
  fprintf(stderr,
          "usage: launch_probe [--settle-ms N] [--interval-ms N] [--timeout-ms N] [--detail] -- program [args...]\n");
}

int main(int argc, char** argv) {
  long settle_ms = 5000, interval_ms = 100, timeout_ms = 60000;
  int detail = 0;
  int i = 1;
  for (; i < argc; i++) {
    if (strcmp(argv[i], "--") == 0) {
      i++;
      break;
    } else if (strcmp(argv[i], "--settle-ms") == 0 && i + 1 < argc) {
      settle_ms = atol(argv[++i]);
    } else if (strcmp(argv[i], "--interval-ms") == 0 && i + 1 < argc) {
      interval_ms = atol(argv[++i]);
    } else if (strcmp(argv[i], "--timeout-ms") == 0 && i + 1 < argc) {
      timeout_ms = atol(argv[++i]);
    } else if (strcmp(argv[i], "--detail") == 0) {
      detail = 1;
    } else {
      usage();
      return 4;
    }
  }
  if (i >= argc || interval_ms <= 0) {
    usage();
    return 4;
  }

  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sigaction(SIGTERM, &sa, NULL);
  sigaction(SIGINT, &sa, NULL);
  sigaction(SIGHUP, &sa, NULL);

  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "launch_probe: cannot open display\n");
    return 4;
  }
  XSetErrorHandler(ignore_x_errors);
  Window root = DefaultRootWindow(dpy);
  XSelectInput(dpy, root, SubstructureNotifyMask);
  XSync(dpy, False);

  int64_t t0 = now_us();
  g_child = fork();
  if (g_child < 0) {
    perror("launch_probe: fork");
    return 4;
  }
  if (g_child == 0) {
    setpgid(0, 0);
    close(ConnectionNumber(dpy));
    execvp(argv[i], argv + i);
    perror("launch_probe: exec");
    _exit(127);
  }
  setpgid(g_child, g_child);

  int64_t main_us = -1, splash_us = -1;
  MemSample peak = {0, 0, 0}, idle = {0, 0, 0};
  int64_t next_sample = t0;
  int result = 0;
  int xfd = ConnectionNumber(dpy);

  for (;;) {
    if (g_interrupted) {
      result = 130;
      break;
    }
    int64_t now = now_us();
    if (now >= next_sample) {
      MemSample s = sample_tree(g_child, NULL);
      if (s.rss_kb > peak.rss_kb) peak.rss_kb = s.rss_kb;
      if (s.pss_kb > peak.pss_kb) peak.pss_kb = s.pss_kb;
      if (s.procs > peak.procs) peak.procs = s.procs;
      next_sample += interval_ms * 1000;
      if (next_sample < now) next_sample = now + interval_ms * 1000;
    }
    if (main_us >= 0 && now - t0 >= main_us + settle_ms * 1000) {
      if (detail) fprintf(stderr, "processes %ld ms after main was shown:\n", settle_ms);
      idle = sample_tree(g_child, detail ? stderr : NULL);
      if (idle.rss_kb > peak.rss_kb) peak.rss_kb = idle.rss_kb;
      if (idle.pss_kb > peak.pss_kb) peak.pss_kb = idle.pss_kb;
      break;
    }
    if (main_us < 0 && now - t0 >= timeout_ms * 1000) {
      result = 2;
      break;
    }
    int status;
    if (waitpid(g_child, &status, WNOHANG) == g_child) {
      g_child = -1;
      result = 3;
      break;
    }

    int64_t wake = next_sample;
    if (main_us >= 0 && t0 + main_us + settle_ms * 1000 < wake) wake = t0 + main_us + settle_ms * 1000;
    int wait_ms = (int)((wake - now_us() + 999) / 1000);
    if (wait_ms < 0) wait_ms = 0;
    if (!XPending(dpy)) {
      struct pollfd pfd = {xfd, POLLIN, 0};
      poll(&pfd, 1, wait_ms);
    }
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type != MapNotify) continue;
      int64_t at = now_us() - t0;
      char role[64];
      if (!window_role(dpy, ev.xmap.window, role, sizeof role)) continue;
      if (strcmp(role, "main") == 0 && main_us < 0) {
        main_us = at;
        ProcInfo tree[MAX_PROCS];
        note_cpu(tree, collect_tree(g_child, tree, MAX_PROCS));
        g_cpu_frozen = 1;
      }
      else if (strcmp(role, "splash") == 0 && splash_us < 0) splash_us = at;
    }
  }

  end_tree(g_child);
  XCloseDisplay(dpy);
  if (detail) fprintf(stderr, "processor time until main was shown:\n");
  const long cpu_ms = cpu_ms_total(detail ? stderr : NULL);

  printf("status=%d main_ms=%.1f splash_ms=%.1f peak_rss_kb=%ld peak_pss_kb=%ld idle_rss_kb=%ld "
         "idle_pss_kb=%ld procs=%d cpu_ms=%ld\n",
         result, main_us < 0 ? -1.0 : main_us / 1000.0, splash_us < 0 ? -1.0 : splash_us / 1000.0, peak.rss_kb,
         peak.pss_kb, idle.rss_kb, idle.pss_kb, idle.procs > peak.procs ? idle.procs : peak.procs, cpu_ms);
  fflush(stdout);
  return result;
}
