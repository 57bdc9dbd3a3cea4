// Shape, pixel, sprite, map, flag and print functions: arguments to pixel coordinates (camera
// applied, signed 16-bit), colours through the colour reader, the work handed to the rasteriser and
// the print engine, and the charge from the pixels they report.
#include <algorithm>
#include <cstdio>

#include "console/api/api_args.h"
#include "console/api/natives.h"
#include "console/gfx/gfx.h"
#include "console/gfx/gfx_state.h"
#include "console/machine/map.h"
#include "console/machine/mem.h"
#include "console/print/print.h"
#include "console/machine/runner_state.h"
#include "lua/lhost.h"

namespace {

// Short accessors for the shared draw state, the current draw target and one memory byte.
inline draw_state& ds() { return pstate.draw_state; }
inline vell_bitmap* target() { return pstate.draw_target; }
inline int32_t reg(int32_t a) { return pstate.memory[a]; }

// Screen coordinates: integer part minus the camera, as a signed 16-bit value.
inline int32_t sx_of(int32_t x) { return int16_t(uint16_t(uint32_t(x) - uint32_t(ds().camera_x))); }
// For example, y = 70000 with camera 0 keeps only the low 16 bits, giving 4464.
inline int32_t sy_of(int32_t y) { return int16_t(uint16_t(uint32_t(y) - uint32_t(ds().camera_y))); }

// Pixels of a w x h rectangle at (x, y) that lie inside the draw target's clip rectangle.
int64_t visible_area(int64_t x, int64_t y, int64_t w, int64_t h) {
  // The clip is treated as half-open. For example, an 8x8 box at (-3, 0) under clip 0..128 counts
  // 5 * 8 = 40 pixels. With no target the result is 0.
  const vell_bitmap* t = target();
  if (!t) return 0;
  const int64_t x0 = std::max<int64_t>(x, t->clip_x0), x1 = std::min<int64_t>(x + w, t->clip_x1);
  const int64_t y0 = std::max<int64_t>(y, t->clip_y0), y1 = std::min<int64_t>(y + h, t->clip_y1);
  return x1 > x0 && y1 > y0 ? (x1 - x0) * (y1 - y0) : 0;
}

// The charge is capped at INT32_MAX because spend_cpu takes an int.
inline void charge(int64_t units) { spend_cpu(int(std::min<int64_t>(units, 0x7fffffff))); }

// A scratch bitmap of the given size, kept while the size stays, filled with 16 (transparent).
vell_bitmap* scratch(vell_bitmap*& bmp, int32_t w, int32_t h) {
  // When creation returns null, the fill is skipped and the null is handed back to the caller.
  if (!bmp || bmp->width != w || bmp->height != h) {
    vell_destroy_bitmap(bmp);
    bmp = vell_create_bitmap(w, h, 8);
  }
  if (bmp)
    for (int32_t y = 0; y < h; y++) std::fill(bmp->rows[y], bmp->rows[y] + w, uint8_t(16));
  return bmp;
}
// One scratch bitmap each for spr and sspr; release_api_scratch frees both.
vell_bitmap* tmp_spr_bmp = nullptr;
vell_bitmap* tmp_sspr_bmp = nullptr;

// With no target these return 0, so callers can add the results without checking.
int draw_span_h(int32_t x0, int32_t x1, int32_t y, int32_t c) { return target() ? draw_hline(target(), x0, x1, y, c) : 0; }
int draw_span_v(int32_t x, int32_t y0, int32_t y1, int32_t c) { return target() ? draw_vline(target(), x, y0, y1, c) : 0; }

// Straight or diagonal segment; the charge rate differs.
void draw_segment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t c) {
  // The choice between vertical, horizontal and diagonal is made on screen coordinates, after the
  // camera is applied. Straight spans cost pixels/16 and diagonals cost pixels/2.
  if (!target()) return spend_cpu(0);
  const int32_t ax0 = sx_of(x0), ay0 = sy_of(y0), ax1 = sx_of(x1), ay1 = sy_of(y1);
  if (ax0 == ax1)
    charge(draw_vline(target(), ax0, ay0, ay1, c) / 16);
  else if (ay0 == ay1)
    charge(draw_hline(target(), ax0, ax1, ay0, c) / 16);
  else
    charge(draw_line(target(), ax0, ay0, ax1, ay1, c) / 2);
}

