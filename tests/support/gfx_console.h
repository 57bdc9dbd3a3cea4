// A console ready to draw, shared by the rasteriser tests and the rasteriser benchmark: a 128x128
// draw target, a live cart and the draw-state registers at their reset values, all in pstate.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "console/machine/cart.h"
#include "console/gfx/gfx.h"
#include "console/machine/state.h"
#include "vell/gfx/bitmap.h"
#include "console/machine/video.h"

// The reset values of 0x5f00-0x5f7f in the draw-state fields and the raw memory.
inline void gfx_reset_registers() {
  draw_state& ds = pstate.draw_state;
  ds = {};
  for (int i = 0; i < 16; i++) {
    ds.draw_palette[i] = initial_state[i];
    ds.screen_palette[i] = initial_state[0x10 + i];
    ds.secondary_palette[i] = initial_state[0x60 + i];
  }
  ds.clip_x1 = ds.clip_y1 = 128;
  ds.pen_colour = 6;
  ds.line_height = 6;
  ds.bitplane_byte = 0xff;
  ds.bitplane_write_mask = 15;
  ds.bitplane_read_mask = 15;
  ds.tline_precision = 13;
  std::memcpy(pstate.memory + 0x5f00, initial_state, 128);
  update_gfx_clipping();
}

struct gfx_console {
  vell_bitmap* screen = nullptr;
  cart_record* cart = nullptr;
  gfx_console() {
    screen = vell_create_bitmap(128, 128, 8);
    cart = vell_create_mirl6_cart();
    pstate.live_cart = cart;
    pstate.draw_target = screen;
    std::memset(pstate.memory, 0, sizeof pstate.memory);
    gfx_reset_registers();
  }
  ~gfx_console() {
    pstate.draw_target = nullptr;
    vell_destroy_mirl6_cart(cart);
    pstate.live_cart = nullptr;
    vell_destroy_bitmap(screen);
  }
  gfx_console(const gfx_console&) = delete;
  gfx_console& operator=(const gfx_console&) = delete;
  int px(int x, int y) const { return screen->rows[y][x]; }
  // Pixels of the screen that are not 0, as "x,y=c" strings in row order.
  std::vector<std::string> lit() const {
    std::vector<std::string> out;
    for (int y = 0; y < 128; y++)
      for (int x = 0; x < 128; x++)
        if (screen->rows[y][x])
          out.push_back(std::to_string(x) + "," + std::to_string(y) + "=" + std::to_string(screen->rows[y][x]));
    return out;
  }
};
