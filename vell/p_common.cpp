// The platform seam with its headless (no-window) table, the replaceable clock, and the host
// folders: app-data, program and working folder.
#include "vell/p_common.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "vell/vell.h"

// ---------------------------------------------------------------------------------------------
// The headless platform: no window, no devices, no events.

namespace {

int headless_handle_system_messages() {
  int32_t ms = vconfig.foreground_sleep_ms;
  if (ms > 200) ms = 200;
  if (ms > 0) vell_delay(uint32_t(ms));
  return 0;
}

// Without a window the windowed setting stays as the file and options left it.
int headless_get_windowed() { return vconfig.windowed ? 1 : 0; }

}  // namespace

const vell_platform_ops vell_headless_platform = [] {
  vell_platform_ops ops{};
  ops.handle_system_messages = headless_handle_system_messages;
  ops.get_windowed = headless_get_windowed;
  return ops;
}();

const vell_platform_ops* vell_platform = &vell_headless_platform;

void vell_set_platform(const vell_platform_ops* ops) { vell_platform = ops ? ops : &vell_headless_platform; }

// ---------------------------------------------------------------------------------------------
// The clock.

namespace {

const auto clock_origin = std::chrono::steady_clock::now();

uint32_t steady_now_ms() {
  auto d = std::chrono::steady_clock::now() - clock_origin;
  return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void steady_sleep_ms(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::atomic<uint32_t (*)()> now_fn{steady_now_ms};
std::atomic<void (*)(uint32_t)> sleep_fn{steady_sleep_ms};

timespec timer_t0{};

}  // namespace

void vell_set_time_source(const vell_time_source* source) {
  now_fn = (source && source->now_ms) ? source->now_ms : steady_now_ms;
  sleep_fn = (source && source->sleep_ms) ? source->sleep_ms : steady_sleep_ms;
}

uint32_t vell_get_time() { return now_fn.load()(); }

void vell_delay(uint32_t ms) { sleep_fn.load()(ms); }

void vell_timer_start() { clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &timer_t0); }

int64_t vell_timer_end() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (int64_t(t.tv_sec) - timer_t0.tv_sec) * 1000000000 + (int64_t(t.tv_nsec) - timer_t0.tv_nsec);
}

// ---------------------------------------------------------------------------------------------
// Host folders.

namespace {

// out = a + b, cut at the buffer's end.
void join(char* out, const char* a, const char* b) {
  int32_t n = vell_copy_text(out, VELL_PATH_MAX, a);
  vell_copy_text(out + n, VELL_PATH_MAX - n, b);
}

void add_slash(char* path) {
  size_t n = std::strlen(path);
  if ((n == 0 || path[n - 1] != '/') && n < size_t(VELL_PATH_MAX - 1)) {
    path[n] = '/';
    path[n + 1] = 0;
  }
}

bool is_set(const char* s) { return s[0] != 0 && s[0] != ' '; }

}  // namespace

void vell_mkdir(const char* path) { ::mkdir(path, 0755); }

int vell_remove(const char* path) { return std::remove(path); }

void vell_prefix_with_appdata_path(const char* name, char* out) {
  char folder[VELL_PATH_MAX];
  if (is_set(vconfig.home)) {
    vell_copy_text(folder, sizeof folder, vconfig.home);
    vell_mkdir(folder);
    add_slash(folder);
    join(out, folder, name);
    return;
  }
  const char* home = std::getenv("HOME");
  if (!home || !home[0]) {
    vell_copy_text(out, VELL_PATH_MAX, name);
    return;
  }
#ifdef MIRL6_PLATFORM_MACOS
  join(folder, home, "/Library/Application Support/");
#else
  join(folder, home, "/.quillmoss");
  vell_mkdir(folder);
  add_slash(folder);
#endif
  char titled[VELL_PATH_MAX];
  join(titled, folder, vell_state.app_title);
  vell_mkdir(titled);
  add_slash(titled);
  join(out, titled, name);
}

void vell_prefix_with_program_path(const char* name, char* out) {
  char link[512];
  ssize_t n = readlink("/proc/self/exe", link, sizeof link);
  if (n <= 0 || n >= ssize_t(sizeof link)) {
    vell_debug("** ERROR: vell_prefix_with_program_path failed.\n");
    join(out, "./", name);
    return;
  }
  link[n] = 0;
  char* slash = std::strrchr(link, '/');
  if (slash) slash[1] = 0;
  else link[0] = 0;
  join(out, link, name);
}

void vell_prefix_with_current_path(const char* name, char* out) {
  char cwd[VELL_PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) {
    vell_copy_text(out, VELL_PATH_MAX, name);
    return;
  }
  add_slash(cwd);
  join(out, cwd, name);
}

const char* vell_platform_name() {
#if defined(MIRL6_PLATFORM_MACOS)
  return "macOS";
#elif defined(MIRL6_PLATFORM_RPI)
  return "Raspberry Pi";
#else
  return "Linux";
#endif
}