// Fewer than two arguments draws nothing. A missing or non-positive width or height marks the call
// invalid. inverted_fill is cleared before the colour is read and checked after it, so only this
// call's colour argument can turn it on.
int round_rect(lua_State* L, bool fill) {
  const int n = api_nargs(L);
  if (n < 2) return 0;
  const bool hw = lua_isnumber(L, 3), hh = lua_isnumber(L, 4);
  const int32_t x = lua_isnumber(L, 1) ? api_int(L, 1) : 0, y = lua_isnumber(L, 2) ? api_int(L, 2) : 0;
  const int32_t w = hw ? api_int(L, 3) : 0, h = hh ? api_int(L, 4) : 0;
  const int32_t r = lua_isnumber(L, 5) ? api_int(L, 5) : 0;
  const bool invalid = !hw || w <= 0 || !hh || h <= 0;
  if (fill) ds().inverted_fill = 0;
  const int32_t c = getp_col(L, 6, 1);
  vell_bitmap* t = target();
  if (invalid || !t) {
    // An invalid box with inverted fill still floods the whole target.
    if (fill && ds().inverted_fill && t) charge(draw_rectfill(t, 0, 0, t->width - 1, t->height - 1, c) / 16);
    return 0;
  }
  const int32_t xs = sx_of(x), ys = sy_of(y);
  // The radius is capped at half the shorter side minus one: w=10, h=6 and r=5 give min(2, 5) = 2.
  const int32_t rr = std::min((std::min(w, h) >> 1) - 1, r);
  const int32_t xe = xs + w, ye = ys + h;
  int64_t total = 0;
  if (fill) {
    const bool inv = ds().inverted_fill != 0;
    auto span = [&](int32_t row) {
      total += inv ? draw_hline_inv(t, xs, xe - 1, row, c) : draw_hline(t, xs, xe - 1, row, c);
    };
    if (rr > 0) {
      // d is the size of the corner box; rr=2 gives d=6. draw_rrectfill covers the rounded rows,
      // and the loop fills the straight rows between ys+rr+2 and ye-rr-3.
      const int32_t d = 2 * rr + 2;
      total += draw_rrectfill(t, xs, ys, xs + d, ys + d, w - d - 1, h - d - 1, c);
      for (int32_t row = ys + rr + 2; row <= ye - rr - 3; row++) span(row);
    } else {
      for (int32_t row = ys; row <= ye - 1; row++) span(row);
      // In inverted mode, with no corners, the full-width bands above and below the box are also
      // filled.
      if (inv) {
        total += draw_rectfill(t, -1, -1, t->width, ys - 1, c);
        total += draw_rectfill(t, -1, ye, t->width, t->height, c);
      }
    }
    charge(total / 16);
    return 0;
  }
  // The outline is the corner arcs plus the straight edges between them. Each pair of edges is
  // skipped when the arcs leave no gap.
  if (rr > 0) {
    const int32_t d = 2 * rr + 2;
    total += draw_rrect(t, xs, ys, xs + d, ys + d, w - d - 1, h - d - 1, c);
    const int32_t a = xs + rr + 2, b = xe - rr - 3;
    if (a <= b) {
      total += draw_hline(t, a, b, ys, c);
      total += draw_hline(t, a, b, ye - 1, c);
    }
    const int32_t p = ys + rr + 2, q = ye - rr - 3;
    if (p <= q) {
      total += draw_vline(t, xs, p, q, c);
      total += draw_vline(t, xe - 1, p, q, c);
    }
  } else {
    total += draw_hline(t, xs, xe - 1, ys, c);
    // A one-row box draws a single line. Side edges are drawn only when there are interior rows,
    // meaning a height over 2.
    if (ye - 1 != ys) total += draw_hline(t, xs, xe - 1, ye - 1, c);
    if (ye - 1 - ys > 1) {
      total += draw_vline(t, xs, ys + 1, ye - 2, c);
      total += draw_vline(t, xe - 1, ys + 1, ye - 2, c);
    }
  }
  charge(total / 2);
  return 0;
}

