// The row span's packed fast path against a per-pixel reference, the span edge table, and the
// analytic line clip against a per-step walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "console/gfx/gfx_pixel.h"
#include "vell/gfx/bitmap.h"

namespace {

struct bitmap_guard {
  vell_bitmap* bm;
  explicit bitmap_guard(int w = 128, int h = 128) : bm(vell_create_bitmap(w, h, 8)) {}
  ~bitmap_guard() { vell_destroy_bitmap(bm); }
};

// The pixel rule written out plainly, pixel by pixel.
int32_t reference_span(vell_bitmap* bm, int64_t x0, int64_t x1, int64_t y, uint32_t colour, const gfx_rule& r) {
  if (y < bm->clip_y0 || y >= bm->clip_y1) return 0;
  int64_t left = std::max<int64_t>(std::min(x0, x1), bm->clip_x0);
  int64_t right = std::min<int64_t>(std::max(x0, x1), bm->clip_x1 - 1);
  if (right < left) return 0;
  for (int64_t x = left; x <= right; x++) {
    // The pattern is a 4x4 cell read from bit 15 down: bit 15 is the top-left pixel and bit 0 the
    // bottom-right. For example, x = 1 and y = 2 give bit 15 - 8 - 1 = 6.
    const int bit = 15 - 4 * int(y & 3) - int(x & 3);
    const uint32_t b = (r.pattern >> bit) & 1;
    // Bit 16 makes pattern-1 pixels transparent. They are skipped here, but they still count in
    // the value returned below.
    if (b && (r.pattern & 0x10000)) continue;
    // Pattern-1 pixels take the high nibble of colour and the others the low nibble, so 0x21
    // paints 2 and 1.
    const uint32_t c = b ? (colour >> 4) & 15 : colour & 15;
    uint8_t& p = bm->rows[y][x];
    // read_mask gates which colour bits reach the pixel, and write_mask picks which pixel bits are
    // replaced. With p = 8, c = 7, read 15 and write 1, the result is (7 & 1) | (8 & ~1) = 9.
    p = uint8_t(((c & r.read_mask & r.write_mask) | (p & ~r.write_mask)) & 15);
  }
  // The count is the clipped width, transparent pixels included. Endpoints 9 and 3 on an open clip
  // give 7.
  return int32_t(right - left + 1);
}

TEST(GfxSpan, PackedPathEqualsPixelRule) {
  bitmap_guard a, b;
  std::mt19937 rng(12345);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) a.bm->rows[y][x] = uint8_t(pick(0, 15));
  // b starts as a byte copy of a, and every case draws on both, so any difference comes from the
  // span just drawn.
  std::memcpy(b.bm->pixels, a.bm->pixels, 128 * 128);
  const uint32_t patterns[] = {0, 0xffff, 0x8000, 0x0001, 0xa5a5, 0x5a5a};
  for (int i = 0; i < 200000; i++) {
    gfx_rule r;
    // Three cases in four use a random 16-bit pattern; the rest use the fixed list, which holds
    // the all-clear, all-set and single-bit corners.
    r.pattern = pick(0, 3) ? uint32_t(pick(0, 0xffff)) : patterns[pick(0, 5)];
    if (pick(0, 1)) r.pattern |= 0x10000;
    // Two cases in three use the full 0xff masks. The high nibble becomes the read mask and the
    // low nibble the write mask.
    const uint32_t masks = pick(0, 2) ? 0xff : uint32_t(pick(0, 255));
    r.read_mask = masks >> 4;
    r.write_mask = masks & 15;
    const int cx0 = pick(-4, 127), cy0 = pick(-4, 127);
    // cx1 is usually at or past cx0 but sometimes anywhere from -4, while cy1 never falls below
    // cy0.
    const int cx1 = pick(0, 3) ? pick(cx0, 132) : pick(-4, 132), cy1 = pick(cy0, 132);
    for (vell_bitmap* bm : {a.bm, b.bm}) vell_set_clip(bm, cx0, cy0, cx1, cy1);
    // One span in ten has an x1 up to 100000 away, far past the bitmap on either side.
    const int64_t x0 = pick(-40, 170), x1 = pick(0, 9) ? pick(-40, 170) : pick(-100000, 100000);
    const int64_t y = pick(-2, 129);
    const uint32_t colour = uint32_t(pick(0, 255));
    const int32_t fast = gfx_span(a.bm, x0, x1, y, colour, r);
    const int32_t slow = reference_span(b.bm, x0, x1, y, colour, r);
    ASSERT_EQ(fast, slow) << "case " << i;
    // Only the row drawn is compared in each case, because y can fall off the bitmap. The memcmp
    // after the loop catches writes to any other row.
    if (y >= 0 && y < 128) {
      ASSERT_EQ(0, std::memcmp(a.bm->rows[y], b.bm->rows[y], 128)) << "case " << i << " row " << y;
    }
  }
  EXPECT_EQ(0, std::memcmp(a.bm->pixels, b.bm->pixels, 128 * 128));
}

