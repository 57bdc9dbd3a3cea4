// Lines and rectangles: stepping, clipping (also of far-off coordinates), corners in either order.
#include <climits>
#include <cmath>
#include <set>

#include "pixels.h"
#include "test_support.h"
#include "vell/gfx/bitmap.h"

namespace {

using vt::bmp, vt::picture, vt::pic;

std::set<std::pair<int, int>> lit(const vell_bitmap* b) {
  std::set<std::pair<int, int>> out;
  for (int32_t y = 0; y < b->height; y++)
    for (int32_t x = 0; x < b->width; x++)
      if (vell_getpixel(b, x, y)) out.insert({x, y});
  return out;
}

TEST(Draw, LineStepsFromPixelCentres) {
  struct row {
    const char* what;
    int32_t x0, y0, x1, y1;
    pic expected;
  };
  const row rows[] = {
      {"shallow: y = 0.5 + k/3 truncates to 0 0 1 1", 0, 0, 3, 1, {"11..", "..11", "....", "...."}},
      {"the same line drawn backwards", 3, 1, 0, 0, {"11..", "..11", "....", "...."}},
      {"steep", 1, 0, 2, 3, {".1..", ".1..", "..1.", "..1."}},
      {"anti-diagonal", 3, 0, 0, 3, {"...1", "..1.", ".1..", "1..."}},
      {"a single point", 2, 2, 2, 2, {"....", "....", "..1.", "...."}},
      {"vertical run, ends in either order", 1, 3, 1, 1, {"....", ".1..", ".1..", ".1.."}},
  };
  for (const row& r : rows) {
    bmp b(4, 4, 8);
    vell_line(b, r.x0, r.y0, r.x1, r.y1, 1);
    EXPECT_EQ(picture(b), r.expected) << r.what;
    bmp c(4, 4, 8);
    vell_line_noclip(c, r.x0, r.y0, r.x1, r.y1, 1);
    EXPECT_EQ(picture(c), r.expected) << r.what << " (noclip)";
  }
}

TEST(Draw, LineClipping) {
  {
    bmp b(16, 8, 8);
    vell_set_clip(b, 0, 0, 16, 8);
    vell_line(b, -10, 5, 10, 5, 1);
    EXPECT_EQ(picture(b)[5], "11111111111.....");
  }
  {
    // Both ends moved onto edges by 16.16 interpolation, then stepped.
    bmp b(16, 16, 8);
    vell_line(b, -5, -5, 20, 20, 1);
    std::set<std::pair<int, int>> diagonal;
    for (int i = 0; i < 16; i++) diagonal.insert({i, i});
    EXPECT_EQ(lit(b), diagonal);
  }
  {
    // Far beyond 32768 the interpolation must not overflow: the same diagonal, and a shallow
    // line whose visible part is flat.
    bmp b(16, 16, 8);
    vell_line(b, -40000, -40000, 40000, 40000, 1);
    std::set<std::pair<int, int>> diagonal;
    for (int i = 0; i < 16; i++) diagonal.insert({i, i});
    EXPECT_EQ(lit(b), diagonal);
    bmp c(16, 16, 8);
    vell_line(c, -100000, 3, 100000, 9, 1);
    EXPECT_EQ(picture(c)[6], "1111111111111111");
    EXPECT_EQ(lit(c).size(), 16u);
  }
  {
    // The extremes of int32 and a line that passes the corner without touching it.
    bmp b(16, 16, 8);
    vell_line(b, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 1);
    EXPECT_EQ(lit(b).size(), 16u);
    bmp c(16, 16, 8);
    vell_line(c, -10, 5, 5, -10, 1);  // x + y = -5 stays outside
    vell_line(c, INT32_MIN, 0, INT32_MIN + 5, 9, 1);
    vell_line(c, 0, INT32_MAX, 15, INT32_MAX - 100, 1);
    EXPECT_TRUE(lit(c).empty());
  }
  {
    // Inside a clip rectangle, every point of a long line lies close to the true line.
    bmp b(64, 64, 8);
    vell_set_clip(b, 10, 12, 50, 40);
    vell_line(b, -300, -175, 500, 305, 1);  // slope 0.6, crossing the rectangle
    const auto points = lit(b);
    EXPECT_GT(points.size(), 30u);
    for (auto [x, y] : points) {
      EXPECT_TRUE(x >= 10 && x < 50 && y >= 12 && y < 40) << x << "," << y;
      // Pixel centre to pixel centre; the clipped ends are truncated, which costs up to 2 pixels.
      const double want = -174.5 + (x + 0.5 + 299.5) * 0.6;
      EXPECT_NEAR(y + 0.5, want, 2.0) << x << "," << y;
    }
  }
  {
    // An empty or inverted clip rectangle draws nothing.
    bmp b(8, 8, 8);
    vell_set_clip(b, 6, 6, 2, 2);
    vell_line(b, 0, 0, 7, 7, 1);
    vell_line(b, 0, 0, 7, 3, 1);
    vell_line_noclip(b, 0, 0, 7, 7, 1);
    vell_set_clip(b, 3, 0, 3, 8);
    vell_line(b, 0, 1, 7, 6, 1);
    vell_reset_clip(b);
    EXPECT_TRUE(lit(b).empty());
  }
}

TEST(Draw, LineWithoutClippingStillTestsEveryPoint) {
  bmp b(16, 16, 8);
  vell_set_clip(b, 2, 2, 14, 14);
  vell_line_noclip(b, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 1);  // 2^32 steps, only 12 land inside
  std::set<std::pair<int, int>> diagonal;
  for (int i = 2; i < 14; i++) diagonal.insert({i, i});
  EXPECT_EQ(lit(b), diagonal);
  bmp c(16, 16, 8);
  vell_line_noclip(c, -3, 0, 12, 15, 1);  // stepping from the unclipped start
  for (auto [x, y] : lit(c)) EXPECT_EQ(x, y - 3);
  EXPECT_EQ(lit(c).size(), 13u);
}

TEST(Draw, RectanglesAndRuns) {
  bmp a(8, 8, 8), b(8, 8, 8);
  vell_rectfill(a, 5, 5, 2, 2, 3);
  vell_rectfill(b, 2, 2, 5, 5, 3);
  EXPECT_EQ(picture(a), picture(b));
  EXPECT_EQ(picture(a)[2], "..3333..");
  EXPECT_EQ(picture(a)[6], "........");

  bmp r(6, 5, 8);
  vell_rect(r, 4, 3, 1, 0, 2);
  EXPECT_EQ(picture(r), (pic{".2222.", ".2..2.", ".2..2.", ".2222.", "......"}));

  bmp lit_box(6, 5, 8);
  vell_rect_lit(lit_box, 0, 0, 4, 3, 1, 2, 3);
  EXPECT_EQ(picture(lit_box), (pic{"13333.", "12223.", "12223.", "11113.", "......"}));

  bmp runs(6, 4, 8);
  vell_set_clip(runs, 1, 1, 5, 4);
  vell_hline(runs, 100, -100, 1, 4);
  vell_hline(runs, 0, 5, 0, 5);  // row outside the clip
  vell_vline(runs, 2, 3, INT32_MIN, 6);
  vell_vline(runs, 5, 0, 3, 7);  // column outside the clip
  vell_rectfill(runs, INT32_MIN, INT32_MAX, INT32_MAX, 3, 8);
  EXPECT_EQ(picture(runs), (pic{"......", ".4644.", "..6...", ".8888."}));

  // 32-bit bitmaps take the whole word; the screen and null draw nothing.
  bmp w(4, 2, 32);
  vell_hline(w, 0, 3, 1, 0x80FF00FF);
  vell_rect(w, 0, 0, 0, 0, 0x01020304);
  EXPECT_EQ(vt::px32(w, 2, 1), 0x80FF00FFu);
  EXPECT_EQ(vt::px32(w, 0, 0), 0x01020304u);
  EXPECT_EQ(vt::px32(w, 1, 0), 0u);
  vell_set_screen_record(32, 32, 32);
  vell_rectfill(vell_screen, 0, 0, 31, 31, 1);
  vell_line(vell_screen, 0, 0, 31, 31, 1);
  vell_rect_lit(vell_screen, 0, 0, 31, 31, 1, 2, 3);
  vell_set_screen_record(0, 0, 32);
  vell_rectfill(nullptr, 0, 0, 1, 1, 1);
  vell_line(nullptr, 0, 0, 1, 1, 1);
  bmp odd(4, 4, 16);
  vell_rectfill(odd, 0, 0, 3, 3, 0xFFFF);
  for (int i = 0; i < 32; i++) EXPECT_EQ(odd->pixels[i], 0);
}

}  // namespace