// The default radius 0x40000 is 4.0 in 16.16. half widens the right and bottom edge by one when
// bit 1 of 0x5f36 is set and the radius has its 0x8000 fraction bit. For example, raw 0x28000
// gives r=2, half=1 and a box from cx-2 to cx+3.
int circle(lua_State* L, bool fill) {
  const int n = api_nargs(L);
  if (n < 2) return 0;
  int32_t r = 4, half = 0;
  int32_t raw_r = 0x40000;
  if (n >= 3) {
    raw_r = api_raw(L, 3);
    r = raw_r >> 16;
    half = ((reg(0x5f36) & 2) && (raw_r & 0x8000)) ? 1 : 0;
  }
  const int32_t cx = sx_of(api_int(L, 1)), cy = sy_of(api_int(L, 2));
  vell_bitmap* t = target();
  if (!fill) {
    if (r < 0) return 0;
    const int32_t c = getp_col(L, 4, 1);
    if (t) charge(draw_oval(t, cx - r, cy - r, cx + r + half, cy + r + half, c) / 2);
    return 0;
  }
  ds().inverted_fill = 0;
  const int32_t c = getp_col(L, 4, 1);
  if (!t) return 0;
  // A negative radius fills nothing, except that an inverted fill floods the square from 0 to 127.
  if (raw_r < 0) {
    if (ds().inverted_fill) charge(draw_rectfill(t, 0, 0, 127, 127, c) / 16);
    return 0;
  }
  charge(draw_filloval(t, cx - r, cy - r, cx + r + half, cy + r + half, c) / 16);
  return 0;
}

int oval(lua_State* L, bool fill) {
  if (fill) ds().inverted_fill = 0;
  const int32_t c = getp_col(L, 5, 1);
  int32_t x0 = sx_of(api_int(L, 1)), y0 = sy_of(api_int(L, 2));
  int32_t x1 = sx_of(api_int(L, 3)), y1 = sy_of(api_int(L, 4));
  // Corners may be given in any order; they are swapped so x0<=x1 and y0<=y1.
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  vell_bitmap* t = target();
  if (!t) return 0;
  if (fill)
    charge(draw_filloval(t, x0, y0, x1, y1, c) / 16);
  else
    charge(draw_oval(t, x0, y0, x1, y1, c) / 2);
  return 0;
}

// print's text: strings and numbers as they are written, booleans, other values by type name.
void push_print_text(lua_State* L) {
  switch (lua_type(L, 1)) {
    case LUA_TSTRING:
    // The number is converted on a copy at the top of the stack, so argument 1 keeps its type.
    // Values of other types print as their type name in brackets, such as [table].
    case LUA_TNUMBER: lua_pushvalue(L, 1); lua_tolstring(L, -1, nullptr); break;
    case LUA_TBOOLEAN: lua_pushstring(L, lua_toboolean(L, 1) ? "true" : "false"); break;
    default: lua_pushfstring(L, "[%s]", lua_typename(L, lua_type(L, 1))); break;
  }
}

}  // namespace

void release_api_scratch() {
  vell_destroy_bitmap(tmp_spr_bmp);
  vell_destroy_bitmap(tmp_sspr_bmp);
  // The pointers are nulled so the next scratch call creates fresh bitmaps.
  tmp_spr_bmp = tmp_sspr_bmp = nullptr;
}

lua_Number qvf_pset(lua_State* L) {
  const fast_args a = api_fast_args(L);
  // Fewer than two arguments draws nothing. The fill pattern in the draw state goes to putpixel
  // along with the colour.
  if (a.n < 2) return 0;
  const int32_t c = api_fast_col(a, 2);
  if (target()) putpixel(target(), sx_of(a.integer(0)), sy_of(a.integer(1)), c, ds().fill_pattern);
  return 0;
}

lua_Number qvf_pget(lua_State* L) {
  const fast_args a = api_fast_args(L);
  if (a.n < 2) return 0;
  const int32_t x = sx_of(a.integer(0)), y = sy_of(a.integer(1));
  // With bit 4 of 0x5f36 set, coordinates outside 0..127 return the byte at 0x5f5b. The check is
  // done as unsigned 16-bit, so negative values count as outside. Results are shifted into 16.16.
  if ((reg(0x5f36) & 16) && (uint16_t(x) > 127 || uint16_t(y) > 127)) return reg(0x5f5b) << 16;
  const vell_bitmap* t = target();
  if (!t || x < t->clip_x0 || x >= t->clip_x1 || y < t->clip_y0 || y >= t->clip_y1) return 0;
  return (t->rows[y][x] & 15) << 16;
}

