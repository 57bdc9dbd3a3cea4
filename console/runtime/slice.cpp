// Slices, the CPU budget and the frame rate: one resume of the cart per logical frame, the memory
// limit around it, the host's frame-rate control, and the run-state resets.
#include <algorithm>
#include <cstring>

#include "console/carts/cdata.h"
#include "console/machine/app_state.h"
#include "console/machine/runner_state.h"
#include "console/machine/random.h"
#include "console/machine/mem.h"
#include "console/print/print.h"
#include "console/machine/serial.h"
#include "console/machine/state.h"
#include "console/machine/video.h"
#include "lua/lua.h"
#include "vell/gfx/bitmap.h"
#include "vell/input/keys.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/core/strings.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"
#include "vell/core/sha1.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "vell/net/thread.h"
#include "vell/net/wget.h"
#include "vell/window/window.h"
#include "console/print/console_out.h"
#include "console/runtime/errors.h"
#include "console/runtime/slice.h"
#include "console/runtime/source.h"
#include "console/runtime/hooks.h"


namespace {

// The tick in which a strike was last counted, so runner.gc_strikes grows at most once per tick
// however many slices in that tick find the heap over the limit.
int32_t last_strike_tick = -1;
bool gc_cycle_done = false;         // the last step ended a collection cycle
int32_t gc_charge_at_cycle_end = 0;  // the heap charge a slice after it
// Set together with gc_cycle_done when a step finishes a cycle; the next slice records
// gc_charge_at_cycle_end and clears it, so the baseline is taken one slice after the cycle ends.
bool gc_baseline_pending = false;

// Cycles per frame out of 0x800000 per second: 60 fps gives 139810 and 30 fps gives 279620; a rate
// of zero or below falls back to 0x44444, which is also 279620.
int32_t frame_budget(int32_t fps) { return fps > 0 ? 0x800000 / fps : 0x44444; }

int32_t sleep_ms() { return vell_is_app_active() ? vconfig.foreground_sleep_ms : vconfig.background_sleep_ms; }

// The charge checked against MEMORY_LIMIT: the compile charge run_program sets (12 per token for a
// cart, 0 for a command) plus the heap charge the allocator keeps.
int64_t memory_in_use() { return int64_t(runner.code_memory_charge) + pstate.heap_charge; }

// Closes any old state and clears all three state pointers before building the new one, so if
// lua_newstate fails they all stay null and run_slice and run_cart stop at their null checks. The
// command thread comes from the same state and so shares its globals; a pause of 100 lets each
// collection cycle start as soon as the last one ends.
void new_cart_state() {
  if (L0_cart) lua_close(L0_cart);
  L0_cart = nullptr;
  L0_command = nullptr;
  L0 = nullptr;
  pstate.heap_charge = 0;
  pstate.heap_bytes = 0;
  gc_cycle_done = false;
  lua_State* L = lua_newstate(mirl6_lua_alloc, nullptr);
  if (!L) return;
  L0_cart = L;
  L0 = L;
  L0_command = lua_newthread(L);
  runtime_hook.register_api(L);
  lua_gc(L, LUA_GCSETPAUSE, 100);
  lua_gc(L, LUA_GCSETSTEPMUL, 200);
}

}  // namespace

// Negative counts are ignored and zero is charged as one cycle; the sum is taken in unsigned
// arithmetic so a long run without a flip wraps instead of overflowing a signed value.
void spend_cpu_8MHz(int n) {
  if (n < 0) return;
  const int32_t cycles = n > 1 ? n : 1;
  runner.cycles_since_flip = int32_t(uint32_t(runner.cycles_since_flip) + uint32_t(cycles));
  lua_add_cpu_cycles(cycles);
}

// which 0 reads the engine's own counter; any other value reads the count kept since the last
// flip.
int32_t get_cpu_cycles_since_flip(int which) { return which == 0 ? lua_get_cpu_cycles() : runner.cycles_since_flip; }

// The share of one frame's budget in 16.16 fixed point: at 30 fps, n = 139810 gives 139810 * 65536
// / 279620 = 32768, half a frame.
int32_t cycles_2_frame_capacity(int32_t n) {
  return int32_t((int64_t(n) * 65536) / frame_budget(runner.cart_fps));
}

void mirl6_register_cycles_spent_in_skipped_frames(int32_t n) {
  if (n < 0) return;
  // The running total is clamped to 0 .. 0x8840000, so neither a large n nor many calls can
  // overflow it.
  runner.skipped_frame_cycles = int32_t(std::clamp<int64_t>(int64_t(runner.skipped_frame_cycles) + n, 0, 0x8840000));
}


