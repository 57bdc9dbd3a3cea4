// Glyph drawing for the print engine and the system font built from the glyph pod. Glyph rows become
// bit masks once per glyph (doubling by table, inversion by XOR) so that scaling, stripes and outlines
// are row operations and only the final writes go pixel by pixel.
#include "console/print/font.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "console/gfx/gfx.h"
#include "console/gfx/gfx_pixel.h"
#include "console/gfx/gfx_state.h"
#include "console/print/console_out.h"
#include "console/print/print.h"
#include "vell/pods/pod.h"
#include "lua/lhost.h"

uint8_t bitwise_font_dat[FONT_BYTES];
uint32_t double_px[256];
uint32_t pinball_px[256];

namespace {

bool font_built = false;
bool tables_built = false;

void build_tables() {
  if (tables_built) return;
  for (uint32_t b = 0; b < 256; b++) {
    uint32_t d = 0, p = 0;
    for (uint32_t k = 0; k < 8; k++)
      if (b >> k & 1) {
        d |= 3u << (2 * k);
        p |= 2u << (2 * k);
      }
    double_px[b] = d;
    pinball_px[b] = p;
  }
  tables_built = true;
}

bool box_outside(const vell_bitmap* bm, int64_t x, int64_t y, int64_t w, int64_t h) {
  return x < int64_t(bm->clip_x0) - w || y < int64_t(bm->clip_y0) - h || x >= bm->clip_x1 || y >= bm->clip_y1;
}

// Plain clipped writes (no pattern, no masks) of every set bit j < w (w <= 32) of rows[k], k < h.
// The clip rectangle becomes a row range and a column mask once, so only lit pixels are visited.
void put_mask(vell_bitmap* bm, const uint32_t* rows, int64_t x0, int64_t y0, int32_t w, int32_t h, uint32_t colour) {
  const int64_t j0 = std::max<int64_t>(0, bm->clip_x0 - x0), j1 = std::min<int64_t>(w, bm->clip_x1 - x0);
  const int64_t k0 = std::max<int64_t>(0, bm->clip_y0 - y0), k1 = std::min<int64_t>(h, bm->clip_y1 - y0);
  if (j0 >= j1 || k0 >= k1) return;
  const uint32_t columns = (j1 >= 32 ? ~0u : (1u << j1) - 1) & ~((1u << j0) - 1);
  for (int64_t k = k0; k < k1; k++) {
    uint8_t* row = bm->rows[y0 + k];
    for (uint32_t bits = rows[k] & columns; bits; bits &= bits - 1) row[x0 + std::countr_zero(bits)] = uint8_t(colour);
  }
}

inline int32_t signed16(int32_t v) { return int32_t(int16_t(uint16_t(uint32_t(v) & 0xffff))); }

}  // namespace

void build_bitwise_font(vell_pod* font_pod) {
  std::memset(bitwise_font_dat, 0, sizeof bitwise_font_dat);
  for (int32_t g = 0; font_pod && g < 256; g++) {
    const auto* image = static_cast<const vell_bitmap*>(vpod_get_item(font_pod, g, 4));
    if (!image || image->depth != 8) continue;
    for (int32_t y = 0; y < std::min(image->height, 8); y++) {
      uint8_t bits = 0;
      for (int32_t x = 0; x < std::min(image->width, 8); x++)
        if (image->rows[y][x]) bits |= uint8_t(1u << x);
      bitwise_font_dat[8 * g + y] = bits;
    }
  }
  const uint8_t header[5] = {4, 8, 6, 0, 0};
  std::memcpy(bitwise_font_dat, header, sizeof header);
  font_built = true;
}

void init_bitwise_font() {
  if (font_built) return;
  build_bitwise_font(gfx_font_pod());
  // Without the glyph pod (data.pod not loaded yet) the table holds only its header: build it
  // again once the pod is there.
  if (!gfx_font_pod()) font_built = false;
}

int get_active_print_tab_w(const print_state* state) {
  if (state->tab_w) return state->tab_w;
  if (state->font[FONT_TAB]) return state->font[FONT_TAB];
  return 16;
}

int draw_character_bits(const uint32_t* rows, vell_bitmap* bitmap, int32_t x, int32_t y, int32_t w, int32_t h,
                        int32_t colour) {
  if (w < 1 || h < 1 || int64_t(x) + w <= bitmap->clip_x0 || int64_t(y) + h <= bitmap->clip_y0 ||
      x >= bitmap->clip_x1 || y >= bitmap->clip_y1)
    return 0;
  put_mask(bitmap, rows, x, y, std::min(w, 32), h, uint32_t(colour) & 15);
  return w * h;
}

