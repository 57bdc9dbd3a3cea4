// Draw-state and palette functions: reset, camera, clip, cls, color, cursor, pal, palt, fillp.
#include <algorithm>
#include <ctime>

#include "console/api/api_args.h"
#include "console/api/natives.h"
#include "console/machine/random.h"
#include "console/machine/mem.h"
#include "vell/gfx/bitmap.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "console/machine/video.h"
#include "lua/lhost.h"

namespace {

// Both work on pstate's live cart through mirl6_poke and mirl6_peek.
void poke_byte(int32_t addr, int32_t v) { mirl6_poke(&pstate, pstate.live_cart, addr, v); }
int32_t peek_byte(int32_t addr) { return mirl6_peek(&pstate, pstate.live_cart, addr); }

void set_clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  draw_state& ds = pstate.draw_state;
  // Each edge is clamped to 0..128 on its own, so -5 becomes 0 and 300 becomes 128.
  auto clamp = [](int32_t v) { return std::max(std::min(v, 128), 0); };
  ds.clip_x0 = clamp(x0);
  ds.clip_y0 = clamp(y0);
  ds.clip_x1 = clamp(x1);
  ds.clip_y1 = clamp(y1);
  update_gfx_clipping();
}

// The two reset forms of one palette (0 draw, 1 screen, 2 secondary).
void reset_palette(int32_t p) {
  draw_state& ds = pstate.draw_state;
  for (int i = 0; i < 16; i++) {
    // The draw palette resets to identity with only colour 0 carrying the 0x10 transparency bit.
    // The secondary palette is refilled from initial_state[0x60..0x6f], and any other p changes
    // nothing.
    if (p == 0) ds.draw_palette[i] = i | (i == 0 ? 0x10 : 0);
    if (p == 1) ds.screen_palette[i] = i;
    if (p == 2) ds.secondary_palette[i] = initial_state[0x60 + i];
  }
}

// Sets entry k of palette p to v; returns the previous entry (the draw palette's without its
// transparency bit), or 0 for an unknown palette.
int32_t set_palette_entry(int32_t p, int32_t k, int32_t v) {
  draw_state& ds = pstate.draw_state;
  k &= 15;
  int32_t old = 0;
  if (p == 0) {
    old = ds.draw_palette[k] & 15;
    // The entry's transparency bit survives, and only the low nibble of v is stored.
    ds.draw_palette[k] = (ds.draw_palette[k] & 0x10) | (v & 15);
  } else if (p == 1) {
    old = ds.screen_palette[k];
    ds.screen_palette[k] = v & 255;
    // A screen value with bit 0x80 set also calls activate_extpal_glitch.
    if (v & 0x80) activate_extpal_glitch();
  } else if (p == 2) {
    old = ds.secondary_palette[k];
    ds.secondary_palette[k] = v & 255;
  }
  return old;
}

int32_t transparency_mask() {
  int32_t m = 0;
  for (int c = 0; c < 16; c++)
    if (pstate.draw_state.draw_palette[c] & 0x10) m |= 1 << (15 - c);
  return m;
}

}  // namespace

int qv_reset(lua_State*) {
  draw_state& ds = pstate.draw_state;
  const int32_t cx = ds.cursor_x, cy = ds.cursor_y, home = ds.print_home_x;
  // The 128 bytes from 0x5f00 are rewritten from initial_state, then the cursor and print home
  // saved above are put back.
  for (int32_t i = 0; i < 128; i++) poke_byte(0x5f00 + i, initial_state[i]);
  mirl6_srand(uint32_t(vell_get_time()) + uint32_t(std::time(nullptr)));
  ds.cursor_x = cx;
  ds.cursor_y = cy;
  ds.print_home_x = home;
  spend_cpu(16);
  return 0;
}