void run_slice() {
  // The per-slice cycle cap follows the current rate, not the cart's, so a cart dropped to 30 fps
  // gets the 30-fps budget; pending console text is finished first and takes the whole slice.
  lua_set_cpu_cycles_slice_max(0x800000 / (runner.current_fps > 0 ? runner.current_fps : 30));
  lua_cpu_prepare_for_slice();
  app.menu_callback_pending = 0;
  if (continue_print_text()) return;

  // The loop repeats only when the pass set pstate.out_of_memory, giving a cart that ran out of
  // memory mid-frame another resume after a collection; 8192 passes bound it.
  for (int pass = 0; pass < 8192; pass++) {
    runner.slice_count++;
    pstate.out_of_memory = 0;
    lua_State* L = L0;
    if (!L) return;
    // Collection is allowed only between resumes: it is restarted here for the checks and stopped
    // again before the cart resumes.
    lua_gc(L, LUA_GCRESTART, 0);
    const bool gc_running = lua_gc(L, LUA_GCISRUNNING, 0) != 0;
    if (gc_running) {
      // A finished cycle with nothing allocated since has nothing new to find: a cart that
      // allocates nothing pays no collection per frame.
      if (runner.gc_strikes > 64) {
        lua_gc(L, LUA_GCCOLLECT, 0);
      } else if (gc_cycle_done && gc_baseline_pending) {
        // The cycle shrank the stacks, which the next resume grows back: the baseline is the
        // charge after that.
        gc_charge_at_cycle_end = pstate.heap_charge;
        gc_baseline_pending = false;
      } else if (!(gc_cycle_done && pstate.heap_charge <= gc_charge_at_cycle_end)) {
        gc_cycle_done = lua_gc(L, LUA_GCSTEP, 200) != 0;
        gc_baseline_pending = gc_cycle_done;
      }
    }
    // Over the limit: one strike per tick and a full collection; after more than 64 strikes every
    // slice collects fully instead of stepping.
    if (memory_in_use() > MEMORY_LIMIT && gc_running) {
      if (runner.tick_count != last_strike_tick) {
        runner.gc_strikes++;
        last_strike_tick = runner.tick_count;
      }
      lua_gc(L, LUA_GCCOLLECT, 0);
    }
    if (memory_in_use() > MEMORY_LIMIT) {
      const int64_t before = memory_in_use();
      if (lua_gc(L, LUA_GCISRUNNING, 0)) lua_gc(L, LUA_GCCOLLECT, 0);
      else vell_debug("gc not running; could not perform emergency collection\n");
      vell_debugf("gc hard collect: %d -> %d (overhead:%d)\n", int32_t(before), int32_t(memory_in_use()),
                  runner.code_memory_charge);
      // Still over the limit after an emergency collection: the whole state is discarded and the
      // program is stopped with an error message.
      if (memory_in_use() > MEMORY_LIMIT) {
        // The state is replaced only here, between resumes: never while the cart's code runs.
        new_cart_state();
        suspend_program();
        runner.out_of_memory_stop = 1;
        error_mirl_print_col("out of memory", 6);
        return;
      }
    }
    lua_gc(L, LUA_GCSTOP, 0);

    if (runner.machine_mode == MODE_RUNNING) {
      lua_cpu_prepare_for_resume();
      mirl6_runtime_line = 0;
      script_call_depth++;
      const int status = lua_resume(L, nullptr, 0);
      script_call_depth--;
      // A yield is the normal end of a frame (flip); LUA_OK means the program has finished, and
      // only the cart's own state then stops being resumable.
      if (status == LUA_YIELD) {
        lua_settop(L, 0);  // values a yield left behind have no receiver
      } else if (status == LUA_OK) {
        suspend_program();
        if (L == L0_cart) app.resumable = 0;
      } else if (pstate.reset_glitch <= 0) {
        const char* m = lua_tostring(L, -1);
        char message[1024];
        std::snprintf(message, sizeof message, "%s", m ? m : "");
        runner.error_stop = 1;
        report_runtime_error(message);
      }
    }
    // Dirty cart data is written at most once per second; the unsigned difference keeps this
    // working when the millisecond clock wraps.
    if (pstate.cart_data_dirty && vell_get_time() - uint32_t(runner.last_cdata_save_ms) > 1000) {
      save_cdata();
      runner.last_cdata_save_ms = int32_t(vell_get_time());
    }
    if (!pstate.out_of_memory) break;
  }
}

