// Row and column spans, single pixels and the clip rectangle: the end of every console draw. The row
// span packs the pattern row into one word and writes 16 or 4 pixels at a time.
#include <algorithm>
#include <cstring>

#include "console/gfx.h"
#include "console/gfx_pixel.h"

namespace {

// 16 bytes at once; the vector extension compiles to SSE2 here and to NEON on the Pi.
typedef uint8_t v16 __attribute__((vector_size(16)));

inline v16 splat(uint32_t word) {
  v16 v;
  for (int i = 0; i < 16; i += 4) std::memcpy(reinterpret_cast<uint8_t*>(&v) + i, &word, 4);
  return v;
}

// One pixel of a packed row: byte x & 3 of the word, 16 meaning "leave it".
inline void packed_pixel(uint8_t* p, int64_t x, uint32_t word, uint32_t rw, uint32_t nwm) {
  const uint32_t c = (word >> (8 * (uint32_t(x) & 3))) & 0xff;
  if (c & 16) return;
  *p = uint8_t(((c & rw) | (*p & nwm)) & 15);
}

// Pixels x .. end - 1 of one row. kKeep: the row leaves some pixels alone (transparency);
// kRead: the write mask keeps bits of the old pixels.
template <bool kKeep, bool kRead>
void span_kernel(uint8_t* row, int64_t x, int64_t end, uint32_t word, uint32_t rw, uint32_t nwm) {
  while (x < end && (x & 3)) {
    packed_pixel(row + x, x, word, rw, nwm);
    x++;
  }
  // keep: 0xff in the bytes whose pixel stays as it is.
  uint32_t keep = 0;
  for (int k = 0; k < 4; k++)
    if ((word >> (8 * k)) & 16) keep |= 0xffu << (8 * k);
  const uint32_t rw4 = rw * 0x01010101u, nwm4 = nwm * 0x01010101u;
  const uint32_t value4 = word & rw4;
  if (end - x >= 16) {
    const v16 value = splat(value4), nwmv = splat(nwm4), keepv = splat(keep), low = splat(0x0f0f0f0f);
    for (; end - x >= 16; x += 16) {
      v16 v = value;
      if (kRead || kKeep) {
        v16 old;
        std::memcpy(&old, row + x, 16);
        if (kRead) v = (v | (old & nwmv)) & low;
        if (kKeep) v = (v & ~keepv) | (old & keepv);
      }
      std::memcpy(row + x, &v, 16);
    }
  }
  for (; end - x >= 4; x += 4) {
    uint32_t v = value4;
    if (kRead || kKeep) {
      uint32_t old;
      std::memcpy(&old, row + x, 4);
      if (kRead) v = (v | (old & nwm4)) & 0x0f0f0f0fu;
      if (kKeep) v = (v & ~keep) | (old & keep);
    }
    std::memcpy(row + x, &v, 4);
  }
  for (; x < end; x++) packed_pixel(row + x, x, word, rw, nwm);
}

}  // namespace

uint32_t gfx_pack_row(uint32_t colour, uint32_t pattern, int64_t y) {
  const uint32_t bits = (pattern >> (12 - 4 * (uint32_t(y) & 3))) & 15;
  const uint32_t one = (pattern & GFX_TRANSPARENT) ? 16 : (colour >> 4) & 15;
  uint32_t word = 0;
  for (int k = 0; k < 4; k++) word |= ((bits >> (3 - k)) & 1 ? one : colour & 15) << (8 * k);
  return word;
}

int32_t gfx_span(vell_bitmap* bm, int64_t x0, int64_t x1, int64_t y, uint32_t colour, const gfx_rule& r) {
  if (y < bm->clip_y0 || y >= bm->clip_y1) return 0;
  int64_t left = std::min(x0, x1), right = std::max(x0, x1);
  left = std::max<int64_t>(left, bm->clip_x0);
  if (bm->clip_x1 <= left) return 0;
  right = std::min<int64_t>(right, int64_t(bm->clip_x1) - 1);
  if (right < left) return 0;
  const uint32_t word = gfx_pack_row(colour, r.pattern, y);
  const uint32_t rw = r.read_mask & r.write_mask & 15, nwm = ~r.write_mask & 15;
  const bool keep = ((word | word >> 8 | word >> 16 | word >> 24) & 16) != 0;
  uint8_t* row = bm->rows[y];
  if (keep) {
    if (nwm)
      span_kernel<true, true>(row, left, right + 1, word, rw, nwm);
    else
      span_kernel<true, false>(row, left, right + 1, word, rw, nwm);
  } else if (nwm) {
    span_kernel<false, true>(row, left, right + 1, word, rw, nwm);
  } else {
    span_kernel<false, false>(row, left, right + 1, word, rw, nwm);
  }
  return int32_t(right - left + 1);
}

int draw_hline(vell_bitmap* bitmap, int32_t x0, int32_t x1, int32_t y, int32_t colour) {
  return gfx_span(bitmap, x0, x1, y, uint32_t(colour) & 0xff, gfx_current_rule());
}

int32_t gfx_span_inv(vell_bitmap* bm, int64_t x0, int64_t x1, int64_t y, uint32_t colour, const gfx_rule& r) {
  const int64_t lo = std::min(x0, x1), hi = std::max(x0, x1);
  return gfx_span(bm, int64_t(bm->clip_x0) - 1, lo - 1, y, colour, r) +
         gfx_span(bm, hi + 1, int64_t(bm->clip_x1) + 1, y, colour, r);
}

int draw_hline_inv(vell_bitmap* bitmap, int32_t x0, int32_t x1, int32_t y, int32_t colour) {
  return gfx_span_inv(bitmap, x0, x1, y, uint32_t(colour) & 0xff, gfx_current_rule());
}

int draw_vline(vell_bitmap* bitmap, int32_t x, int32_t y0, int32_t y1, int32_t colour) {
  if (x < bitmap->clip_x0 || x >= bitmap->clip_x1) return 0;
  const int32_t top = std::max(std::min(y0, y1), bitmap->clip_y0);
  if (bitmap->clip_y1 <= top) return 0;
  const int32_t bottom = std::min(std::max(y0, y1), bitmap->clip_y1 - 1);
  if (bottom < top) return 0;
  const gfx_rule r = gfx_current_rule();
  const uint32_t c = uint32_t(colour) & 0xff;
  // Through the row table: every console bitmap is 128 wide, but this costs nothing.
  for (int32_t y = top; y <= bottom; y++) gfx_rule_pixel(bitmap->rows[y] + x, x, y, c, r);
  return bottom - top + 1;
}

void putpixel(vell_bitmap* bitmap, int32_t x, int32_t y, int32_t colour, uint32_t pattern) {
  if (!gfx_in_clip(bitmap, x, y)) return;
  putpixel_noclip(bitmap, x, y, colour, pattern);
}

void putpixel_noclip(vell_bitmap* bitmap, int32_t x, int32_t y, int32_t colour, uint32_t pattern) {
  gfx_rule r = gfx_current_rule();
  r.pattern = pattern;
  gfx_rule_pixel(bitmap->rows[y] + x, x, y, uint32_t(colour) & 0xff, r);
}
