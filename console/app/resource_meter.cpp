// The resource meter (64 frames of CPU use, host updates and accumulator fill) and the CPU spinner
// shown while a cart computes for a long time without ending a frame.
#include <algorithm>
#include <cstdio>

#include "console/app/app.h"
#include "console/machine/runner_state.h"
#include "console/gfx/gfx.h"
#include "console/machine/state.h"
#include "lua/lua.h"
#include "vell/gfx/bitmap.h"
#include "vell/input/keys.h"
#include "vell/core/numeric.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "vell/text/font.h"
#include "vell/window/window.h"
#include "console/app/resource_meter.h"

namespace {

// Cycles allowed per frame: 0x800000 divided by the cart's frame rate, e.g. 279620 at 30 fps;
// without a positive rate it uses 0x44444, the same 30 fps figure, so the divisor is never zero.
int32_t frame_budget() { return runner.cart_fps > 0 ? 0x800000 / runner.cart_fps : 0x44444; }

// Cycles as a 16.16 fraction of a frame, where 65536 is one full frame: 139810 cycles at 30 fps
// gives 32768, half a frame. The 64-bit product keeps large counts from overflowing.
int32_t frame_fraction(int32_t cycles) { return int32_t((int64_t(cycles) * 65536) / frame_budget()); }

void fill_cell(vell_bitmap* t, int32_t c, int32_t r, int32_t dot) {
  vell_rectfill(t, 3 + 2 * c, 3 + 2 * r, 5 + 2 * c, 5 + 2 * r, 0);
  vell_putpixel(t, 4 + 2 * c, 4 + 2 * r, uint32_t(dot));
}

}  // namespace

// Fills the slot at resource_index, advances the index modulo 64 and zeroes the next slot, which
// then holds the oldest record and is drawn first. Word 3 picks the CPU dot colour: 7 on an
// overrun, 14 below the target rate, else 6.
void record_resource_data() {
  int32_t* w = app.resource_data[app.resource_index & 63];
  w[1] = frame_fraction(lua_get_cpu_cycles());
  w[3] = app.frame_overrun ? 7 : (runner.current_fps < runner.cart_fps ? 14 : 6);
  w[5] = app.frame_accumulator;
  w[6] = vell_get_fps();
  app.resource_index = (app.resource_index + 1) & 63;
  std::fill(app.resource_data[app.resource_index], app.resource_data[app.resource_index] + 8, 0);
}

void draw_resource_data(vell_bitmap* target) {
  if (!target || runner.machine_mode != MODE_RUNNING || !runner.cart_running) return;
  draw_tinted_rect_adaptive(target, 60, 4, 123, 26, 0);
  vell_set_clip(target, 60, 4, 124, 27);
  for (int32_t k = 0; k < 64; k++) {
    const int32_t* w = app.resource_data[(app.resource_index + k) & 63];
    const int32_t x = 60 + k;
    vell_putpixel(target, x, 19 - w[4], 2);
    const int32_t use = std::clamp(w[1], 0, 0x17fff);
    // Use is clamped below 1.5 frames and scaled to 16 rows: one full frame (65536) gives 65536 *
    // 16 / 0x18000 = 10, drawn at y 9.
    vell_putpixel(target, x, 19 - int32_t(int64_t(use) * 16 / 0x18000), uint32_t(w[3] ? w[3] : 1));
    // Skips k = 0, the slot just cleared; accumulator values of 0x20000 and more are drawn in
    // colour 8.
    if (k >= 1) vell_putpixel(target, x, w[5] / 32768 + 2, w[5] < 0x20000 ? 2 : 8);
  }
  const int32_t* newest = app.resource_data[(app.resource_index + 63) & 63];
  char line[64];
  if (vell_get_key_state(VELL_SC_LSHIFT)) {
    std::snprintf(line, sizeof line, "%d/%d %3.1f fps", runner.current_fps, runner.cart_fps, double(newest[6]));
  } else {
    int64_t sum = 0;
    // Sums CPU use over all 64 slots; dividing by 4194304 = 64 * 65536 gives the mean in frames,
    // with the cleared slot counting as 0.
    for (const auto& rec : app.resource_data) sum += rec[1];
    std::snprintf(line, sizeof line, "%d/%d %1.2f %1.2f", runner.current_fps, runner.cart_fps, newest[1] / 65536.0,
                  double(sum) / 4194304.0);
  }
  if (pstate.font_pod)
    vell_draw_text_ex(target, line, pstate.font_pod, 63, 20, VELL_TEXT_MASK,
                      runner.current_fps < runner.cart_fps ? 8 : 13);
  vell_set_clip(target, 0, 0, target->width, target->height);
  vell_rect(target, 59, 3, 124, 27, 0);
}

// Shown only after 240 ticks, while app.cart_has_draw is set, and only when the current frame has
// used at least 0x780000 / 65536 = 120 frames' worth of cycles.
void draw_cpu_spinner(vell_bitmap* target) {
  if (!target || !app.cart_has_draw || runner.tick_count <= 239 || runner.machine_mode != MODE_RUNNING ||
      !runner.cart_running)
    return;
  if (frame_fraction(lua_get_cpu_cycles()) < 0x780000) return;
  const uint32_t t = vell_get_time() / 120;
  uint32_t a[3] = {41205 * t + 103, 43215 * t + 103, 45225 * t + 103};
  uint32_t b[3] = {16 * t + 103, 24 * t + 103, 32 * t + 103};
  const uint32_t da[3] = {82 * t, 86 * t, 90 * t};
  const uint32_t db[3] = {8 * t, 12 * t, 16 * t};
  for (int32_t r = 0; r < 3; r++) {
    for (int32_t c = 0; c < 3; c++) {
      const int32_t h = int32_t(a[c]) % 4701;
      if ((h - h / 97) & 4) fill_cell(target, c, r, 12 + 2 * int32_t(vell_random(2)));
      if (((int32_t(b[c]) % 4701) % 101) & 8) fill_cell(target, c, r, 7);
    }
    for (int32_t c = 0; c < 3; c++) {
      a[c] += da[c];
      b[c] += db[c];
    }
  }
}