int qv_camera(lua_State* L) {
  // The old values are read as unsigned 16-bit numbers, and the push below restores their sign, so
  // 0xfff6 comes back as -10.
  const int32_t old_x = peek_byte(0x5f28) | (peek_byte(0x5f29) << 8);
  const int32_t old_y = peek_byte(0x5f2a) | (peek_byte(0x5f2b) << 8);
  const int32_t x = api_int(L, 1), y = api_int(L, 2);
  // Each coordinate keeps only its low 16 bits, low byte first, so camera(-10) stores 0xf6, 0xff.
  poke_byte(0x5f28, x & 255);
  poke_byte(0x5f29, (x >> 8) & 255);
  poke_byte(0x5f2a, y & 255);
  poke_byte(0x5f2b, (y >> 8) & 255);
  // The 16 bits in the integer part: they come back signed.
  lua_pushnumber(L, int32_t(uint32_t(old_x) << 16));
  lua_pushnumber(L, int32_t(uint32_t(old_y) << 16));
  return 2;
}

int qv_clip(lua_State* L) {
  const draw_state& ds = pstate.draw_state;
  const int32_t ox0 = ds.clip_x0, oy0 = ds.clip_y0, ox1 = ds.clip_x1, oy1 = ds.clip_y1;
  const int n = api_nargs(L);
  // Fewer than four arguments reset the clip to the whole 128 x 128 screen.
  int32_t x0 = 0, y0 = 0, x1 = 128, y1 = 128;
  if (n >= 4) {
    x0 = api_int(L, 1);
    y0 = api_int(L, 2);
    // Wrapping sums: a huge width must not overflow before the clamp.
    x1 = int32_t(uint32_t(x0) + uint32_t(api_int(L, 3)));
    y1 = int32_t(uint32_t(y0) + uint32_t(api_int(L, 4)));
  }
  // A truthy fifth argument intersects with the old clip. With old 10..50 and new 0..30, x0
  // becomes 10 and x1 stays 30.
  if (n >= 5 && lua_toboolean(L, 5)) {
    x0 = std::max(std::min(x0, ox1), ox0);
    y0 = std::max(std::min(y0, oy1), oy0);
    x1 = std::max(std::min(x1, ox1), ox0);
    y1 = std::max(std::min(y1, oy1), oy0);
  }
  set_clip(x0, y0, x1, y1);
  api_push_int(L, ox0);
  api_push_int(L, oy0);
  // The old rectangle is returned as x, y, width, height.
  api_push_int(L, int64_t(ox1) - ox0);
  api_push_int(L, int64_t(oy1) - oy0);
  return 4;
}

int qv_cls(lua_State* L) {
  draw_state& ds = pstate.draw_state;
  // The fill colour is the integer part as given and is not mapped here. Cursor, print home and
  // clip are reset along with it.
  const int32_t col = api_int(L, 1);
  ds.cursor_x = ds.cursor_y = ds.print_home_x = 0;
  set_clip(0, 0, 128, 128);
  if (pstate.draw_target) vell_rectfill(pstate.draw_target, 0, 0, 127, 127, uint32_t(col));
  spend_cpu(1024);
  return 0;
}

int qv_color(lua_State* L) {
  draw_state& ds = pstate.draw_state;
  const int32_t old = ds.pen_colour & 255;
  // With no argument the pen resets to 6. Otherwise api_take_colour may also set the fill pattern
  // where register 0x5f34 allows; the old pen byte is returned either way.
  if (api_nargs(L) == 0)
    ds.pen_colour = 6;
  else
    api_take_colour(api_raw(L, 1));
  api_push_int(L, old);
  return 1;
}

int qv_cursor(lua_State* L) {
  draw_state& ds = pstate.draw_state;
  const int32_t ox = ds.cursor_x, oy = ds.cursor_y, oc = ds.pen_colour & 255;
  // x sets both the cursor and the print home.
  ds.cursor_x = ds.print_home_x = api_int(L, 1);
  ds.cursor_y = api_int(L, 2);
  if (api_nargs(L) >= 3) api_take_colour(api_raw(L, 3));
  api_push_int(L, ox);
  api_push_int(L, oy);
  api_push_int(L, oc);
  return 3;
}