int draw_character(print_state* s, const uint8_t* glyph, int32_t w, int32_t h, int32_t attributes) {
  build_tables();
  const int32_t b = attributes & 1;
  auto& ds = gfx_draw_state();
  if (!s->decorating) {
    s->last_glyph_x = ds.cursor_x;
    s->last_glyph_y = ds.cursor_y;
    if (s->wrap && s->wrap_edge - w < ds.cursor_x) {
      ds.cursor_x = s->home_x;
      cursor_move(ds.cursor_y, s->line_advance ? s->line_advance : s->char_h);
      s->line_advance = 0;
    }
    if (s->scroll) {
      const int32_t hh = (s->tall || s->pinball) ? h * 2 : h;
      const int32_t limit = 128 - hh - s->y_offset + ds.camera_y;
      if (ds.cursor_y > limit)
        scroll_immediate_mode_screen(int32_t(std::min<int64_t>(int64_t(ds.cursor_y) - limit, INT32_MAX)));
    }
  }
  const uint32_t fg = gfx_draw_palette(uint32_t(s->foreground) & 15) & 15;
  const uint32_t bg = gfx_draw_palette(uint32_t(s->background) & 15) & 15;
  const uint32_t oc = gfx_draw_palette(uint32_t(s->outline_colour) & 15) & 15;

  const int32_t xs = (s->wide || s->pinball) ? 2 : 1, ys = (s->tall || s->pinball) ? 2 : 1;
  const bool half_columns = s->pinball || (s->wide && s->stripey && !s->tall);
  const bool row_stripes = s->pinball || (s->tall && s->stripey);
  const int32_t bx = b * xs, by = b * ys;
  const int32_t advance = w * xs, glyph_h = h * ys;
  const int64_t x0 = int64_t(ds.cursor_x) + signed16(s->x_offset - ds.camera_x) - bx;
  const int64_t y0 = int64_t(ds.cursor_y) + signed16(s->y_offset - ds.camera_y) - by - ((attributes & 8) ? 1 : 0);
  // The cell never reads past a glyph's 8 rows and 8 columns; a negative size (a width adjustment
  // below zero) gives an empty cell.
  const int32_t cw = std::clamp(w, 0, 8), ch = std::clamp(h, 0, 8);
  const int32_t W = cw * xs + bx, H = ch * ys + by;
  vell_bitmap* target = s->target;

  // A cell of no width (or less, after a width adjustment) has no background: the span below
  // would otherwise turn round and paint leftwards over the glyph before.
  if (s->solid_background && bx + int64_t(w) * xs >= 1) {
    const gfx_rule r = gfx_current_rule();
    // Only the rows inside the clip rectangle can show.
    const int64_t top = std::max<int64_t>(y0, target->clip_y0);
    const int64_t bottom = std::min<int64_t>(y0 + by + int64_t(h) * ys, target->clip_y1);
    for (int64_t y = top; y < bottom; y++) gfx_span(target, x0, x0 + bx + int64_t(w) * xs - 1, y, bg, r);
  }

  uint32_t R[18] = {};
  const uint32_t blank = s->invert ? (1u << W) - 1 : 0;
  uint32_t U[9];
  for (int32_t j = 0; j < b; j++) U[j] = blank;
  for (int32_t i = 0; i < ch; i++) {
    const uint32_t row = glyph[i];
    const uint32_t bits = xs == 2 ? (half_columns ? pinball_px[row] : double_px[row]) : row;
    U[b + i] = (bits << bx) ^ blank;
  }
  for (int32_t k = 0; k < H; k++) {
    R[k] = ys == 2 ? U[k >> 1] : U[k];
    if (row_stripes && (k & 1)) R[k] = blank;
  }

  int32_t cost = 0;
  if (s->outline_mask) {
    uint32_t O[20] = {};
    for (int32_t n = 0; n < 9; n++)
      if (s->outline_mask >> n & 1)
        for (int32_t k = 0; k < H; k++) O[k + n / 3] |= R[k] << (n % 3);
    for (int32_t k = 0; k < H; k++) O[k + 1] &= ~(R[k] << 1);
    if (!box_outside(target, x0 - 1, y0 - 1, W + 2, H + 2)) {
      put_mask(target, O, x0 - 1, y0 - 1, W + 2, H + 2, oc);
      cost += (W + 2) * (H + 2);
    }
  }
  if (s->underline) {
    auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    draw_line(target, clamp32(x0), clamp32(y0 + H), clamp32(x0 + w), clamp32(y0 + H), int32_t(fg));
  }
  const bool outline_only = s->outline_mask && (s->outline_colour & 0x10000);
  if (!outline_only && !box_outside(target, x0, y0, W, H)) {
    put_mask(target, R, x0, y0, W, H, fg);
    cost += W * H;
  }
  spend_cpu(cost / 2);

  s->last_advance = advance;
  cursor_move(ds.cursor_x, advance);
  s->line_advance = std::max(s->line_advance, glyph_h);
  if (s->decorating) {
    ds.cursor_x = s->last_glyph_x;
    ds.cursor_y = s->last_glyph_y;
    s->decorating = 0;
  }
  if (s->char_delay >= 1) {
    s->frame_wait = s->char_delay - 1;
    return 1;
  }
  return 0;
}