int qv_sget(lua_State* L) {
  const int32_t x = api_int(L, 1), y = api_int(L, 2);
  // This mirrors pget, but the fallback byte comes from 0x5f59 and the bounds come from the sprite
  // source.
  if ((reg(0x5f36) & 16) && (uint16_t(x) > 127 || uint16_t(y) > 127)) {
    api_push_int(L, reg(0x5f59));
    return 1;
  }
  const vell_bitmap* s = gfx_sprite_source();
  const bool inside = s && x >= 0 && y >= 0 && x < s->width && y < s->height;
  api_push_int(L, inside ? s->rows[y][x] & 15 : 0);
  return 1;
}

int qv_sset(lua_State* L) {
  const int32_t x = api_int(L, 1), y = api_int(L, 2);
  const int32_t c = (api_nargs(L) >= 3 ? api_int(L, 3) : ds().pen_colour) & 15;
  if (x < 0 || x >= 128 || y < 0 || y >= 128) return 0;
  // Sprite memory holds two pixels per byte and 64 bytes per row, with odd x in the high nibble.
  // For example, x=5, y=2 gives address 130, high nibble.
  const int32_t addr = y * 64 + x / 2;
  int32_t b = mirl6_peek(&pstate, pstate.live_cart, addr);
  b = (x & 1) ? (b & 0x0f) | (c << 4) : (b & 0xf0) | c;
  mirl6_poke(&pstate, pstate.live_cart, addr, b);
  return 0;
}

lua_Number qvf_rect(lua_State* L) {
  const fast_args a = api_fast_args(L);
  const int32_t c = api_fast_col(a, 4);
  const int32_t x0 = sx_of(a.integer(0)), y0 = sy_of(a.integer(1));
  const int32_t x1 = sx_of(a.integer(2)), y1 = sy_of(a.integer(3));
  int64_t total = draw_span_h(x0, x1, y0, c);
  // The vertical sides skip the top and bottom rows so corner pixels are drawn once. When y0
  // equals y1 only one line is drawn.
  if (y1 != y0) {
    total += draw_span_h(x0, x1, y1, c);
    const int32_t lo = std::min(y0, y1), hi = std::max(y0, y1);
    total += draw_span_v(x0, lo + 1, hi - 1, c);
    total += draw_span_v(x1, lo + 1, hi - 1, c);
  }
  charge(total / 16);
  return 0;
}

lua_Number qvf_rectfill(lua_State* L) {
  const fast_args a = api_fast_args(L);
  ds().inverted_fill = 0;
  const int32_t c = api_fast_col(a, 4);
  int32_t x0 = sx_of(a.integer(0)), y0 = sy_of(a.integer(1));
  int32_t x1 = sx_of(a.integer(2)), y1 = sy_of(a.integer(3));
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  vell_bitmap* t = target();
  if (!t) return 0;
  // Inverted mode fills the four regions around the box, out to the fixed bounds -1 and 128.
  if (ds().inverted_fill) {
    int64_t total = draw_rectfill(t, -1, -1, 128, y0 - 1, c);
    total += draw_rectfill(t, -1, y1 + 1, 128, 128, c);
    total += draw_rectfill(t, -1, y0, x0 - 1, y1, c);
    total += draw_rectfill(t, x1 + 1, y0, 128, y1, c);
    charge(total / 16);
    return 0;
  }
  // A box wholly outside the clip rectangle is not charged at all.
  if (std::max(x0, t->clip_x0) > std::min(x1, t->clip_x1 - 1) || std::max(y0, t->clip_y0) > std::min(y1, t->clip_y1 - 1))
    return 0;
  // One call for the whole box: its pattern phases are packed once, not once a row.
  charge(draw_rectfill(t, x0, y0, x1, y1, c) / 16);
  return 0;
}

int qv_rrect(lua_State* L) { return round_rect(L, false); }
int qv_rrectfill(lua_State* L) { return round_rect(L, true); }
int qv_circ(lua_State* L) { return circle(L, false); }
int qv_circfill(lua_State* L) { return circle(L, true); }
int qv_oval(lua_State* L) { return oval(L, false); }
int qv_ovalfill(lua_State* L) { return oval(L, true); }

