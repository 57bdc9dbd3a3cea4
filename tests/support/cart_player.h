// A cart played inside the test process: read from its file by the console's loader, run as a run
// request would, then stepped one logical frame at a time on a stepping clock, with player 0's
// buttons held as the caller says (forced, so the button sampling keeps them). printh lines go to
// standard output, as in a headless run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/app/app.h"
#include "console/machine/runner_state.h"
#include "console/carts/cdata.h"
#include "console/carts/loader.h"
#include "console/machine/cart.h"
#include "console/machine/state.h"
#include "lua/lua.h"
#include "tests/console/machine.h"
#include "vell/core/clock.h"
#include "vell/text/vtext.h"
#include "console/runtime/code_tabs.h"
#include "console/runtime/slice.h"
#include "console/runtime/source.h"
#include "console/app/frames.h"

namespace mirl6_test {

// Button bits of player 0.
constexpr uint32_t B_LEFT = 1, B_RIGHT = 2, B_UP = 4, B_DOWN = 8, B_O = 16, B_X = 32;

struct cart_player {
  static inline uint32_t now_ms = 0;
  static uint32_t now() { return now_ms; }
  static void sleep(uint32_t ms) { now_ms += ms; }
  static constexpr vell_time_source clock{now, sleep};

  int32_t frames = 0;

  // cdata_folder: where cartdata files go (ends in "/"); empty for none. param: the cart's
  // parameter string (stat(6)), as -p gives it.
  cart_player(const std::string& path, const std::string& cdata_folder = "", const std::string& param = "") {
    lua_reset_cpu_cycles();
    lua_cpu_prepare_for_resume();
    mt::start_machine();
    std::memset(&runner, 0, sizeof runner);
    set_default_app_config();
    runner.headless = 1;
    runner.machine_mode = MODE_CONSOLE;
    create_code_tabs(1);
    reset_lua_machine();
    std::snprintf(pstate.cdata_path, sizeof pstate.cdata_path, "%s", cdata_folder.c_str());
    vell_set_time_source(&clock);
    cart_record* cart = load_mirl6_cart_any_format(path.c_str());
    if (!cart) return;
    prepare_loaded_cart(cart, path.c_str());
    std::snprintf(runner.pending_parameter_string, sizeof runner.pending_parameter_string, "%s", param.c_str());
    run_cart();
  }

  ~cart_player() {
    // What the exit hook does for a running cart: its data is kept.
    if (running()) save_cdata();
    vell_set_time_source(nullptr);
    if (L0_cart) lua_close(L0_cart);
    L0_cart = L0_command = L0 = nullptr;
    for (auto& t : runner.code_tabs) {
      vell_destroy_vtext(t);
      t = nullptr;
    }
    for (auto& m : pstate.button_force_mask) m = 0xffffffffu;
    mt::stop_machine();
  }
  cart_player(const cart_player&) = delete;
  cart_player& operator=(const cart_player&) = delete;

  bool running() const { return runner.machine_mode == MODE_RUNNING && !runner.error_stop; }

  // One logical frame with these buttons of player 0 down.
  void frame(uint32_t buttons = 0) {
    pstate.button_force_mask[0] = buttons;
    for (int b = 0; b < 8; b++) pstate.button_state[0][b] = (buttons >> b) & 1;
    now_ms += 1000 / 60 + 1;
    app.frame_accumulator = 0x10000;
    run_logical_frame();
    frames++;
  }

  // FNV-1a of the screen memory (0x6000-0x7fff): a cheap picture check.
  static uint32_t screen_hash() {
    uint32_t h = 2166136261u;
    for (int32_t a = 0x6000; a < 0x8000; a++) h = (h ^ uint32_t(mt::peek(a))) * 16777619u;
    return h;
  }
  // Screen bytes that are not 0 (colour 0 in both pixels).
  static int32_t lit_screen_bytes() {
    int32_t n = 0;
    for (int32_t a = 0x6000; a < 0x8000; a++) n += mt::peek(a) != 0;
    return n;
  }
};

}  // namespace mirl6_test
