// Row and column spans, single pixels and the clip rectangle: the end of every console draw. The row
// span packs the pattern row into one word and writes 16 or 4 pixels at a time.
#include <algorithm>
#include <cstring>

#include "console/gfx/gfx.h"
#include "console/gfx/gfx_pixel.h"
#include "console/gfx/gfx_state.h"

namespace {

// One pixel of a packed row: byte x & 3 of the word, 16 meaning "leave it".
inline void packed_pixel(uint8_t* p, int64_t x, const gfx_packed_row& pr) {
  // Byte x & 3 holds the pixel for that pattern column. Otherwise, write-mask bits come from the
  // colour masked by the read mask (rw), and the rest (nwm) keep the old pixel's bits.
  const uint32_t c = (pr.word >> (8 * (uint32_t(x) & 3))) & 0xff;
  if (c & 16) return;
  *p = uint8_t(((c & pr.rw) | (*p & pr.nwm)) & 15);
}

// Pixels x .. end - 1 of one row. kKeep: the row leaves some pixels alone (transparency);
// kRead: the write mask keeps bits of the old pixels.
template <bool kKeep, bool kRead>
void span_kernel(uint8_t* row, int64_t x, int64_t end, const gfx_packed_row& pr) {
  // The head runs pixel by pixel until x is a multiple of 4, so byte k of each word lines up with
  // column x & 3 in the wider loops.
  for (; x < end && (x & 3); x++) packed_pixel(row + x, x, pr);
  if (end - x >= 16) {
    const gfx_v16 low = pr.low;
    for (; end - x >= 16; x += 16) {
      gfx_v16 v = pr.value;
      if (kRead || kKeep) {
        gfx_v16 old;
        std::memcpy(&old, row + x, 16);
        // The read is applied before the keep, so a kept byte gets its old value unchanged. The &
        // low keeps each byte to 4 bits.
        if (kRead) v = (v | (old & pr.nwmv)) & low;
        if (kKeep) v = (v & ~pr.keepv) | (old & pr.keepv);
      }
      // memcpy allows unaligned 16-byte loads and stores.
      std::memcpy(row + x, &v, 16);
    }
  }
  for (; end - x >= 4; x += 4) {
    uint32_t v = pr.value4;
    if (kRead || kKeep) {
      uint32_t old;
      std::memcpy(&old, row + x, 4);
      if (kRead) v = (v | (old & pr.nwm4)) & 0x0f0f0f0fu;
      if (kKeep) v = (v & ~pr.keep) | (old & pr.keep);
    }
    std::memcpy(row + x, &v, 4);
  }
  for (; x < end; x++) packed_pixel(row + x, x, pr);
}

gfx_v16 splat(uint32_t word) {
  gfx_v16 v;
  for (int i = 0; i < 16; i += 4) std::memcpy(reinterpret_cast<uint8_t*>(&v) + i, &word, 4);
  return v;
}

}  // namespace

uint32_t gfx_pack_row(uint32_t colour, uint32_t pattern, int64_t y) {
  // This takes row y & 3 of the 16 pattern bits: row 0 is bits 12..15 and row 3 is bits 0..3.
  // Pixel k takes bit 3 - k. For colour 0x7c and row bits 1010 the word is 0x0c070c07, with set
  // bits taking the high nibble 7 and clear ones the low nibble 12.
  const uint32_t bits = (pattern >> (12 - 4 * (uint32_t(y) & 3))) & 15;
  // With GFX_TRANSPARENT, set bits give 16, the leave-alone marker.
  const uint32_t one = (pattern & GFX_TRANSPARENT) ? 16 : (colour >> 4) & 15;
  uint32_t word = 0;
  for (int k = 0; k < 4; k++) word |= ((bits >> (3 - k)) & 1 ? one : colour & 15) << (8 * k);
  return word;
}