int qv_line(lua_State* L) {
  const int n = api_nargs(L);
  const int32_t x0 = api_int(L, 1), y0 = api_int(L, 2);
  draw_state& d = ds();
  // With no arguments the stored end is invalidated. One argument also reads the colour from
  // argument 1, for its effect on the pen.
  if (n == 0) {
    d.line_end_invalid = 1;
    return 0;
  }
  if (n == 1) {
    d.line_end_invalid = 1;
    getp_col(L, 1, 1);
    return 0;
  }
  if (n >= 4) {
    const int32_t x1 = api_int(L, 3), y1 = api_int(L, 4);
    const int32_t c = getp_col(L, 5, 1);
    // With four or more arguments the second point becomes the stored end, truncated to 16 bits,
    // for the next two-point call.
    d.line_end_x = int16_t(x1);
    d.line_end_y = int16_t(y1);
    d.line_end_invalid = 0;
    draw_segment(x0, y0, x1, y1, c);
    return 0;
  }
  // With two or three arguments the line continues from the stored end. An invalid end just
  // records this point and draws nothing.
  const int32_t c = getp_col(L, n == 3 ? 3 : 4, 1);
  if (d.line_end_invalid) {
    d.line_end_x = int16_t(x0);
    d.line_end_y = int16_t(y0);
    d.line_end_invalid = 0;
    return 0;
  }
  const int32_t ex = d.line_end_x, ey = d.line_end_y;
  d.line_end_x = int16_t(x0);
  d.line_end_y = int16_t(y0);
  draw_segment(x0, y0, ex, ey, c);
  return 0;
}

int qv_tline(lua_State* L) {
  draw_state& d = ds();
  // A stored precision of zero means 13. With zero or one argument the value returned is the one
  // in effect before any new setting.
  const int32_t p = d.tline_precision ? d.tline_precision : 13;
  const int n = api_nargs(L);
  if (n <= 1) {
    if (n == 1) d.tline_precision = api_int(L, 1);
    api_push_int(L, p);
    return 1;
  }
  // Positions stay in 16.16, with the camera subtracted at that scale. The default mdx 0x2000 is
  // 1/8 in 16.16. The charge is 2 per pixel reported.
  const uint32_t camx = uint32_t(d.camera_x) << 16, camy = uint32_t(d.camera_y) << 16;
  const int32_t x0 = int32_t(uint32_t(api_raw(L, 1)) - camx), y0 = int32_t(uint32_t(api_raw(L, 2)) - camy);
  const int32_t x1 = int32_t(uint32_t(api_raw(L, 3)) - camx), y1 = int32_t(uint32_t(api_raw(L, 4)) - camy);
  const int32_t mx = api_raw(L, 5), my = api_raw(L, 6);
  const int32_t mdx = n >= 7 ? api_raw(L, 7) : 0x2000, mdy = n >= 8 ? api_raw(L, 8) : 0;
  const int32_t layers = api_int(L, 9);
  if (!target()) return 0;
  charge(int64_t(draw_tline(target(), x0, y0, x1, y1, mx, my, mdx, mdy, layers, p)) * 2);
  return 0;
}

int qv_spr(lua_State* L) {
  const int n = api_nargs(L);
  const int32_t id = api_int(L, 1);
  if (id < 0 || id > 255) return 0;
  int32_t pw = 8, ph = 8;
  bool fx = false, fy = false;
  if (n > 3) {
    // Width and height are tile counts in 16.16; raw >> 13 turns them into pixels (8 per tile).
    // For example, 1.5 becomes 0x18000 >> 13 = 12. Anything under 1/8 draws nothing, and each side
    // is capped at 128.
    const int32_t w = api_raw(L, 4), h = api_raw(L, 5);
    if (w < 0x2000 || h < 0x2000) return 0;
    pw = std::min(w >> 13, 128);
    ph = std::min(h >> 13, 128);
    if (n > 5) {
      fx = lua_toboolean(L, 6);
      fy = lua_toboolean(L, 7);
    }
  }
  const int32_t x = sx_of(api_int(L, 2)), y = sy_of(api_int(L, 3));
  if (!fx && !fy && gfx_sprite_source() != target()) {
    // Unflipped from another bitmap, the palette pass and the transparent draw are one pass over
    // the sheet: the same pixels, without the scratch copy.
    if (target()) mirl6_draw_sprite_pal(gfx_sprite_source(), target(), 8 * (id & 15), 8 * (id >> 4), x, y, pw, ph,
                                        ds().draw_palette);
  } else if (vell_bitmap* tmp = scratch(tmp_spr_bmp, pw, ph); tmp && target()) {
    // Flipped draws, or draws from the target itself, copy through the scratch bitmap, applying
    // the palette and flip. The copy is then drawn with 16 as transparent.
    mirl6_blit(gfx_sprite_source(), tmp, 8 * (id & 15), 8 * (id >> 4), 0, 0, pw, ph, fx, fy, ds().draw_palette);
    mirl6_draw_sprite(tmp, target(), 0, 0, x, y, pw, ph);
  }
  // The charge is the visible box area, whether or not any pixel was opaque.
  charge(visible_area(x, y, pw, ph));
  return 0;
}

