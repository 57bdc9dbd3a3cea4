// The rasteriser's view of the console state, and weak stand-ins for the application and keyboard
// services it calls, with the behaviour their owners specify, until those modules define them.
#include "console/gfx_state.h"

#include <algorithm>
#include <cstring>

#include "console/cart.h"
#include "console/gfx.h"
#include "console/gfx_pixel.h"
#include "console/map.h"
#include "console/mem.h"

// The weak attribute lets a strong definition of the same name elsewhere replace these at link
// time.
#define MIRL6_WEAK __attribute__((weak))

gfx_rule gfx_current_rule() {
  const draw_state& ds = pstate.draw_state;
  return {ds.fill_pattern, uint32_t(ds.bitplane_read_mask) & 15, uint32_t(ds.bitplane_write_mask) & 15};
}

void gfx_poke(int32_t addr, int32_t value) { mirl6_poke(&pstate, pstate.live_cart, addr, value); }
int32_t gfx_map_cell(int32_t column, int32_t row) { return map_getpixel(column, row); }

uint32_t gfx_sprite_flags(uint32_t cell) {
  return pstate.live_cart ? pstate.live_cart->sprite_flags[cell & 0xff] & 0xff : 0;
}

const vell_bitmap* gfx_sprite_source() { return pstate.live_cart ? pstate.live_cart->sprite_source : nullptr; }
uint32_t gfx_draw_palette(uint32_t colour) { return uint32_t(pstate.draw_state.draw_palette[colour & 15]); }
uint32_t gfx_secondary_palette(uint32_t colour) {
  return uint32_t(pstate.draw_state.secondary_palette[colour & 15]);
}
bool gfx_inverted_fill() { return pstate.draw_state.inverted_fill != 0; }

constexpr int32_t SCANCODE_LEFT_SHIFT = 225;
bool gfx_left_shift_held() { return vell_get_key_state(SCANCODE_LEFT_SHIFT) != 0; }

// The draw target's clip is reset before it is set, so only the draw state's clip words decide it;
// with no draw target, only the sprite sheet's clip is reset.
void update_gfx_clipping() {
  if (pstate.live_cart && pstate.live_cart->sprite_sheet) vell_reset_clip(pstate.live_cart->sprite_sheet);
  vell_bitmap* target = pstate.draw_target;
  if (!target) return;
  vell_reset_clip(target);
  const draw_state& ds = pstate.draw_state;
  vell_set_clip(target, ds.clip_x0, ds.clip_y0, ds.clip_x1, ds.clip_y1);
}

// ---------------------------------------------------------------------------------------------
// Stand-ins.

namespace {

// Scrolling holds still while a running cart has asked for it (0x5f36 bit 6).
bool scroll_held() { return mirl6_cart_running() && (gfx_register(0x5f36) & 64); }

// n is capped at the height, e.g. height 128, n 6: rows 6-127 move to 0-121 and rows 122-127 are
// cleared. n <= 0 or no target returns before any CPU charge.
void scroll_rows(int32_t n) {
  vell_bitmap* bm = pstate.draw_target;
  if (!bm || n <= 0) return;
  n = std::min(n, bm->height);
  for (int32_t y = 0; y + n < bm->height; y++) std::memcpy(bm->rows[y], bm->rows[y + n], size_t(bm->width));
  for (int32_t y = bm->height - n; y < bm->height; y++) std::memset(bm->rows[y], 0, size_t(bm->width));
  spend_cpu(0x10000);
}

}  // namespace

// cursor_y moves up by n as the rows do, so it stays on the same text; while scrolling is held
// neither changes.
MIRL6_WEAK void scroll_immediate_mode_screen(int32_t n) {
  if (scroll_held()) return;
  cursor_move(pstate.draw_state.cursor_y, -int64_t(n));
  scroll_rows(n);
}

// Past camera_y + 122 the screen scrolls 6 rows and the cursor pulls back 6, e.g. camera_y 0,
// cursor 120, line_height 6: 126 > 122, so it ends at 120. While scrolling is held the cursor
// stays below.
MIRL6_WEAK void cursor_cr() {
  draw_state& ds = pstate.draw_state;
  cursor_move(ds.cursor_y, ds.line_height);
  if (int64_t(ds.cursor_y) > int64_t(ds.camera_y) + 122 && !scroll_held()) {
    ds.cursor_y -= 6;
    scroll_rows(6);
  }
}

// Weak defaults: no cart reads as running and every key reads as up.
MIRL6_WEAK int32_t mirl6_cart_running() { return 0; }
MIRL6_WEAK int32_t vell_get_key_state(int32_t) { return 0; }
