// The platform seam and its headless (no-window) table.
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"

#include <dirent.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>
#include <thread>

#include "vell/core/vell.h"
#include "vell/net/wget.h"

extern char** environ;

// ---------------------------------------------------------------------------------------------
// The headless platform: no window, no devices, no events.

namespace {

int headless_handle_system_messages() {
  int32_t ms = vconfig.foreground_sleep_ms;
  if (ms > 200) ms = 200;
  if (ms > 0) vell_delay(uint32_t(ms));
  vell_sweep_wget_job_threads();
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