int qv_sspr(lua_State* L) {
  const int n = api_nargs(L);
  const int32_t sw = api_int(L, 3), sh = api_int(L, 4);
  int32_t dw = sw, dh = sh;
  bool fx = false, fy = false;
  if (n > 6) {
    dw = api_int(L, 7);
    dh = api_int(L, 8);
  }
  if (n >= 9) fx = lua_toboolean(L, 9);
  if (n >= 10) fy = lua_toboolean(L, 10);
  if (sw < 1 || sw > 128 || sh < 1 || sh > 128 || dw == 0 || dh == 0) return 0;
  int32_t dx = sx_of(api_int(L, 5)), dy = sy_of(api_int(L, 6));
  // A negative destination size mirrors the draw. For example, dw=-16 at dx=40 becomes dx=24,
  // dw=16 with the x flip toggled.
  if (dw < 0) {
    dx += dw;
    dw = -dw;
    fx = !fx;
  }
  if (dh < 0) {
    dy += dh;
    dh = -dh;
    fy = !fy;
  }
  vell_bitmap* tmp = scratch(tmp_sspr_bmp, sw, sh);
  if (tmp && target()) {
    mirl6_blit(gfx_sprite_source(), tmp, api_int(L, 1), api_int(L, 2), 0, 0, sw, sh, fx, fy, ds().draw_palette);
    mirl6_stretch_blit(tmp, target(), dx, dy, dw, dh);
  }
  charge(visible_area(dx, dy, dw, dh));
  return 0;
}

int qv_map(lua_State* L) {
  const int n = api_nargs(L);
  const int32_t base = reg(0x5f56), width_byte = reg(0x5f57);
  int32_t map_width, map_height;
  // The map size comes from 0x5f56 and 0x5f57. Below 0x80, a width byte of 0 means 256x32,
  // otherwise the height is 0x2000 divided by the width. Above that, the height is the bytes from
  // base<<8 to 0x10000 divided by the width; base 0x80 with width 128 gives 256 rows.
  if (base < 0x80) {
    map_width = width_byte == 0 ? 256 : width_byte;
    map_height = width_byte == 0 ? 32 : 0x2000 / width_byte;
  } else {
    map_width = width_byte == 0 ? 256 : width_byte;
    map_height = (0x10000 - (base << 8)) / map_width;
  }
  int32_t cx = api_int(L, 1), cy = api_int(L, 2);
  int32_t cw = (n >= 5 && !lua_isnil(L, 5)) ? api_int(L, 5) : map_width;
  int32_t ch = (n >= 6 && !lua_isnil(L, 6)) ? api_int(L, 6) : map_height;
  const int32_t layers = api_int(L, 7);
  if (cw < 1 || ch < 1) return 0;
  int32_t xs = sx_of(api_int(L, 3)), ys = sy_of(api_int(L, 4));
  vell_bitmap* t = target();
  if (!t) return 0;
  // Whole tiles left of the clip are skipped. For example, clip_x0=0 with xs=-20 gives k=2, so xs
  // becomes -4 and cx moves 2 tiles.
  if (t->clip_x0 - 7 > xs) {
    const int32_t k = (t->clip_x0 - xs) / 8;
    cx += k;
    cw -= k;
    xs += 8 * k;
  }
  if (t->clip_y0 - 7 > ys) {
    const int32_t k = (t->clip_y0 - ys) / 8;
    cy += k;
    ch -= k;
    ys += 8 * k;
  }
  // The counts are capped at the tiles spanning the clip plus one, so large maps loop only over
  // what can show.
  cw = std::min(cw, (t->clip_x1 - t->clip_x0 + 7) / 8 + 1);
  ch = std::min(ch, (t->clip_y1 - t->clip_y0 + 7) / 8 + 1);
  const bool draw_zero = reg(0x5f36) & 8;
  const vell_bitmap* src = gfx_sprite_source();
  int64_t total = 0;
  for (int32_t r = 0; r < ch; r++) {
    for (int32_t c = 0; c < cw; c++) {
      const int32_t v = map_getpixel(cx + c, cy + r);
      // Tile 0 is skipped unless bit 3 of 0x5f36 is set. A nonzero layers value keeps only sprites
      // whose flags share a bit with it.
      if (v == 0 && !draw_zero) continue;
      if (layers && !(gfx_sprite_flags(uint32_t(v)) & uint32_t(layers))) continue;
      const int32_t px = xs + 8 * c, py = ys + 8 * r;
      mirl6_draw_sprite_pal(src, t, 8 * (v & 15), 8 * ((v >> 4) & 15), px, py, 8, 8, ds().draw_palette);
      // Each drawn tile is charged by its visible pixels.
      total += visible_area(px, py, 8, 8);
    }
  }
  charge(total);
  return 0;
}