// Widens one 128-pixel row to ints so whole rows compare as vectors.
std::vector<int> row_of(const vell_bitmap* bm, int y) { return {bm->rows[y], bm->rows[y] + 128}; }

TEST(GfxSpan, EdgeTable) {
  bitmap_guard g;
  vell_bitmap* bm = g.bm;
  const gfx_rule plain;
  struct span_case {
    const char* what;
    int64_t x0, x1, y;
    int clip_x0, clip_x1;
    int32_t count;
    int first, last;  // painted columns (first > last: none)
  } cases[] = {
      {"left to right", 3, 9, 5, 0, 128, 7, 3, 9},
      {"right to left", 9, 3, 5, 0, 128, 7, 3, 9},
      {"wholly left of the clip", -20, -1, 5, 0, 128, 0, 1, 0},
      {"wholly right of the clip", 128, 300, 5, 0, 128, 0, 1, 0},
      {"row above the clip", 0, 10, -1, 0, 128, 0, 1, 0},
      {"crosses both clip edges", -50, 500, 7, 10, 20, 10, 10, 19},
      {"one pixel", 64, 64, 0, 0, 128, 1, 64, 64},
      {"clip x1 = 64 stops at 63", 0, 127, 2, 0, 64, 64, 0, 63},
  };
  for (const auto& c : cases) {
    vell_clear_bitmap(bm);
    vell_set_clip(bm, c.clip_x0, 0, c.clip_x1, 128);
    EXPECT_EQ(c.count, gfx_span(bm, c.x0, c.x1, c.y, 7, plain)) << c.what;
    // A negative y has no row to inspect; only the returned count is checked.
    if (c.y >= 0) {
      for (int x = 0; x < 128; x++)
        EXPECT_EQ(x >= c.first && x <= c.last ? 7 : 0, bm->rows[c.y][x]) << c.what << " x=" << x;
    }
    vell_reset_clip(bm);
  }
}

TEST(GfxSpan, PatternsTransparencyAndMasks) {
  bitmap_guard g;
  vell_bitmap* bm = g.bm;
  auto fill = [&](uint32_t colour, const gfx_rule& r, uint8_t under = 0) {
    std::memset(bm->pixels, under, 128 * 128);
    for (int y = 0; y < 8; y++) gfx_span(bm, 0, 127, y, colour, r);
  };
  // 0x8000: only the top-left pixel of every cell takes the secondary colour.
  fill(0x21, {0x8000, 15, 15});
  // Colour 0x21 has secondary colour 2 and primary colour 1, so the pixels where bit 15 is set get
  // 2.
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) EXPECT_EQ(((x & 3) == 0 && (y & 3) == 0) ? 2 : 1, bm->rows[y][x]);
  // 0x0001: the bottom-right pixel.
  fill(0x21, {0x0001, 15, 15});
  EXPECT_EQ(2, bm->rows[3][3]);
  EXPECT_EQ(1, bm->rows[3][2]);
  // Column 127 and row 7 both have low two bits 3, which selects bit 0 in the cell.
  EXPECT_EQ(2, bm->rows[7][127]);
  // 0xa5a5: a checkerboard.
  fill(0x10, {0xa5a5, 15, 15});
  // 0xa5a5 has a first nibble of 1010, so bit 15 is set at (0, 0). Colour 0x10 paints 1 where x +
  // y is even and 0 elsewhere.
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) EXPECT_EQ(((x + y) & 1) ? 0 : 1, bm->rows[y][x]) << x << "," << y;
  // 0x5a with 0x5a5a: bit-1 pixels colour 5, the others 10.
  fill(0x5a, {0x5a5a, 15, 15});
  EXPECT_EQ(10, bm->rows[0][0]);
  EXPECT_EQ(5, bm->rows[0][1]);
  // 0xffff with transparency changes nothing but still counts.
  std::memset(bm->pixels, 9, 128 * 128);
  // Every pattern bit is set together with bit 16, so all 128 pixels are transparent. The row
  // stays 9, yet 128 is returned.
  EXPECT_EQ(128, gfx_span(bm, 0, 127, 3, 0x21, {0x1ffff, 15, 15}));
  EXPECT_EQ(std::vector<int>(128, 9), row_of(bm, 3));
  // Masks 0x0f (read mask 0): every drawn pixel becomes 0.
  fill(0x07, {0, 0, 15}, 9);
  EXPECT_EQ(std::vector<int>(128, 0), row_of(bm, 0));
  // Masks 0xf1: only bit 0 changes, to bit 0 of the colour.
  fill(0x07, {0, 15, 1}, 8);
  EXPECT_EQ(std::vector<int>(128, 9), row_of(bm, 0));
  fill(0x06, {0, 15, 1}, 9);
  EXPECT_EQ(std::vector<int>(128, 8), row_of(bm, 0));
}

