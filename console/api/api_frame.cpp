// The frame functions the prelude and trailer drive the main loop with: ending and holding a
// frame, frame rate, button ticks, CPU marks, displays, pause-menu items and refunds. (The cart's
// coresume, which resumes coroutines under the cycle budget, is the engine's luaB_coresume_cart.)
#include <cstdio>
#include <cstring>

#include "console/api/api.h"
#include "console/machine/app_state.h"
#include "console/machine/runner_state.h"
#include "console/machine/buttons.h"
#include "console/machine/serial.h"
#include "console/machine/state.h"
#include "console/machine/video.h"
#include "lua/lstate.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "console/runtime/slice.h"
#include "console/api/hooks.h"

namespace {

int32_t clamp_int(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// Resource data is recorded once per flip, with one extra call at 30 fps and two extra at 15 fps.
// The pause menu and buttons are updated next, the hold flag and cycle counters are cleared, and
// the super-yield comes last, after all of this per-frame state has been reset.
int qv_flip(lua_State*) {
  api_hook.record_resource_data();
  if (runner.current_fps == 30) api_hook.record_resource_data();
  if (runner.current_fps == 15) {
    api_hook.record_resource_data();
    api_hook.record_resource_data();
  }
  api_hook.update_paused_menu();
  read_buttons();
  runner.frame_held = 0;
  serial_end_frame();
  lua_reset_cpu_cycles();
  runner.cycles_since_flip = 0;
  // For a single-frame step, a stop is requested after this flip and the print cursor and its home
  // column go back to 0.
  if (app.single_frame_step) {
    runner.pending_request = REQUEST_STOP;
    pstate.draw_state.cursor_x = 0;
    pstate.draw_state.cursor_y = 0;
    pstate.draw_state.print_home_x = 0;
  }
  // The frame handed to the video recorder is whatever blit_back_page_to_screen returns.
  if (app.video_recording) api_hook.record_video_frame(api_hook.blit_back_page_to_screen());
  lua_cpu_superyield();
  return 0;
}

int qv_superyield(lua_State*) {
  lua_cpu_superyield();
  return 0;
}

// The flag stays set until the next qv_flip clears it.
int qv_holdframe(lua_State*) {
  runner.frame_held = 1;
  return 0;
}

// Both the current rate and the cart's own rate take the same value. qv_flip reads current_fps to
// decide how many resource records to make.
int qv_set_fps(lua_State* L) {
  const int32_t n = api_arg_int(L, 1);
  runner.current_fps = n;
  runner.cart_fps = n;
  return 0;
}

int qv_set_mainloop_exists(lua_State* L) {
  runner.mainloop_kind = api_arg_int(L, 1);
  return 0;
}

int qv_update_frame_rate(lua_State*) {
  update_frame_rate();
  return 0;
}

int qv_update_buttons(lua_State* L) {
  // The sum is done in uint32_t so it wraps instead of overflowing a signed value; for example,
  // 0x7fffffff plus 1 gives INT32_MIN.
  runner.tick_count = int32_t(uint32_t(runner.tick_count) + uint32_t(api_arg_int(L, 1)));
  update_buttons();
  return 0;
}

int qv_mark_cpu(lua_State* L) {
  // The index is clamped, so out-of-range marks land in an end slot: 5 writes slot 2 and -1 writes
  // slot 0.
  const int32_t i = clamp_int(api_arg_int(L, 1), 0, 2);
  runner.frame_mark_cycles[i] = get_cpu_cycles_since_flip(0);
  runner.frame_mark_ms[i] = int32_t(vell_get_time());
  return 0;
}

int qv_map_display(lua_State* L) {
  const int32_t n = clamp_int(api_arg_int(L, 1), 0, 7);
  if (n > 0) {
    // A nonzero display needs bit 0 of the byte at 0x5f36. Without it, false is returned and the
    // draw display is left unchanged.
    if (!(pstate.memory[0x5f36] & 1)) {
      lua_pushboolean(L, 0);
      return 1;
    }
    // The deprecation_noted latch makes the notice print at most once per run, and only on a 1x1
    // display grid.
    if (app.displays_x <= 1 && app.displays_y <= 1 && !runner.deprecation_noted) {
      runner.deprecation_noted = 1;
      std::puts("** _map_display has been deprecated when running on a single display ** (see 0.2.6b release post)");
    }
  }
  set_draw_display(n);
  lua_pushboolean(L, 1);
  return 1;
}

int qv_menuitem(lua_State* L) {
  const int32_t v = api_arg_int(L, 1);
  // The low byte is the item index (1 to 5) and the next byte is stored as its filter; for
  // example, 0x0302 gives item 2 with filter 3.
  const int32_t idx = v & 255;
  if (idx < 1 || idx > 5) return 0;
  runner.menu_filter[idx] = uint8_t((v >> 8) & 255);
  size_t n = 0;
  const char* label = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &n) : nullptr;
  // A label is copied only when it is a string shorter than 64 bytes, leaving room for the
  // terminator. Otherwise the stored label is emptied.
  if (label && n < 64) {
    std::memcpy(runner.menu_label[idx], label, n);
    runner.menu_label[idx][n] = '\0';
  } else {
    runner.menu_label[idx][0] = '\0';
  }
  return 0;
}

int qv_get_menu_item_selected(lua_State* L) {
  const int32_t i = api_arg_int(L, 1);
  // A selection is reported once and then cleared; with no selection, nothing is returned.
  if (i < 1 || i > 5 || runner.menu_selected[i] == 0) return 0;
  lua_pushinteger(L, runner.menu_selected[i]);
  runner.menu_selected[i] = 0;
  return 1;
}

int qv_refund_cpu(lua_State* L) {
  const int32_t n = api_arg_int(L, 1);
  // Each unit refunds 2 cycles into the slice, only while refunds are enabled, and the arithmetic
  // is done unsigned so it wraps.
  if (runner.refund_enabled && n >= -17) cpu_cycles_slice = int32_t(uint32_t(cpu_cycles_slice) + 2u * uint32_t(n));
  return 0;
}

int qv__yielded_to_escape_slice(lua_State* L) {
  // With exactly one number argument the flag is set and nothing is returned; any other call
  // returns the flag as a boolean.
  if (lua_gettop(L) == 1 && lua_type(L, 1) == LUA_TNUMBER) {
    L->yielded_to_escape_slice = api_arg_int(L, 1);
    return 0;
  }
  lua_pushboolean(L, L->yielded_to_escape_slice);
  return 1;
}