void update_frame_rate() {
  // Shifts the 30-entry history left and puts the newest host rate last; zero entries are left out
  // of the average, so a partly filled history averages only what it holds.
  std::memmove(runner.host_fps_history, runner.host_fps_history + 1, sizeof runner.host_fps_history - sizeof(int32_t));
  runner.host_fps_history[29] = vell_get_fps();
  int64_t sum = 0;
  int32_t count = 0;
  for (int32_t v : runner.host_fps_history)
    if (v) {
      sum += v;
      count++;
    }
  int32_t avg = count ? int32_t(sum / count) : 0;

  int32_t r;
  // r is the larger of the last two frames' CPU use between marks 0 and 2, in 16.16 of the frame
  // budget; with marks out of order it is 0x100000, sixteen frames' worth, which blocks any raise
  // below.
  if (runner.frame_mark_cycles[2] > runner.frame_mark_cycles[0]) {
    const int32_t use = int32_t((int64_t(runner.frame_mark_cycles[2]) - runner.frame_mark_cycles[0]) * 65536 /
                                frame_budget(runner.cart_fps));
    runner.previous_capacity_use = runner.last_capacity_use;
    runner.last_capacity_use = use;
    r = std::max(runner.last_capacity_use, runner.previous_capacity_use);
  } else {
    r = 0x100000;
  }
  if (runner.frame_mark_ms[2] < runner.frame_mark_ms[0]) return;

  int32_t slack;
  // Host frame-rate control 0 or 1 forces a passing average and zero slack, so only CPU use
  // decides whether the rate goes back up.
  if (app.host_framerate_control == 0 || app.host_framerate_control == 1) {
    avg = 10000;
    slack = 0;
  } else {
    slack = sleep_ms() + (runner.frame_mark_ms[2] - runner.frame_mark_ms[0]) + std::max(app.last_draw_ms, 0) +
            runner.frame_drop_penalty;
  }
  // An overrun at full rate halves the rate: 60 becomes 30 and 30 becomes 15.
  if (app.frame_overrun && runner.current_fps == runner.cart_fps) {
    app.frame_overrun = 0;
    runner.current_fps /= 2;
    return;
  }
  app.frame_overrun = 0;
  // A 60-fps cart whose host averages 59 or less drops to 30; another drop within 2 seconds while
  // the app is active raises the penalty, capped at 5 by min(p, 4) + 1, and the penalty adds to
  // slack.
  if (runner.current_fps == 60 && runner.cart_fps == 60 && avg <= 59) {
    runner.current_fps = 30;
    const int32_t now = int32_t(vell_get_time());
    if (vell_is_app_active() && now - runner.last_frame_drop_ms <= 1999)
      runner.frame_drop_penalty = std::min(runner.frame_drop_penalty, 4) + 1;
    runner.last_frame_drop_ms = now;
    return;
  }
  if (runner.current_fps >= runner.cart_fps) return;
  // The rate returns to the cart's own only when the host keeps up, a 60-fps cart has at most 16
  // ms of slack, and both recent frames used at most 0xfbff (about 98%) of the budget.
  if (avg >= runner.cart_fps && (runner.cart_fps == 30 || slack <= 16) && r <= 0xfbff)
    runner.current_fps = runner.cart_fps;
}

void suspend_program() {
  // While pstate.reset_glitch is positive nothing is suspended.
  if (pstate.reset_glitch > 0) return;
  draw_state& ds = pstate.draw_state;
  if (runner.cart_running) {
    vell_state.audio_silenced = 1;
    L0_cart = L0 ? L0 : L0_cart;
    save_cdata();
    // Each set bit of the byte at 0x5f2e keeps one group of settings across the stop; each clear
    // bit resets that group below.
    const int32_t keep = pstate.memory[0x5f2e];
    if (!(keep & 1))
      for (int i = 0; i < 16; i++) ds.screen_palette[i] = i;
    if (!(keep & 2)) mirl6_poke(&pstate, pstate.live_cart, 0x5f5f, 0);
    if (!(keep & 4))
      for (int i = 0; i < 4; i++) audio_register_store(pstate, i, 0);
    if (!(keep & 8)) {
      ds.bitplane_byte = 0xff;
      ds.bitplane_write_mask = 15;
      ds.bitplane_read_mask = 15;
    }
    if (!(keep & 16))
      for (int a = 0x5f58; a <= 0x5f5b; a++) mirl6_poke(&pstate, pstate.live_cart, a, 0);
    if (!(keep & 32)) ds.fill_pattern = 0;
    if (!(keep & 64)) ds.pen_colour = 6;
    if (!(keep & 128)) {
      mirl6_poke(&pstate, pstate.live_cart, 0x5f54, 0x00);
      mirl6_poke(&pstate, pstate.live_cart, 0x5f55, 0x60);
    }
    runtime_hook.reset_browse_animation();
  }
  // The camera is saved before being zeroed so continue_program can put it back; the console then
  // draws unclipped from the origin.
  runner.saved_camera_x = ds.camera_x;
  runner.saved_camera_y = ds.camera_y;
  runner.machine_mode = MODE_CONSOLE;
  runner.frame_held = 0;
  ds.clip_x0 = 0;
  ds.clip_y0 = 0;
  ds.clip_x1 = 128;
  ds.clip_y1 = 128;
  ds.camera_x = 0;
  ds.camera_y = 0;
  update_gfx_clipping();
  set_draw_display(0);
  ds.cursor_x = 0;
  ds.print_home_x = 0;
  // The cursor row is clamped to 0 .. 122, keeping the console's next line on screen.
  ds.cursor_y = std::clamp(ds.cursor_y, 0, 122);
  if (runner.cart_running) {
    vellkey_buffer_pos = 0;
    // A headless run quits once its cart stops.
    if (runner.headless) vell_quit = 1;
  }
  if (pstate.draw_target) vell_set_clip(pstate.draw_target, 0, 0, pstate.draw_target->width, pstate.draw_target->height);
}