TEST(GfxSpan, InvertedSpan) {
  bitmap_guard g;
  vell_bitmap* bm = g.bm;
  const gfx_rule plain;
  // The inverted span paints the clipped row outside columns 10..20: 128 - 11 = 117.
  EXPECT_EQ(117, gfx_span_inv(bm, 10, 20, 4, 3, plain));
  for (int x = 0; x < 128; x++) EXPECT_EQ(x < 10 || x > 20 ? 3 : 0, bm->rows[4][x]) << x;
  EXPECT_EQ(117, gfx_span_inv(bm, 20, 10, 5, 3, plain));
  EXPECT_EQ(0, gfx_span_inv(bm, 0, 127, 6, 3, plain));
  EXPECT_EQ(0, gfx_span_inv(bm, -5, 400, 6, 3, plain));
  EXPECT_EQ(0, gfx_span_inv(bm, 10, 20, 200, 3, plain));
  vell_set_clip(bm, 5, 0, 30, 128);
  // The clip keeps columns 5..29, so 5..9 (5 pixels) and 21..29 (9 pixels) are painted.
  EXPECT_EQ(5 + 9, gfx_span_inv(bm, 10, 20, 7, 3, plain));
}

// ---------------------------------------------------------------------------------------------
// Line clip: the analytic first and last steps against walking every step. A step whose position
// lies exactly on the left or top edge of a clip it crosses is not drawn.
struct reference_walk {
  // first and last are step indices of the in-clip run. With no step inside, count is 0 and last
  // is -1.
  int64_t first = 0, last = -1, count = 0;
  // Cleared when an in-clip step follows a gap after an earlier one.
  bool contiguous = true;
};

reference_walk walk_every_step(const vell_bitmap* bm, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  // After the swap the walk runs toward increasing y, so step indices count from the end with the
  // smaller y.
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  // n is the number of steps: the larger of |dx| and dy. The walk visits n + 1 positions.
  const int64_t dx = x1 - x0, dy = y1 - y0, n = std::max(dx < 0 ? -dx : dx, dy);
  // The steps are 16.16 fixed point, and the division truncates. For example, dx = 3 and n = 4
  // give sx = 49152, which is 0.75 per step.
  const int64_t sx = n ? dx * 65536 / n : 0, sy = n ? dy * 65536 / n : 0;
  // The walk starts from the centre of the first pixel: 0x8000 is one half.
  const int64_t X = x0 * 65536 + 0x8000, Y = y0 * 65536 + 0x8000;
  const int64_t left = int64_t(bm->clip_x0) * 65536, top = int64_t(bm->clip_y0) * 65536;
  // An edge is strict only when the line reaches it from outside: an end lies left of clip_x0, or
  // the upper end lies above clip_y0.
  const bool strict_left = x0 < bm->clip_x0 || x1 < bm->clip_x0, strict_top = y0 < bm->clip_y0;
  reference_walk r;
  for (int64_t k = 0; k <= n; k++) {
    const int64_t px = X + k * sx, py = Y + k * sy;
    bool in = (px >> 16) >= bm->clip_x0 && (px >> 16) < bm->clip_x1 && (py >> 16) >= bm->clip_y0 &&
              (py >> 16) < bm->clip_y1;
    // A position whose x is exactly clip_x0 with no fraction is dropped, even though its pixel
    // lies inside.
    if (strict_left && px == left) in = false;
    if (strict_top && py == top) in = false;
    if (!in) continue;
    if (r.count && k != r.last + 1) r.contiguous = false;
    if (!r.count) r.first = k;
    r.last = k;
    r.count++;
  }
  return r;
}

