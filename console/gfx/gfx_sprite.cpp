// Sprite-sheet pixels onto the draw target: the palette blit with flips that prepares a sprite, the
// transparent sprite drawer, the scaling drawer and the map's one-pass tile drawer.
#include <algorithm>

#include "console/gfx/gfx.h"
#include "console/gfx/gfx_pixel.h"
#include "console/gfx/gfx_state.h"

namespace {

// The sprite colour rule: values of 16 and up are transparent; with the sprite-pattern flag the
// pattern bit picks one of the two colours of the value's secondary palette entry.
struct sprite_rule {
  gfx_rule r;
  bool pattern;
  bool plain;  // no pattern, every bit written and read: a value below 16 is stored as it is
  uint32_t secondary[16];

  sprite_rule()
      : r(gfx_current_rule()),
        pattern(r.pattern & GFX_SPRITE_PATTERN),
        plain(!pattern && r.write_mask == 15 && r.read_mask == 15) {
    if (pattern)
      for (uint32_t i = 0; i < 16; i++) secondary[i] = gfx_secondary_palette(i);
  }

  void put(uint8_t* p, int64_t x, int64_t y, uint32_t v) const {
    if (v >= 16) return;
    if (!pattern) {
      *p = gfx_masked(v, *p, r);
      return;
    }
    const uint32_t b = gfx_pattern_bit(r.pattern, x, y);
    if (b && (r.pattern & GFX_TRANSPARENT)) return;
    *p = gfx_masked(secondary[v & 15] >> (4 * b), *p, r);
  }
};

// A clipped sprite through the sprite rule; `value` gives the value drawn for a sheet pixel. The
// plain rule stores values below 16 as they are.
template <typename Value>
void draw_sprite_rows(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                      int32_t dy, int32_t w, int32_t h, Value value) {
  if (!source || !destination) return;
  vell_clip(source, destination, sx, sy, dx, dy, w, h);
  if (w < 1 || h < 1) return;
  const sprite_rule rule;
  for (int32_t r = 0; r < h; r++) {
    const uint8_t* src = source->rows[sy + r] + sx;
    uint8_t* dst = destination->rows[dy + r] + dx;
    if (rule.plain) {
      for (int32_t c = 0; c < w; c++)
        if (const uint32_t v = value(src[c]); v < 16) dst[c] = uint8_t(v);
    } else {
      for (int32_t c = 0; c < w; c++) rule.put(dst + c, dx + c, dy + r, value(src[c]));
    }
  }
}

}  // namespace

void mirl6_blit(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                int32_t dy, int32_t w, int32_t h, int flip_x, int flip_y, const int32_t* palette) {
  if (!source || !destination) return;
  // Clipped against the source's size and the destination's clip (never the source's clip), so the
  // source's clip rectangle needs no saving around it.
  vell_clip(source, destination, sx, sy, dx, dy, w, h);
  if (w < 1 || h < 1) return;
  for (int32_t r = 0; r < h; r++) {
    const uint8_t* src = source->rows[flip_y ? sy + h - 1 - r : sy + r] + sx;
    uint8_t* dst = destination->rows[dy + r] + dx;
    if (flip_x)
      for (int32_t c = 0; c < w; c++) dst[c] = uint8_t(palette[src[w - 1 - c] & 15] & 0xff);
    else
      for (int32_t c = 0; c < w; c++) dst[c] = uint8_t(uint32_t(palette[src[c] & 15]) & 0xff);
  }
}

void mirl6_draw_sprite(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                       int32_t dy, int32_t w, int32_t h) {
  draw_sprite_rows(source, destination, sx, sy, dx, dy, w, h, [](uint8_t v) { return uint32_t(v); });
}

void mirl6_draw_sprite_pal(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy,
                           int32_t dx, int32_t dy, int32_t w, int32_t h, const int32_t* palette) {
  draw_sprite_rows(source, destination, sx, sy, dx, dy, w, h,
                   [palette](uint8_t v) { return uint32_t(palette[v & 15]) & 0xff; });
}

void mirl6_stretch_blit(const vell_bitmap* source, vell_bitmap* destination, int32_t dx, int32_t dy, int32_t dw,
                        int32_t dh) {
  if (!source || !destination || dw == 0 || dh == 0) return;
  if (dw == source->width && dh == source->height) {
    mirl6_draw_sprite(source, destination, 0, 0, dx, dy, dw, dh);
    return;
  }
  // 64-bit: a destination far left of or above the clip must not wrap the start positions.
  const int64_t x_step = int64_t(source->width) * 65536 / dw;
  const int64_t y_step = int64_t(source->height) * 65536 / dh;
  int64_t col_start = x_step / 2, row_pos = y_step / 2;
  int64_t x = dx, y = dy, w = dw, h = dh;
  if (y < destination->clip_y0) {
    const int64_t skip = destination->clip_y0 - y;
    row_pos += y_step * skip;
    h -= skip;
    y = destination->clip_y0;
  }
  if (x < destination->clip_x0) {
    const int64_t skip = destination->clip_x0 - x;
    col_start += x_step * skip;
    w -= skip;
    x = destination->clip_x0;
  }
  w = std::min<int64_t>(w, destination->clip_x1 - x);
  h = std::min<int64_t>(h, destination->clip_y1 - y);
  if (w < 1 || h < 1) return;
  const sprite_rule rule;
  for (int64_t r = 0; r < h; r++, row_pos += y_step) {
    const uint8_t* src = source->rows[row_pos >> 16];
    uint8_t* dst = destination->rows[y + r];
    int64_t col = col_start;
    for (int64_t c = x; c < x + w; c++, col += x_step) rule.put(dst + c, c, y + r, src[col >> 16]);
  }
}