void continue_program() {
  draw_state& ds = pstate.draw_state;
  ds.camera_x = runner.saved_camera_x;
  ds.camera_y = runner.saved_camera_y;
  runner.machine_mode = MODE_RUNNING;
  update_gfx_clipping();
  set_draw_display(pstate.display_index);
}

void reset_lua_machine() { new_cart_state(); }

// Clears 0x80 bytes from 0x5f00 but carries the cursor row, both random seeds and the byte at
// 0x5f37 across the clear, writing them back afterwards.
void reset_runtime_state() {
  draw_state& ds = pstate.draw_state;
  const int32_t cursor_y = ds.cursor_y;
  const uint32_t seed0 = get_rand_seed(0), seed1 = get_rand_seed(1);
  const uint8_t b5f37 = pstate.memory[0x5f37];

  mirl6_memset(&pstate, pstate.live_cart, 0x5f00, 0, 0x80);
  mirl6_poke(&pstate, pstate.live_cart, 0x5f54, 0x00);
  mirl6_poke(&pstate, pstate.live_cart, 0x5f55, 0x60);
  mirl6_poke(&pstate, pstate.live_cart, 0x5f56, 0x20);
  mirl6_poke(&pstate, pstate.live_cart, 0x5f57, 0x80);
  for (int b = 0; b < 4; b++) set_high_vidmem_mode(b, 0);
  update_mem_section_formats();

  ds.cursor_y = cursor_y;
  set_rand_seed(0, seed0);
  set_rand_seed(1, seed1);
  mirl6_poke(&pstate, pstate.live_cart, 0x5f37, b5f37);
  ds.cursor_x = 0;

  ds.screen_mode = 0;
  ds.bitplane_byte = 0xff;
  ds.bitplane_write_mask = 15;
  ds.bitplane_read_mask = 15;
  ds.print_home_x = 0;
  ds.line_height = 6;
  ds.camera_x = ds.camera_y = 0;
  ds.pen_colour = 6;
  ds.line_end_x = ds.line_end_y = 0;
  for (int i = 0; i < 16; i++) {
    ds.draw_palette[i] = i;
    ds.screen_palette[i] = i;
  }
  ds.draw_palette[0] = 0x10;
  static constexpr int32_t secondary[16] = {0x00, 0x01, 0x12, 0x13, 0x24, 0x15, 0xd6, 0x67,
                                            0x48, 0x49, 0x9a, 0x3b, 0xdc, 0x5d, 0x8e, 0xef};
  for (int i = 0; i < 16; i++) ds.secondary_palette[i] = secondary[i];
  ds.clip_x0 = ds.clip_y0 = 0;
  ds.clip_x1 = ds.clip_y1 = 128;
  update_gfx_clipping();
  ds.fill_pattern = 0;
  ds.input_activity = 0;

  gpio_open();
  runner.assert_message[0] = '\0';
  runner.slice_count = 0;
  runner.frame_drop_penalty = 0;
  runner.last_frame_drop_ms = 0;
  runner.tick_count = 0;
  serial_init_runtime();
  runner.mainloop_kind = 0;
  reset_serial_file_buffers();
  // Zeroing the strikes puts a new run back on stepped collection rather than a full collection
  // every slice.
  runner.gc_strikes = 0;
  destroy_print_buffer();
  init_print_context();
  ds.tline_precision = 13;
}

// The first call only starts the window; later calls restart it once 60000 ms have passed, using
// unsigned subtraction so a clock wrap still counts as elapsed time.
void reset_rate_limits() {
  const uint32_t now = vell_get_time();
  if (!app.rate_limit_started) {
    app.rate_limit_started = 1;
    app.rate_limit_start_ms = now;
    return;
  }
  if (now - app.rate_limit_start_ms >= 60000) app.rate_limit_start_ms = now;
}
