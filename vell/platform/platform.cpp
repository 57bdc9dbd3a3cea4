// The platform seam, its headless (no-window) table, and the key names asked of it.
#include "vell/platform/platform.h"

#include "vell/core/clock.h"
#include "vell/core/vell.h"
#include "vell/net/wget.h"

// ---------------------------------------------------------------------------------------------
// The headless platform: no window, no devices, no events, no clipboard.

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

const char* vell_get_key_name(int32_t scancode) {
  const char* name = vell_platform->get_key_name ? vell_platform->get_key_name(scancode) : nullptr;
  return name && name[0] ? name : "?";
}
