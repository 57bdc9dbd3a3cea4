// Bitmap records, pixel access, clipping, palettes, blending and nearest-colour search.
#include <climits>
#include <cstring>

#include "pixels.h"
#include "test_support.h"
#include "vell/gfx/bitmap.h"
#include "vell/core/vell.h"

namespace {

using vt::bmp;

// Each row pairs a requested width, height and depth with whether creation must succeed, and the
// live item count must not move when it fails and must rise by exactly one while a bitmap exists.
TEST(Bitmap, CreateLimitsAndLiveCount) {
  struct row {
    int32_t w, h, depth;
    bool made;
  };
  // Widths or heights below 1, a negative depth, and sizes whose byte count is too large must all
  // fail, while a 24-bit depth is accepted.
  const row rows[] = {
      {0, 5, 8, false},        {5, -1, 8, false},         {-3, -3, 32, false},
      {1, 1, 8, true},         {7, 3, 32, true},          {5, 5, -8, false},
      {5, 5, 24, true},        {65536, 65536, 32, false},  // 16 GiB
      {INT32_MAX, 2, 8, false}, {16384, 16384, 32, false},  // 1 GiB: beyond the allocator's limit
      {1, INT32_MAX, 8, false},
      {INT32_MAX, INT32_MAX, 32, false},  // the byte count passes 2^63
      {INT32_MAX, 16, INT32_MAX, false},
  };
  for (const row& r : rows) {
    // The counter is sampled per row, so each row checks only its own change.
    const int32_t before = vell_items_created;
    vell_bitmap* b = vell_create_bitmap(r.w, r.h, r.depth);
    EXPECT_EQ(b != nullptr, r.made) << r.w << "x" << r.h << "x" << r.depth;
    if (!b) {
      EXPECT_EQ(vell_items_created, before);
      continue;
    }
    EXPECT_EQ(vell_items_created, before + 1);
    EXPECT_EQ(b->width, r.w);
    EXPECT_EQ(b->height, r.h);
    EXPECT_EQ(b->depth, r.depth);
    EXPECT_EQ(b->user_word, 0);
    EXPECT_EQ(b->clip_x0, 0);
    EXPECT_EQ(b->clip_y0, 0);
    EXPECT_EQ(b->clip_x1, r.w);
    EXPECT_EQ(b->clip_y1, r.h);
    // The row stride is width times depth over 8, computed in size_t; 7x3 at 32 bits gives 28
    // bytes, so rows[2] must equal pixels + 56.
    const size_t stride = size_t(r.w) * size_t(r.depth) / 8;
    for (int32_t y = 0; y < r.h; y++) {
      EXPECT_EQ(b->rows[y], b->pixels + stride * y);
      // ASSERT stops at the first nonzero byte rather than reporting every byte of a dirty buffer.
      for (size_t i = 0; i < stride; i++) ASSERT_EQ(b->rows[y][i], 0);
    }
    // Destroying returns 0 and brings the count back to its sampled value; destroying null also
    // returns 0.
    EXPECT_EQ(vell_destroy_bitmap(b), 0);
    EXPECT_EQ(vell_items_created, before);
  }
  EXPECT_EQ(vell_destroy_bitmap(nullptr), 0);
}

TEST(Bitmap, PixelsStayInsideTheClipRectangle) {
  // At 8 bits only the low byte is kept, so 0xAABBCCDD reads back as 0xDD, while 32 bits keep the
  // whole word.
  for (int32_t depth : {8, 32}) {
    bmp b(10, 6, depth);
    const uint32_t value = 0xAABBCCDD;
    const uint32_t stored = depth == 8 ? 0xDD : value;
    vell_putpixel(b, 3, 2, value);
    EXPECT_EQ(vell_getpixel(b, 3, 2), stored);
    // With exclusive high ends, this admits x from 2 to 4 and y from 1 to 3.
    vell_set_clip(b, 2, 1, 5, 4);
    // Inside the bitmap but on or beyond the exclusive high ends, or before the low ends.
    for (auto [x, y] : {std::pair{5, 2}, {3, 4}, {1, 2}, {3, 0}, {-1, 2}, {10, 2}, {3, 6}, {INT32_MIN, INT32_MAX}}) {
      // Every listed point lies outside the clip, so the write is dropped and the read gives 0.
      vell_putpixel(b, x, y, value);
      EXPECT_EQ(vell_getpixel(b, x, y), 0u) << x << "," << y;
    }
    // A pixel written before the clip changed keeps its value.
    EXPECT_EQ(vell_getpixel(b, 3, 2), stored);
    vell_reset_clip(b);
    // Scanning the whole bitmap after the reset proves that no clipped write landed anywhere.
    for (int32_t y = 0; y < 6; y++)
      for (int32_t x = 0; x < 10; x++)
        EXPECT_EQ(vell_getpixel(b, x, y), x == 3 && y == 2 ? stored : 0u) << x << "," << y;
    if (depth == 32) {
      // Pixel x 3 starts at byte 12 of its row, 4 bytes per pixel, and holds the value in native
      // byte order.
      EXPECT_EQ(std::memcmp(b->rows[2] + 12, &value, 4), 0);
    }
  }
  // A 16-bit bitmap can be created, but writing leaves byte 2 of row 1 (pixel x 1) at zero and
  // reading returns 0.
  bmp odd(4, 4, 16);  // stored, never drawn
  vell_putpixel(odd, 1, 1, 0xFFFF);
  EXPECT_EQ(vell_getpixel(odd, 1, 1), 0u);
  EXPECT_EQ(odd->rows[1][2], 0);
  // A null bitmap reads as 0, and writing to it does nothing.
  EXPECT_EQ(vell_getpixel(nullptr, 0, 0), 0u);
  vell_put_pixel(nullptr, 0, 0, 1);
}

// Clearing zeroes all 36 bytes of the 3x3 32-bit bitmap even though the clip admits one pixel.
TEST(Bitmap, ClearSkipsTheScreen) {
  bmp b(3, 3, 32);
  vell_set_clip(b, 1, 1, 2, 2);
  vell_putpixel(b, 1, 1, 0xFFFFFFFF);
  vell_clear_bitmap(b);  // the whole bitmap, not just the clip rectangle
  vell_reset_clip(b);
  for (int32_t i = 0; i < 36; i++) EXPECT_EQ(b->pixels[i], 0);
  // The screen record gets its size and a clip spanning it, but no pixel buffer, so clearing,
  // writing and reading it touch no memory.
  vell_set_screen_record(64, 32, 32);
  EXPECT_EQ(vell_screen->pixels, nullptr);
  EXPECT_EQ(vell_screen->clip_x1, 64);
  vell_clear_bitmap(vell_screen);
  vell_putpixel(vell_screen, 1, 1, 5);
  EXPECT_EQ(vell_getpixel(vell_screen, 1, 1), 0u);
  vell_clear_bitmap(nullptr);
  // The record is set back to 0x0 so later tests do not see a 64x32 screen.
  vell_set_screen_record(0, 0, 32);
}

TEST(Bitmap, ClipSettersKeepTheRectangleInside) {
  bmp b(20, 10, 8);
  struct row {
    int32_t x0, y0, x1, y1;
    int32_t cx0, cy0, cx1, cy1;
  };
  const row rows[] = {
      {-5, -1, 30, 10, 0, 0, 20, 10},
      {3, 4, 8, 9, 3, 4, 8, 9},
      {8, 2, 3, 1, 8, 2, 3, 1},  // inverted: admits nothing, fails nothing
      {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0, 20, 10},
  };
  // Out-of-range corners are clamped into 0..width and 0..height, an inverted rectangle is stored
  // as given, and every call returns 0.
  for (const row& r : rows) {
    EXPECT_EQ(vell_set_clip(b, r.x0, r.y0, r.x1, r.y1), 0);
    EXPECT_EQ(b->clip_x0, r.cx0);
    EXPECT_EQ(b->clip_y0, r.cy0);
    EXPECT_EQ(b->clip_x1, r.cx1);
    EXPECT_EQ(b->clip_y1, r.cy1);
  }
  // With the inverted clip in force, writing every pixel must leave all 200 bytes zero.
  vell_set_clip(b, 8, 2, 3, 1);
  for (int32_t y = 0; y < 10; y++)
    for (int32_t x = 0; x < 20; x++) vell_putpixel(b, x, y, 9);
  vell_reset_clip(b);
  for (int32_t i = 0; i < 200; i++) ASSERT_EQ(b->pixels[i], 0);

  // One saved slot; restoring onto a smaller bitmap is cut to that bitmap.
  vell_set_clip(b, 2, 3, 18, 9);
  // There is one slot, so this second save replaces (2,3,18,9) and the restore gives x from 1 to
  // 5.
  vell_save_clip(b);
  vell_set_clip(b, 1, 1, 5, 5);
  vell_save_clip(b);
  vell_set_clip(b, 0, 0, 0, 0);
  vell_restore_clip(b);
  EXPECT_EQ(b->clip_x0, 1);
  EXPECT_EQ(b->clip_x1, 5);
  vell_set_clip(b, 2, 3, 18, 9);
  vell_save_clip(b);
  bmp small(4, 4, 8);
  // The slot is not tied to the bitmap it was saved from, and restoring it clamps the far ends to
  // the 4x4 size.
  vell_restore_clip(small);
  EXPECT_EQ(small->clip_x0, 2);
  EXPECT_EQ(small->clip_y0, 3);
  EXPECT_EQ(small->clip_x1, 4);
  EXPECT_EQ(small->clip_y1, 4);

  // As read from the four cases: bit 1 means x < clip_x0, bit 2 means y < clip_y0, bit 4 means x
  // >= clip_x1 and bit 8 means y >= clip_y1, so (6,6) on the exclusive far edges counts as
  // outside.
  vell_set_clip(b, 2, 2, 6, 6);
  EXPECT_EQ(code_point(b, 3, 3), 0);
  EXPECT_EQ(code_point(b, 1, 1), 1 | 2);
  EXPECT_EQ(code_point(b, 6, 6), 4 | 8);
  EXPECT_EQ(code_point(b, 6, 1), 4 | 2);
}

// vell_clip trims sx, sy, dx, dy, w and h in place so a copy stays inside the source bitmap and
// the destination's clip.
TEST(Bitmap, ClipRuleOfRectangleCopies) {
  bmp src(10, 10, 8), dst(16, 12, 8);
  vell_set_clip(dst, 0, 0, 16, 12);
  struct row {
    const char* what;
    int32_t clip[4];
    int32_t in[6];   // sx sy dx dy w h
    int32_t out[6];  // expected, or w/h below 1 where nothing is drawn
    bool drawn;
  };
  // In the first row a source x of -3 drops three columns, giving sx 0, dx 3 and w 7. In the
  // fourth row the clip's x0 of 4 shifts dx from 1 to 4 and sx to 3, giving w 7, and its y0 of 2
  // gives sy 2, dy 2 and h 8.
  const row rows[] = {
      {"source area from x -3", {0, 0, 16, 12}, {-3, 0, 0, 0, 10, 10}, {0, 0, 3, 0, 7, 10}, true},
      {"inside", {0, 0, 16, 12}, {1, 2, 3, 1, 4, 5}, {1, 2, 3, 1, 4, 5}, true},
      {"cut by the source size", {0, 0, 16, 12}, {6, 7, 0, 0, 10, 10}, {6, 7, 0, 0, 4, 3}, true},
      {"destination left of the clip", {4, 2, 16, 12}, {0, 0, 1, 0, 10, 10}, {3, 2, 4, 2, 7, 8}, true},
      {"cut at the clip's far sides", {0, 0, 8, 6}, {0, 0, 5, 4, 10, 10}, {0, 0, 5, 4, 3, 2}, true},
      {"source x at the width", {0, 0, 16, 12}, {10, 0, 0, 0, 5, 5}, {10, 0, 0, 0, 5, 0}, false},
      {"destination at the clip end", {0, 0, 8, 6}, {0, 0, 8, 0, 5, 5}, {0, 0, 8, 0, 5, 0}, false},
      {"entirely left", {0, 0, 16, 12}, {0, 0, -20, 0, 10, 10}, {20, 0, 0, 0, -10, 10}, false},
  };
  for (const row& r : rows) {
    vell_set_clip(dst, r.clip[0], r.clip[1], r.clip[2], r.clip[3]);
    int32_t v[6];
    std::memcpy(v, r.in, sizeof v);
    vell_clip(src, dst, v[0], v[1], v[2], v[3], v[4], v[5]);
    // A copy counts as drawn only when both w and h stay at least 1. For undrawn rows, matching
    // either emptied value is enough.
    EXPECT_EQ(v[4] >= 1 && v[5] >= 1, r.drawn) << r.what;
    if (r.drawn) {
      for (int i = 0; i < 6; i++) EXPECT_EQ(v[i], r.out[i]) << r.what << " value " << i;
    } else {
      EXPECT_TRUE(v[4] == r.out[4] || v[5] == r.out[5]) << r.what;
    }
  }
  // Extreme values neither wrap into the bitmaps nor overflow.
  vell_reset_clip(dst);
  // These extreme values are only checked against the bounds when something is left, and the sums
  // are widened to int64 so the check itself cannot overflow.
  const int32_t extremes[][6] = {
      {INT32_MIN, INT32_MIN, INT32_MAX - 1, 0, INT32_MAX, INT32_MAX},
      {INT32_MIN, 0, 0, 0, INT32_MAX, 3},
      {0, 0, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
      {-5, -5, 15, 11, INT32_MAX, INT32_MAX},
      {0, 0, 0, 0, INT32_MIN, INT32_MIN},
  };
  for (const auto& e : extremes) {
    int32_t v[6];
    std::memcpy(v, e, sizeof v);
    vell_clip(src, dst, v[0], v[1], v[2], v[3], v[4], v[5]);
    if (v[4] >= 1 && v[5] >= 1) {
      EXPECT_GE(v[0], 0);
      EXPECT_LE(int64_t(v[0]) + v[4], 10);
      EXPECT_GE(v[2], 0);
      EXPECT_LE(int64_t(v[2]) + v[4], 16);
      EXPECT_GE(v[1], 0);
      EXPECT_LE(int64_t(v[1]) + v[5], 10);
      EXPECT_GE(v[3], 0);
      EXPECT_LE(int64_t(v[3]) + v[5], 12);
    }
  }
}

TEST(Palette, CreateSetAndLiveCount) {
  const int32_t before = vell_items_created;
  // A new palette starts all black and counts as one live item.
  vell_rgb_palette* p = vell_create_palette();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(vell_items_created, before + 1);
  for (const vell_rgb& e : p->entry) EXPECT_TRUE(e.r == 0 && e.g == 0 && e.b == 0);
  p->entry[7] = {1, 2, 3};
  // Afterwards vell_palette holds the same 768 bytes, 256 entries of three bytes each, as p.
  vell_set_palette(p);
  ASSERT_NE(vell_palette, nullptr);
  EXPECT_EQ(std::memcmp(vell_palette, p, 768), 0);
  vell_set_palette(vell_palette);  // onto itself: nothing
  vell_destroy_palette(p);
  vell_destroy_palette(nullptr);
  // A fresh start gives the grey ramp.
  vell_gfx_exit();
  vell_gfx_init();
  EXPECT_EQ(vell_palette->entry[200].r, 200);
  EXPECT_EQ(vell_palette->entry[200].b, 200);
  EXPECT_EQ(vell_black_palette->entry[200].g, 0);
  vell_gfx_exit();
  // After the final exit the live count ends where the test began.
  EXPECT_EQ(vell_items_created, before);
}

TEST(Palette, Blend32) {
  struct row {
    uint32_t dst, src;
    int32_t alpha;
    uint32_t out;
  };
  const row rows[] = {
      {0x00000000, 0xFFFFFFFF, 128, 0x00808080}, {0x00000000, 0xFFFFFFFF, 0, 0x00000000},
      {0x00000000, 0xFFFFFFFF, 255, 0x00FFFFFF}, {0xFF123456, 0x00ABCDEF, 0, 0x00123456},
      {0xFF102030, 0xFF405060, 85, 0x00203040},  // (64*85 + 16*170) / 255 = 32
      {0xFF0000FF, 0xFFFF0000, 1, 0x000100FE},
  };
  // Each channel is src times alpha plus dst times (255 - alpha), over 255, and the top byte comes
  // out 0 in every row. With alpha 1, blue is 255*254/255 = 254 (0xFE) and red is 1.
  for (const row& r : rows) EXPECT_EQ(vell_blend32(r.dst, r.src, r.alpha), r.out) << std::hex << r.dst << " " << r.src;
}

TEST(Palette, NearestColourTiesGoToTheLowerIndex) {
  vell_rgb_palette p{};
  for (auto& e : p.entry) e = {255, 255, 255};  // far from everything below
  p.entry[0] = {10, 10, 10};                    // never considered
  p.entry[3] = {100, 0, 0};
  p.entry[5] = {120, 0, 0};
  p.entry[9] = {110, 0, 0};
  p.entry[12] = {0, 200, 0};
  p.entry[13] = {0, 200, 0};
  struct row {
    int32_t r, g, b, index;
  };
  const row rows[] = {
      {110, 0, 0, 9},    // exact
      {105, 0, 0, 3},    // between 3 and 9: the lower index
      {115, 0, 0, 5},    // between 9 (110) and 5 (120): 5 is the lower
      {0, 200, 0, 12},   // exact duplicates
      {10, 10, 10, 3},   // index 0 is skipped even when exact
      {-1000, 0, 0, 12},  // beyond the byte range still compares: 1000² + 200² < 1100²
      {INT32_MAX, INT32_MIN, INT32_MAX, 0},  // nothing beats the start value: index 0
  };
  // The search starts past index 0 and keeps the first of equal distances. For -1000, entry 12 is
  // at 1000² + 200² = 1,040,000, which beats entry 3 at 1100² = 1,210,000.
  for (const row& r : rows) EXPECT_EQ(vell_find_colour(r.r, r.g, r.b, &p), r.index) << r.r << "," << r.g << "," << r.b;
}

TEST(Palette, FadeMoment) {
  vell_rgb_palette from{}, to{};
  for (int i = 0; i < 256; i++) {
    from.entry[i] = {uint8_t(i), 255, 0};
    to.entry[i] = {uint8_t(255 - i), 0, 255};
  }
  // A moment below 0 gives the from palette unchanged, and one far past the end gives the to
  // palette.
  vell_fade_palette_moment(&from, &to, -5);
  EXPECT_EQ(std::memcmp(vell_palette, &from, 768), 0);
  vell_fade_palette_moment(&from, &to, 9999);
  EXPECT_EQ(std::memcmp(vell_palette, &to, 768), 0);
  // At moment 100, from is weighted by 256 - 100 = 156 and to by 100.
  vell_fade_palette_moment(&from, &to, 100);
  // Each product is shifted on its own: 255*156 >> 8 = 155 and 255*100 >> 8 = 99.
  EXPECT_EQ(vell_palette->entry[0].g, 155);
  EXPECT_EQ(vell_palette->entry[0].b, 99);
  EXPECT_EQ(vell_palette->entry[0].r, (255 * 100) >> 8);
  EXPECT_EQ(vell_palette->entry[40].r, ((40 * 156) >> 8) + ((215 * 100) >> 8));
  // This exit releases the palette that the fades left behind.
  vell_gfx_exit();
}

}  // namespace
