// The console's pixel rule (colour byte, 4x4 fill pattern, bitplane masks) as inline helpers, and the
// row-span kernel every filled shape ends in. Shared by the rasteriser's files, its tests and bench.
#pragma once

#include <cstdint>

#include "vell/gfx/bitmap.h"

// The draw-state words a primitive reads once per call.
struct gfx_rule {
  uint32_t pattern = 0;     // fill_pattern: bits 0-15 pattern, bit 16 transparent, 17 sprites, 18 secondary
  uint32_t read_mask = 15;  // high nibble of 0x5f5e
  uint32_t write_mask = 15; // low nibble of 0x5f5e
};

constexpr uint32_t GFX_TRANSPARENT = 0x10000;
constexpr uint32_t GFX_SPRITE_PATTERN = 0x20000;
constexpr uint32_t GFX_SECONDARY = 0x40000;

// Bit 15 is the top-left pixel of the cell, bit 0 its bottom-right; the cell is anchored to the bitmap.
inline uint32_t gfx_pattern_bit(uint32_t pattern, int64_t x, int64_t y) {
  return (pattern >> (15 - 4 * (uint32_t(y) & 3) - (uint32_t(x) & 3))) & 1;
}

// Masked write of colour c over old: the bits outside the write mask keep the old pixel's.
inline uint8_t gfx_masked(uint32_t c, uint32_t old, const gfx_rule& r) {
  return uint8_t(((c & r.read_mask & r.write_mask) | (old & ~r.write_mask)) & 15);
}

// One pixel through the rule; the caller has clipped (x, y).
inline void gfx_rule_pixel(uint8_t* p, int64_t x, int64_t y, uint32_t colour, const gfx_rule& r) {
  const uint32_t b = gfx_pattern_bit(r.pattern, x, y);
  if (b && (r.pattern & GFX_TRANSPARENT)) return;
  *p = gfx_masked(b ? (colour >> 4) & 15 : colour & 15, *p, r);
}

inline bool gfx_in_clip(const vell_bitmap* bm, int64_t x, int64_t y) {
  return x >= bm->clip_x0 && x < bm->clip_x1 && y >= bm->clip_y0 && y < bm->clip_y1;
}

// Clipped point through the rule; returns 1 when it was inside the clip rectangle.
inline int gfx_plot(vell_bitmap* bm, int64_t x, int64_t y, uint32_t colour, const gfx_rule& r) {
  if (!gfx_in_clip(bm, x, y)) return 0;
  gfx_rule_pixel(bm->rows[y] + x, x, y, colour, r);
  return 1;
}

// Row span x0..x1 (either order, any 64-bit values) of row y, cut to the clip rectangle, through
// the packed fast path. Returns the covered count, pixels left alone by transparency included.
int32_t gfx_span(vell_bitmap* bm, int64_t x0, int64_t x1, int64_t y, uint32_t colour, const gfx_rule& r);

// 16 bytes at once; the vector extension compiles to SSE2 here and to NEON on the Pi.
typedef uint8_t gfx_v16 __attribute__((vector_size(16)));

// A pattern row packed for the span kernel: the row's four colours (16 = leave the pixel), the
// masks and their 4- and 16-byte replicas.
struct gfx_packed_row {
  uint32_t word, rw, nwm, keep, value4, nwm4;
  gfx_v16 value, nwmv, keepv, low;
};
gfx_packed_row gfx_make_packed_row(uint32_t colour, const gfx_rule& r, int64_t y);
// One colour written over whatever was there: a plain byte fill.
inline bool gfx_packed_solid(const gfx_packed_row& p) {
  return !p.keep && !p.nwm && p.value4 == (p.value4 & 0xff) * 0x01010101u;
}
// Columns left..right (clipped already, left <= right) of one row through a packed row.
void gfx_write_span(uint8_t* row, int64_t left, int64_t right, const gfx_packed_row& p);

// The four pattern-row phases of one colour, packed once for a shape's many spans.
struct gfx_span_paint {
  gfx_packed_row phase[4];
  gfx_span_paint(uint32_t colour, const gfx_rule& r) {
    for (int64_t y = 0; y < 4; y++) phase[y] = gfx_make_packed_row(colour, r, y);
  }
};
// gfx_span through prepared phases.
int32_t gfx_span(vell_bitmap* bm, int64_t x0, int64_t x1, int64_t y, const gfx_span_paint& paint);
int32_t gfx_span_inv(vell_bitmap* bm, int64_t x0, int64_t x1, int64_t y, const gfx_span_paint& paint);

// The packed form of one pattern row: byte k is the colour of the pixels with x mod 4 = k, or 16
// where the pattern leaves the pixel alone.
uint32_t gfx_pack_row(uint32_t colour, uint32_t pattern, int64_t y);

// The line walk shared by lines and textured lines: step k (0..n) is the pixel
// ((x + k*sx) >> 16, (y + k*sy) >> 16); only steps first..last lie inside the clip rectangle.
struct gfx_walk {
  int64_t n = 0, x = 0, y = 0, sx = 0, sy = 0, first = 0, last = -1;
};
// false when no step is visible. Ends in either order; the walk starts at the upper end.
bool gfx_line_walk(const vell_bitmap* bm, int64_t x0, int64_t y0, int64_t x1, int64_t y1, gfx_walk& w);

// The inverted row span: the parts of row y inside the clip rectangle outside [min, max] of x0, x1.
int32_t gfx_span_inv(vell_bitmap* bm, int64_t x0, int64_t x1, int64_t y, uint32_t colour, const gfx_rule& r);
