// A running console for the machine tests: a live and a loaded cart, one display, four bank
// bitmaps and the register file at its reset values, all in the global pstate.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "console/machine/cart.h"
#include "console/machine/map.h"
#include "console/machine/mem.h"
#include "console/machine/state.h"
#include "console/machine/video.h"
#include "lua/lua.h"
#include "vell/gfx/bitmap.h"

namespace mt {

// Writes the reset table through the translation, side effects included.
inline void write_reset_registers() {
  for (int32_t i = 0; i < 128; i++) mirl6_poke(&pstate, pstate.live_cart, 0x5f00 + i, initial_state[i]);
}

inline void start_machine(int displays = 1) {
  // A fresh cycle budget: what earlier tests charged (or a yield they asked for) must not make a
  // script run here yield at its first instruction.
  lua_reset_cpu_cycles();
  lua_cpu_prepare_for_resume();
  clear_console_state(&pstate);
  update_mem_section_formats();
  pstate.live_cart = vell_create_mirl6_cart();
  pitem[LOADED_CART_SLOT] = vell_create_mirl6_cart();
  for (int i = 0; i < displays; i++) pstate.display_bitmap[i] = vell_create_bitmap(128, 128, 8);
  for (auto& bank : pstate.bank_bitmap) bank = vell_create_bitmap(128, 128, 8);
  write_reset_registers();
  set_draw_display(0);
}

inline void stop_machine() {
  vell_destroy_mirl6_cart(pstate.live_cart);
  vell_destroy_mirl6_cart(pitem[LOADED_CART_SLOT]);
  pitem[LOADED_CART_SLOT] = nullptr;
  for (auto* b : pstate.display_bitmap) vell_destroy_bitmap(b);
  for (auto* b : pstate.bank_bitmap) vell_destroy_bitmap(b);
  clear_console_state(&pstate);
  update_mem_section_formats();
  map_addr = 0x2000;
  map_w = 128;
  map_h = 64;
}

inline int peek(int32_t a) { return mirl6_peek(&pstate, pstate.live_cart, a); }
inline void poke(int32_t a, int32_t v) { mirl6_poke(&pstate, pstate.live_cart, a, v); }
inline cart_record* live() { return pstate.live_cart; }
inline uint8_t pixel(const vell_bitmap* b, int32_t x, int32_t y) { return b->rows[y][x]; }

// Deterministic generator for the randomised tests.
struct rng {
  uint64_t s;
  explicit rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return uint32_t(s >> 16);
  }
  uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

}  // namespace mt

// Each test file names it after the module it tests (`using MemMap = Machine;`), so that a failure
// says which module broke.
class Machine : public ::testing::Test {
 protected:
  void SetUp() override { mt::start_machine(); }
  void TearDown() override { mt::stop_machine(); }
};
