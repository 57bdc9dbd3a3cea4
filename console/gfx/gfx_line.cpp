// Lines, textured lines, filled rectangles and the two-tone menu tint. Lines are clipped by computing
// their first and last visible step, so a far-off line costs the same as a short one.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/gfx/gfx.h"
#include "console/gfx/gfx_pixel.h"
#include "console/gfx/gfx_state.h"

namespace {

// floor(a / d) for d > 0.
int64_t floor_div(int64_t a, int64_t d) { return a >= 0 ? a / d : -((-a + d - 1) / d); }

// Arithmetic shift right by n, n clamped to 0..31 (a precision register may hold anything).
inline int32_t ashr(int32_t v, int32_t n) { return v >> std::clamp(n, 0, 31); }

}  // namespace

bool gfx_line_walk(const vell_bitmap* bm, int64_t x0, int64_t y0, int64_t x1, int64_t y1, gfx_walk& w) {
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const int64_t dx = x1 - x0, dy = y1 - y0;
  w.n = std::max((dx < 0 ? -dx : dx), dy);
  // 64-bit: ends far off screen (or a camera far away) must not wrap the steps or the start.
  w.sx = w.n > 0 ? dx * 65536 / w.n : 0;
  w.sy = w.n > 0 ? dy * 65536 / w.n : 0;
  w.x = x0 * 65536 + 0x8000;
  w.y = y0 * 65536 + 0x8000;
  const int64_t cx0 = bm->clip_x0, cy0 = bm->clip_y0, cx1 = bm->clip_x1, cy1 = bm->clip_y1;
  if (y1 < cy0 || y0 >= cy1 || (x0 < cx0 && x1 < cx0) || (x0 >= cx1 && x1 >= cx1)) return false;
  int64_t first = 0, last = w.n;
  // A line longer than 65536 pixels can have a zero step on an axis it still crosses: then no
  // step ever gets past that edge (entering) or every step stays inside it (leaving).
  if (y0 < cy0) {
    if (w.sy == 0) return false;
    first = std::max<int64_t>(0, floor_div(cy0 * 65536 - w.y, w.sy) + 1);
  }
  if (y1 >= cy1 && w.sy != 0) last = std::min(last, floor_div(cy1 * 65536 - w.y - 1, w.sy));
  if (x0 < cx0) {
    if (w.sx <= 0) return false;
    first = std::max(first, floor_div(cx0 * 65536 - w.x, w.sx) + 1);
  }
  if (x0 >= cx1) {
    if (w.sx >= 0) return false;
    first = std::max(first, floor_div(w.x - cx1 * 65536, -w.sx) + 1);
  }
  if (x1 < cx0 && w.sx < 0) last = std::min(last, floor_div(w.x - cx0 * 65536 - 1, -w.sx));
  if (x1 >= cx1 && w.sx > 0) last = std::min(last, floor_div(cx1 * 65536 - w.x - 1, w.sx));
  w.first = first;
  w.last = last;
  return last >= first;
}

int draw_line(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour) {
  gfx_walk w;
  if (!gfx_line_walk(bitmap, x0, y0, x1, y1, w)) return 0;
  const gfx_rule r = gfx_current_rule();
  const uint32_t c = uint32_t(colour) & 0xff;
  int64_t x = w.x + w.first * w.sx, y = w.y + w.first * w.sy;
  for (int64_t k = w.first; k <= w.last; k++, x += w.sx, y += w.sy) {
    const int64_t px = x >> 16, py = y >> 16;
    gfx_rule_pixel(bitmap->rows[py] + px, px, py, c, r);
  }
  return int(w.last - w.first + 1);
}

int draw_tline(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t mx, int32_t my,
               int32_t mdx, int32_t mdy, int32_t layers, int32_t bits) {
  int64_t sx0 = x0 >> 16, sy0 = y0 >> 16, sx1 = x1 >> 16, sy1 = y1 >> 16;
  // Map positions wrap like the cart's own 16.16 numbers.
  uint32_t umx = uint32_t(mx), umy = uint32_t(my), umdx = uint32_t(mdx), umdy = uint32_t(mdy);
  if (sy0 > sy1) {
    const uint32_t n = uint32_t(std::max(sx1 > sx0 ? sx1 - sx0 : sx0 - sx1, sy0 - sy1));
    umx += umdx * n;
    umy += umdy * n;
    umdx = 0u - umdx;
    umdy = 0u - umdy;
    std::swap(sx0, sx1);
    std::swap(sy0, sy1);
  }
  const uint32_t mask_w = (uint32_t(gfx_register(0x5f38)) - 1) & 255;
  const uint32_t mask_h = (uint32_t(gfx_register(0x5f39)) - 1) & 255;
  const int32_t off_x = gfx_register(0x5f3a), off_y = gfx_register(0x5f3b);
  const bool draw_cell0 = gfx_register(0x5f36) & 8;
  // Shifts saturate at 31 (ashr), so a larger precision changes nothing; capping it keeps
  // bits + 3 from overflowing.
  if (bits < 0) bits = 13;
  bits = std::min(bits, 31);
  gfx_walk w;
  if (!gfx_line_walk(bitmap, sx0, sy0, sx1, sy1, w)) return 0;
  const gfx_rule r = gfx_current_rule();
  const vell_bitmap* source = gfx_sprite_source();
  uint32_t palette[16], secondary[16];
  for (uint32_t i = 0; i < 16; i++) palette[i] = gfx_draw_palette(i), secondary[i] = gfx_secondary_palette(i);
  umx += umdx * uint32_t(w.first);
  umy += umdy * uint32_t(w.first);
  int64_t x = w.x + w.first * w.sx, y = w.y + w.first * w.sy;
  // A map cell spans several steps: look it up (and its flags) only when the walk enters another.
  // Nothing the walk writes can change the map or the flags.
  int32_t cell_col = -1, cell_row = -1;
  uint32_t cell = 0;
  bool cell_shown = false;
  for (int64_t k = w.first; k <= w.last; k++, x += w.sx, y += w.sy, umx += umdx, umy += umdy) {
    const int32_t fx = int32_t(umx), fy = int32_t(umy);
    const int32_t col = int32_t(uint32_t(ashr(fx, bits + 3)) & mask_w) + off_x;
    const int32_t row = int32_t(uint32_t(ashr(fy, bits + 3)) & mask_h) + off_y;
    if (col != cell_col || row != cell_row) {
      cell_col = col;
      cell_row = row;
      cell = uint32_t(gfx_map_cell(col, row)) & 0xff;
      cell_shown = (cell != 0 || draw_cell0) && (!layers || (gfx_sprite_flags(cell) & uint32_t(layers)));
    }
    if (!cell_shown) continue;
    const int32_t tx = int32_t(uint32_t(ashr(fx, bits)) & 7) + int32_t(cell & 15) * 8;
    const int32_t ty = int32_t(uint32_t(ashr(fy, bits)) & 7) + int32_t(cell >> 4) * 8;
    // vell_getpixel's rule (0 outside the source's clip), inline.
    const uint32_t t = source && gfx_in_clip(source, tx, ty) ? source->rows[ty][tx] & 15 : 0;
    const int64_t px = x >> 16, py = y >> 16;
    uint8_t* p = bitmap->rows[py] + px;
    const uint32_t e = palette[t];
    if (e & 16) continue;
    if (!(r.pattern & GFX_SPRITE_PATTERN)) {
      *p = gfx_masked(e, *p, r);
      continue;
    }
    const uint32_t b = gfx_pattern_bit(r.pattern, px, py);
    if (b && (r.pattern & GFX_TRANSPARENT)) continue;
    *p = gfx_masked(secondary[t] >> (4 * b), *p, r);
  }
  return int(w.last - w.first + 1);
}