int qv_mget(lua_State* L) {
  api_push_int(L, map_getpixel(api_int(L, 1), api_int(L, 2)));
  return 1;
}

int qv_mset(lua_State* L) {
  // Only the low byte of the value is stored.
  map_putpixel(api_int(L, 1), api_int(L, 2), api_int(L, 3) & 255);
  return 0;
}

int qv_fget(lua_State* L) {
  const int n = api_nargs(L);
  if (n == 0) return 0;
  const int32_t id = api_int(L, 1);
  const bool ok = id >= 0 && id <= 255;
  const int32_t flags = ok ? int32_t(gfx_sprite_flags(uint32_t(id))) : 0;
  // With one argument the whole flag byte is returned, 0 for an id outside 0..255. With two
  // arguments bit f is returned as a boolean, false when id or f is out of range.
  if (n == 1) {
    api_push_int(L, flags);
    return 1;
  }
  const int32_t f = api_int(L, 2);
  lua_pushboolean(L, ok && f >= 0 && f <= 7 && ((flags >> f) & 1));
  return 1;
}

int qv_fset(lua_State* L) {
  const int n = api_nargs(L);
  const int32_t id = api_int(L, 1);
  if (n < 2 || id < 0 || id > 255) return 0;
  int32_t flags = int32_t(gfx_sprite_flags(uint32_t(id)));
  // Two arguments replace the whole byte, and three set or clear one bit. The flags are stored at
  // 0x3000 + id in cart memory.
  if (n == 2) {
    flags = api_int(L, 2) & 255;
  } else {
    const int32_t f = api_int(L, 2);
    if (f < 0 || f > 7) return 0;
    flags = lua_toboolean(L, 3) ? flags | (1 << f) : flags & ~(1 << f);
  }
  mirl6_poke(&pstate, pstate.live_cart, 0x3000 + id, flags);
  return 0;
}

int qv_print(lua_State* L) {
  const int n = api_nargs(L);
  if (n == 0) return 0;
  draw_state& d = ds();
  int32_t colour;
  if (n == 2) {
    colour = getp_col(L, 2, 0);
  } else if (n >= 3) {
    // With three or more arguments the cursor and the home column move. The colour defaults to the
    // pen's low nibble.
    d.cursor_x = d.print_home_x = api_int(L, 2);
    d.cursor_y = api_int(L, 3);
    colour = n >= 4 ? getp_col(L, 4, 0) : d.pen_colour & 15;
  } else {
    colour = d.pen_colour & 15;
  }
  const bool wrap = reg(0x5f36) & 128;
  int32_t flags;
  // Flag 32 goes with calls of two or fewer arguments. Flag 16 is set when bit 7 of 0x5f36 is set,
  // or, for those short calls, when no cart is running.
  if (n <= 2)
    flags = 32 | ((wrap || !mirl6_cart_running()) ? 16 : 0);
  else
    flags = wrap ? 16 : 0;
  push_print_text(L);
  size_t len = 0;
  const char* text = lua_tolstring(L, -1, &len);
  // The print engine widens these from the starting cursor, and they are returned as the text's
  // extent.
  print_max_x = d.cursor_x;
  print_max_y = d.cursor_y;
  if (!target()) return 0;
  // A nonzero result from the print engine ends the frame through qv_flip, and nothing is
  // returned.
  if (mirl6_print_text(target(), text, int32_t(std::min<size_t>(len, 0x7fffffff)), flags, colour) != 0) {
    qv_flip(L);
    return 0;
  }
  api_push_int(L, print_max_x);
  api_push_int(L, print_max_y);
  return 2;
}