TEST(GfxLine, AnalyticClipEqualsStepWalk) {
  bitmap_guard g;
  std::mt19937 rng(777);
  auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  for (int i = 0; i < 60000; i++) {
    const int cx0 = int(pick(0, 127)), cy0 = int(pick(0, 127));
    vell_set_clip(g.bm, cx0, cy0, int(pick(cx0, 128)), int(pick(cy0, 128)));
    int64_t x0, y0, x1, y1;
    // Of every eight lines, two take case 0, three case 1, one case 2 and two the short default.
    switch (i % 8 == 2 ? 2 : i % 8 == 6 ? 1 : i % 4 == 2 ? 0 : i % 4) {
      case 0:  // around the screen
        x0 = pick(-200, 330), y0 = pick(-200, 330), x1 = pick(-200, 330), y1 = pick(-200, 330);
        break;
      case 1:  // steps of exact halves and quarters land pixel centres on clip edges
        x0 = pick(-8, 8) * 4 - 1, y0 = pick(-8, 8) * 4 - 1, x1 = x0 + pick(-64, 64) * 2, y1 = y0 + pick(-64, 64);
        break;
      case 2:  // far ends
        // Starts up to 40000 away stress the analytic first step, since the walk has to cross far
        // to reach the clip.
        x0 = pick(-40000, 40000), y0 = pick(-40000, 40000), x1 = pick(-200, 330), y1 = pick(-200, 330);
        break;
      default:  // short
        x0 = pick(-4, 132), y0 = pick(-4, 132), x1 = x0 + pick(-5, 5), y1 = y0 + pick(-5, 5);
    }
    gfx_walk w;
    // Returns whether any step lands inside the clip, and fills w.first and w.last with step
    // indices comparable to the reference.
    const bool any = gfx_line_walk(g.bm, x0, y0, x1, y1, w);
    const reference_walk r = walk_every_step(g.bm, x0, y0, x1, y1);
    // The reference must find one unbroken run, so first and last describe it completely.
    ASSERT_TRUE(r.contiguous);
    ASSERT_EQ(r.count > 0, any) << x0 << "," << y0 << " " << x1 << "," << y1 << " case " << i;
    if (any) {
      ASSERT_EQ(r.first, w.first) << x0 << "," << y0 << " " << x1 << "," << y1;
      ASSERT_EQ(r.last, w.last) << x0 << "," << y0 << " " << x1 << "," << y1;
    }
  }
}

TEST(GfxLine, LongerThan65536PixelsNeverDividesByZero) {
  bitmap_guard g;
  // dy * 65536 < n: the y step truncates to 0 though the line spans rows.
  struct { int64_t x0, y0, x1, y1; } lines[] = {
      {-100000, -1, 100000, 0}, {-100000, 0, 100000, 1}, {-100000, 127, 100000, 128},
      {-2000000, 5, 2000000, 130}, {5, -2000000, 6, 2000000}, {200000, 3, -200000, 4},
  };
  // For example, in {-100000, -1, 100000, 0}, n = 200000 and sy = 65536 / 200000 = 0. Every step
  // stays on row -1, so neither walk finds a step inside.
  for (const auto& l : lines) {
    gfx_walk w;
    const bool any = gfx_line_walk(g.bm, l.x0, l.y0, l.x1, l.y1, w);
    const reference_walk r = walk_every_step(g.bm, l.x0, l.y0, l.x1, l.y1);
    EXPECT_EQ(r.count > 0, any);
    if (any) {
      EXPECT_EQ(r.first, w.first);
      EXPECT_EQ(r.last, w.last);
    }
  }
}

}  // namespace