int draw_rectfill(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour) {
  const gfx_rule r = gfx_current_rule();
  const int64_t top = std::max<int64_t>(std::min(y0, y1), bitmap->clip_y0);
  const int64_t bottom = std::min<int64_t>(std::max(y0, y1), int64_t(bitmap->clip_y1) - 1);
  const uint32_t c = uint32_t(colour) & 0xff;
  const int64_t left = std::max<int64_t>(std::min(x0, x1), bitmap->clip_x0);
  const int64_t right = std::min<int64_t>(std::max(x0, x1), int64_t(bitmap->clip_x1) - 1);
  if (top > bottom || left > right) return 0;
  // The pattern repeats every four rows: pack each row phase once.
  const gfx_span_paint paint(c, r);
  const gfx_packed_row* phase = paint.phase;
  const int64_t rows = bottom - top + 1, width = bitmap->width;
  if (left == 0 && right == width - 1 && gfx_packed_solid(phase[0]) && phase[0].value4 == phase[1].value4 &&
      phase[0].value4 == phase[2].value4 && phase[0].value4 == phase[3].value4 &&
      bitmap->rows[bottom] == bitmap->rows[top] + (rows - 1) * width) {
    // Whole rows of one colour, stored one after another: one fill.
    std::memset(bitmap->rows[top], int(phase[0].value4 & 0xff), size_t(rows * width));
  } else {
    for (int64_t y = top; y <= bottom; y++) gfx_write_span(bitmap->rows[y], left, right, phase[y & 3]);
  }
  return int((bottom - top + 1) * (right - left + 1));
}

namespace {

// Brightness rank of each colour, darkest 0.
constexpr uint8_t col_to_b[16] = {0, 1, 3, 5, 4, 2, 11, 15, 7, 12, 13, 9, 8, 6, 10, 14};
constexpr uint8_t tint_fixed[16] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
constexpr uint8_t tint_shift_held[16] = {0, 0, 1, 1, 0, 0, 1, 5, 1, 5, 5, 5, 1, 1, 1, 5};

}  // namespace

void draw_tinted_rect_adaptive(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                               int32_t mode) {
  if (!bitmap || x0 > x1 || y0 > y1) return;
  // The callers keep the rectangle inside the bitmap; a rectangle that is not is cut to it rather
  // than written past the pixels.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, bitmap->width - 1);
  y1 = std::min(y1, bitmap->height - 1);
  if (x0 > x1 || y0 > y1) return;
  uint8_t table[16];
  std::copy(tint_fixed, tint_fixed + 16, table);
  if (mode == 1) {
    if (gfx_left_shift_held()) {
      std::copy(tint_shift_held, tint_shift_held + 16, table);
    } else {
      int64_t by_rank[16] = {};
      for (int32_t y = y0; y <= y1; y++)
        for (int32_t x = x0; x <= x1; x++) by_rank[col_to_b[bitmap->rows[y][x] & 15]]++;
      const int64_t target = int64_t(x1 - x0 + 1) * (y1 - y0 + 1) * 2 / 3;
      int64_t cum[16];
      int64_t run = 0;
      for (int i = 0; i < 16; i++) cum[i] = run += by_rank[i];
      int best = 2;
      int64_t best_d = std::llabs(cum[1] - target);
      for (int t = 3; t <= 15; t++) {
        const int64_t d = std::llabs(cum[t - 1] - target);
        if (d < best_d) {
          best = t;
          best_d = d;
        }
      }
      for (int c = 0; c < 16; c++) table[c] = col_to_b[c] < best ? 0 : 1;
    }
  }
  for (int32_t y = y0; y <= y1; y++)
    for (int32_t x = x0; x <= x1; x++) bitmap->rows[y][x] = table[bitmap->rows[y][x] & 15];
}