int qv_pal(lua_State* L) {
  const int n = api_nargs(L);
  if (n >= 1 && lua_type(L, 1) == LUA_TTABLE) {
    const int32_t p = n >= 2 ? api_int(L, 2) : 0;
    lua_pushnil(L);
    while (lua_next(L, 1)) {
      if (lua_type(L, -2) == LUA_TNUMBER) {
        // Keys wrap to 0..15 and values take their integer part. Every entry costs 2 CPU, whether
        // its key is numeric or not.
        const int32_t k = (lua_tonumberx(L, -2, nullptr) >> 16) & 15;
        const int32_t v = lua_tonumberx(L, -1, nullptr) >> 16;
        set_palette_entry(p, k, v);
      }
      spend_cpu(2);
      lua_pop(L, 1);
    }
    return 0;
  }
  if (n >= 2) {
    // Only the index is masked here; set_palette_entry keeps the bits of c1 that each palette
    // allows.
    const int32_t c0 = api_int(L, 1) & 15, c1 = api_int(L, 2), p = n >= 3 ? api_int(L, 3) : 0;
    api_push_int(L, set_palette_entry(p, c0, c1));
    return 1;
  }
  if (n == 1 && lua_type(L, 1) == LUA_TNUMBER) {
    const int32_t p = api_int(L, 1);
    // pal(-1) resets all three palettes and any other number resets one. pal() and a single
    // argument that is neither a table nor a number also reset all three.
    if (p == -1) {
      for (int i = 0; i < 3; i++) reset_palette(i);
    } else {
      reset_palette(p);
    }
    return 0;
  }
  for (int i = 0; i < 3; i++) reset_palette(i);
  return 0;
}

int qv_palt(lua_State* L) {
  draw_state& ds = pstate.draw_state;
  const int n = api_nargs(L);
  const int32_t old = transparency_mask();
  if (n == 0) {
    for (int c = 0; c < 16; c++) ds.draw_palette[c] &= ~0x10;
    ds.draw_palette[0] |= 0x10;
  } else if (n == 1) {
    // Bit 31 - c of the raw value, that is bit 15 - c of the integer part, marks colour c,
    // matching transparency_mask: palt(-32768), raw 0x80000000, leaves only colour 0 transparent.
    const uint32_t m = uint32_t(api_raw(L, 1));
    for (int c = 0; c < 16; c++)
      ds.draw_palette[c] = (ds.draw_palette[c] & ~0x10) | (((m >> (31 - c)) & 1) ? 0x10 : 0);
    spend_cpu(2);
  } else {
    const int32_t c = api_int(L, 1) & 15;
    // The two-argument form returns the colour's previous flag as a boolean instead of the mask.
    const bool was = (ds.draw_palette[c] & 0x10) != 0;
    if (lua_toboolean(L, 2))
      ds.draw_palette[c] |= 0x10;
    else
      ds.draw_palette[c] &= ~0x10;
    lua_pushboolean(L, was);
    return 1;
  }
  api_push_int(L, old);
  return 1;
}

int qv_fillp(lua_State* L) {
  draw_state& ds = pstate.draw_state;
  const uint32_t f = ds.fill_pattern;
  // The returned raw value carries the pattern in the integer part and flags 0x10000 and 0x20000
  // in fraction bits 0x8000 and 0x4000. The 0x40000 flag is not returned.
  const uint32_t old = ((f & 0xffff) << 16) | ((f & 0x10000) ? 0x8000 : 0) | ((f & 0x20000) ? 0x4000 : 0);
  if (api_nargs(L) == 0) {
    ds.fill_pattern = 0;
  } else {
    // Example: raw 0x5a5a8000 (0x5a5a.8) stores pattern 0x5a5a with 0x10000 set. Fraction bit
    // 0x2000 sets 0x40000, which makes api_map_colour use the secondary palette.
    const uint32_t v = uint32_t(api_raw(L, 1));
    ds.fill_pattern = (v >> 16) | ((v & 0x8000) ? 0x10000u : 0) | ((v & 0x4000) ? 0x20000u : 0) |
                      ((v & 0x2000) ? 0x40000u : 0);
  }
  lua_pushnumber(L, int32_t(old));
  return 1;
}