gfx_packed_row gfx_make_packed_row(uint32_t colour, const gfx_rule& r, int64_t y) {
  gfx_packed_row p;
  p.word = gfx_pack_row(colour, r.pattern, y);
  p.rw = r.read_mask & r.write_mask & 15;
  p.nwm = ~r.write_mask & 15;
  p.keep = 0;
  for (int k = 0; k < 4; k++)
    if ((p.word >> (8 * k)) & 16) p.keep |= 0xffu << (8 * k);
  // value4 drops bit 16 and masks the colour by rw; the kernel restores the kept bytes.
  p.value4 = p.word & (p.rw * 0x01010101u);
  p.nwm4 = p.nwm * 0x01010101u;
  p.value = splat(p.value4);
  p.nwmv = splat(p.nwm4);
  p.keepv = splat(p.keep);
  p.low = splat(0x0f0f0f0fu);
  return p;
}

void gfx_write_span(uint8_t* row, int64_t left, int64_t right, const gfx_packed_row& p) {
  if (gfx_packed_solid(p)) {
    // right is inclusive, hence the +1.
    std::memset(row + left, int(p.value4 & 0xff), size_t(right - left + 1));
  } else if (p.keep) {
    // There are four instances so the inner loops carry no branch on transparency or the write
    // mask.
    if (p.nwm)
      span_kernel<true, true>(row, left, right + 1, p);
    else
      span_kernel<true, false>(row, left, right + 1, p);
  } else if (p.nwm) {
    span_kernel<false, true>(row, left, right + 1, p);
  } else {
    span_kernel<false, false>(row, left, right + 1, p);
  }
}

namespace {

// The row span's clipping: false when nothing of it is inside.
inline bool clip_span(const vell_bitmap* bm, int64_t x0, int64_t x1, int64_t y, int64_t& left, int64_t& right) {
  if (y < bm->clip_y0 || y >= bm->clip_y1) return false;
  // left and right come back inclusive, while clip_x1 and clip_y1 are exclusive.
  left = std::max<int64_t>(std::min(x0, x1), bm->clip_x0);
  if (bm->clip_x1 <= left) return false;
  right = std::min<int64_t>(std::max(x0, x1), int64_t(bm->clip_x1) - 1);
  return right >= left;
}

}  // namespace

int32_t gfx_span(vell_bitmap* bm, int64_t x0, int64_t x1, int64_t y, uint32_t colour, const gfx_rule& r) {
  int64_t left, right;
  if (!clip_span(bm, x0, x1, y, left, right)) return 0;
  gfx_write_span(bm->rows[y], left, right, gfx_make_packed_row(colour, r, y));
  return int32_t(right - left + 1);
}

int32_t gfx_span(vell_bitmap* bm, int64_t x0, int64_t x1, int64_t y, const gfx_span_paint& paint) {
  int64_t left, right;
  if (!clip_span(bm, x0, x1, y, left, right)) return 0;
  // phase[y & 3] is the packed row built in advance for this pattern row.
  gfx_write_span(bm->rows[y], left, right, paint.phase[y & 3]);
  return int32_t(right - left + 1);
}

int32_t gfx_span_inv(vell_bitmap* bm, int64_t x0, int64_t x1, int64_t y, const gfx_span_paint& paint) {
  const int64_t lo = std::min(x0, x1), hi = std::max(x0, x1);
  // These are the two pieces outside lo..hi. Their far ends lie past the clip and gfx_span trims
  // them: clip 0..128 with a span of 10..20 gives 0..9 and 21..127.
  return gfx_span(bm, int64_t(bm->clip_x0) - 1, lo - 1, y, paint) + gfx_span(bm, hi + 1, int64_t(bm->clip_x1) + 1, y, paint);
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
  // There is no clip test here, so x and y must lie inside the bitmap. The pattern argument
  // replaces the current rule's pattern.
  gfx_rule r = gfx_current_rule();
  r.pattern = pattern;
  gfx_rule_pixel(bitmap->rows[y] + x, x, y, uint32_t(colour) & 0xff, r);
}
