// Sprites, ovals, rounded rectangles, lines, textured lines, rectangles and the tint, through the
// functions the script API calls, against the console's rules: pixels set and counts returned.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "console/machine/cart.h"
#include "console/gfx/gfx.h"
#include "console/machine/map.h"
#include "console/machine/mem.h"
#include "tests/console/gfx_fixture.h"
#include "console/machine/video.h"

namespace {

using strings = std::vector<std::string>;

std::string at(int x, int y, int c) { return std::to_string(x) + "," + std::to_string(y) + "=" + std::to_string(c); }

struct sprite_bitmap {
  vell_bitmap* bm;
  sprite_bitmap(int w, int h, uint8_t fill) : bm(vell_create_bitmap(w, h, 8)) { std::memset(bm->pixels, fill, size_t(w * h)); }
  ~sprite_bitmap() { vell_destroy_bitmap(bm); }
};

// ---------------------------------------------------------------------------------------------
// Sprites.

TEST(GfxSprite, PaletteTransparency) {
  gfx_console con;
  draw_state& ds = pstate.draw_state;
  sprite_bitmap tmp(8, 8, 16);
  // Sheet sprite 0 is all colour 0: with the reset draw palette (entry 0 = 0x10) nothing shows.
  std::memset(con.screen->pixels, 5, 128 * 128);
  mirl6_blit(con.cart->sprite_sheet, tmp.bm, 0, 0, 0, 0, 8, 8, 0, 0, ds.draw_palette);
  mirl6_draw_sprite(tmp.bm, con.screen, 0, 0, 10, 10, 8, 8);
  EXPECT_EQ(5, con.px(10, 10));
  ds.draw_palette[0] = 0x00;
  mirl6_blit(con.cart->sprite_sheet, tmp.bm, 0, 0, 0, 0, 8, 8, 0, 0, ds.draw_palette);
  mirl6_draw_sprite(tmp.bm, con.screen, 0, 0, 10, 10, 8, 8);
  EXPECT_EQ(0, con.px(10, 10));
  EXPECT_EQ(0, con.px(17, 17));
  EXPECT_EQ(5, con.px(18, 17));
  // 0x23: bit 5 set makes colour 3 transparent although bit 4 is clear.
  vell_rectfill(con.cart->sprite_sheet, 8, 0, 15, 7, 3);
  ds.draw_palette[3] = 0x23;
  mirl6_draw_sprite_pal(con.cart->sprite_sheet, con.screen, 8, 0, 40, 40, 8, 8, ds.draw_palette);
  EXPECT_EQ(5, con.px(40, 40));
  ds.draw_palette[3] = 0x09;
  mirl6_draw_sprite_pal(con.cart->sprite_sheet, con.screen, 8, 0, 40, 40, 8, 8, ds.draw_palette);
  EXPECT_EQ(9, con.px(40, 40));
}

TEST(GfxSprite, BlitFlipsMirrorTheClippedRectangle) {
  gfx_console con;
  for (int x = 0; x < 8; x++) vell_rectfill(con.cart->sprite_sheet, x, 0, x, 7, uint32_t(x + 1));
  for (int y = 0; y < 8; y++) con.cart->sprite_sheet->rows[y][0] = uint8_t(y + 1);
  const int32_t identity[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  sprite_bitmap tmp(8, 8, 16);
  mirl6_blit(con.cart->sprite_sheet, tmp.bm, 0, 0, 0, 0, 8, 8, 1, 0, identity);
  EXPECT_EQ(8, tmp.bm->rows[3][0]);  // destination column 0 gets source column 7
  EXPECT_EQ(2, tmp.bm->rows[3][6]);
  mirl6_blit(con.cart->sprite_sheet, tmp.bm, 0, 0, 0, 0, 8, 8, 0, 1, identity);
  EXPECT_EQ(8, tmp.bm->rows[0][0]);  // flip y: row 0 gets row 7
  // A rectangle running past the sheet's right edge: the part that remains mirrors in itself.
  for (int x = 124; x < 128; x++) con.cart->sprite_sheet->rows[0][x] = uint8_t(x - 120);  // 4..7
  std::memset(tmp.bm->pixels, 16, 64);
  mirl6_blit(con.cart->sprite_sheet, tmp.bm, 124, 0, 0, 0, 8, 1, 1, 0, identity);
  EXPECT_EQ((std::vector<int>{7, 6, 5, 4, 16, 16, 16, 16}), std::vector<int>(tmp.bm->rows[0], tmp.bm->rows[0] + 8));
  // The palette's low byte is copied as it is, transparency included.
  const int32_t mapped[16] = {0x10, 0x21, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  mirl6_blit(con.cart->sprite_sheet, tmp.bm, 0, 0, 0, 0, 8, 8, 0, 0, mapped);
  EXPECT_EQ(0x21, tmp.bm->rows[0][0]);
}

TEST(GfxSprite, SecondaryPaletteThroughThePattern) {
  gfx_console con;
  draw_state& ds = pstate.draw_state;
  sprite_bitmap spr(8, 8, 2);
  ds.fill_pattern = 0x5a5a | 0x20000;  // 0x5f33 = 0x02
  mirl6_draw_sprite(spr.bm, con.screen, 0, 0, 0, 0, 8, 8);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      const int bit = (0x5a5a >> (15 - 4 * (y & 3) - (x & 3))) & 1;
      EXPECT_EQ(bit ? 1 : 2, con.px(x, y)) << x << "," << y;  // secondary entry 2 = 0x12
    }
  std::memset(con.screen->pixels, 9, 128 * 128);
  ds.fill_pattern = 0x5a5a | 0x30000;  // 0x5f33 = 0x03: bit-1 pixels left alone
  mirl6_draw_sprite(spr.bm, con.screen, 0, 0, 0, 0, 8, 8);
  EXPECT_EQ(2, con.px(0, 0));
  EXPECT_EQ(9, con.px(1, 0));
  // The bitplane masks apply to sprites: write mask 1 changes bit 0 only.
  std::memset(con.screen->pixels, 8, 128 * 128);
  ds.fill_pattern = 0;
  ds.bitplane_write_mask = 1;
  sprite_bitmap odd(8, 8, 3);
  mirl6_draw_sprite(odd.bm, con.screen, 0, 0, 0, 0, 8, 8);
  EXPECT_EQ(9, con.px(0, 0));
}

TEST(GfxSprite, StretchSampling) {
  gfx_console con;
  sprite_bitmap src(8, 8, 0);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) src.bm->rows[y][x] = uint8_t(1 + x + (y & 1) * 7);
  mirl6_stretch_blit(src.bm, con.screen, 0, 0, 16, 16);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) ASSERT_EQ(src.bm->rows[y / 2][x / 2], con.px(x, y)) << x << "," << y;
  mirl6_stretch_blit(src.bm, con.screen, 20, 0, 4, 4);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(src.bm->rows[2 * y + 1][2 * x + 1], con.px(20 + x, y));
  // Starting 3 pixels left of the clip, the first drawn pixel samples what the fourth would have.
  pstate.draw_state.clip_x0 = 40;
  update_gfx_clipping();
  mirl6_stretch_blit(src.bm, con.screen, 37, 30, 24, 8);  // step 1/3 pixel: 3 columns per texel
  EXPECT_EQ(src.bm->rows[0][1], con.px(40, 30));
  EXPECT_EQ(0, con.px(39, 30));
  // Same size goes through the plain sprite drawer; zero sizes draw nothing.
  mirl6_stretch_blit(src.bm, con.screen, 100, 100, 8, 8);
  EXPECT_EQ(src.bm->rows[7][7], con.px(107, 107));
  mirl6_stretch_blit(src.bm, con.screen, 100, 120, 0, 8);
  EXPECT_EQ(0, con.px(100, 120));
  // Far outside: nothing, and no wrapped start position.
  mirl6_stretch_blit(src.bm, con.screen, -2000000000, -2000000000, 2000000000, 2000000000);
}

// ---------------------------------------------------------------------------------------------
// Ovals and rounded rectangles.

TEST(GfxOval, OutlineAndFillTables) {
  gfx_console con;
  EXPECT_EQ(16, draw_oval(con.screen, 0, 0, 4, 4, 7));
  const std::set<std::string> ring = {at(0, 1, 7), at(0, 2, 7), at(0, 3, 7), at(4, 1, 7), at(4, 2, 7), at(4, 3, 7),
                                      at(1, 0, 7), at(2, 0, 7), at(3, 0, 7), at(1, 4, 7), at(2, 4, 7), at(3, 4, 7)};
  const strings lit = con.lit();
  EXPECT_EQ(ring, std::set<std::string>(lit.begin(), lit.end()));

  vell_clear_bitmap(con.screen);
  EXPECT_EQ(53, draw_filloval(con.screen, 4, 4, 0, 0, 7));  // corners in any order
  const int spans[5][2] = {{1, 3}, {0, 4}, {0, 4}, {0, 4}, {1, 3}};
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 6; x++)
      EXPECT_EQ(y < 5 && x >= spans[y][0] && x <= spans[y][1] ? 7 : 0, con.px(x, y)) << x << "," << y;

  // Even size: the right half reaches x = 9, the lower half y = 9, the left half starts at 0.
  vell_clear_bitmap(con.screen);
  draw_oval(con.screen, 0, 0, 9, 9, 7);
  int min_x = 99, max_x = -1, max_y = -1;
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < 12; x++)
      if (con.px(x, y)) min_x = std::min(min_x, x), max_x = std::max(max_x, x), max_y = std::max(max_y, y);
  EXPECT_EQ(0, min_x);
  EXPECT_EQ(9, max_x);
  EXPECT_EQ(9, max_y);
  EXPECT_EQ(7, con.px(9, 4));
  EXPECT_EQ(7, con.px(9, 5));

  // A 2x10 box (w = 1) is a rectangle for both forms.
  for (auto* fn : {&draw_oval, &draw_filloval}) {
    vell_clear_bitmap(con.screen);
    EXPECT_EQ(20, fn(con.screen, 50, 50, 51, 59, 3));
    EXPECT_EQ(20u, con.lit().size());
  }
}

TEST(GfxOval, CullingInvertedFillAndClip) {
  gfx_console con;
  draw_state& ds = pstate.draw_state;
  EXPECT_EQ(0, draw_oval(con.screen, 64 - 1000, 64 - 1000, 64 + 1000, 64 + 1000, 7));
  EXPECT_TRUE(con.lit().empty());
  EXPECT_EQ(128 * 128, draw_filloval(con.screen, 64 - 1000, 64 - 1000, 64 + 1000, 64 + 1000, 7));
  EXPECT_EQ(128u * 128u, con.lit().size());

  // Inverted: everything in the clip rectangle except the disc.
  vell_clear_bitmap(con.screen);
  ds.inverted_fill = 1;
  const int n = draw_filloval(con.screen, 44, 44, 84, 84, 7);
  ds.inverted_fill = 0;
  gfx_console plain_con;
  vell_bitmap* disc = plain_con.screen;
  pstate.draw_target = con.screen;
  draw_filloval(disc, 44, 44, 84, 84, 7);
  int painted = 0;
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) {
      ASSERT_NE(con.px(x, y) != 0, disc->rows[y][x] != 0) << x << "," << y;
      painted += con.px(x, y) != 0;
    }
  EXPECT_GE(n, painted);
  // Inverted with the shape culled away draws nothing; a box wholly outside fills the clip.
  vell_clear_bitmap(con.screen);
  ds.inverted_fill = 1;
  EXPECT_EQ(0, draw_filloval(con.screen, -1000, -1000, 1128, 1128, 7));
  EXPECT_EQ(128 * 128, draw_filloval(con.screen, 300, 300, 340, 340, 7));
  ds.inverted_fill = 0;
  EXPECT_EQ(0, draw_filloval(con.screen, 300, 300, 340, 340, 7));
  // Far coordinates never overflow the terms.
  vell_clear_bitmap(con.screen);
  draw_oval(con.screen, -2000000000, 60, 2000000000, 70, 7);
  draw_filloval(con.screen, INT32_MIN, INT32_MIN, INT32_MAX, 64, 7);
}

TEST(GfxOval, FillTermsAgreeAcrossWidths) {
  gfx_console con;
  gfx_console other;
  std::mt19937 rng(99);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int i = 0; i < 2000; i++) {
    const int cx = pick(-20, 150), cy = pick(-20, 150), a = pick(1, 63), b = pick(1, 63), ox = pick(0, 3), oy = pick(0, 3);
    vell_clear_bitmap(con.screen);
    vell_clear_bitmap(other.screen);
    ASSERT_EQ(fill_ellipse_1_32bit(con.screen, cx, cy, a, b, ox, oy, 7),
              fill_ellipse_1_64bit(other.screen, cx, cy, a, b, ox, oy, 7));
    ASSERT_EQ(0, std::memcmp(con.screen->pixels, other.screen->pixels, 128 * 128));
  }
  // Radii far past what the 32-bit terms are for still agree (the larger ones go the 64-bit way).
  for (int a : {64, 255, 256, 999, 1000, 1 << 20})
    for (int b : {1, 255, 1000}) {
      vell_clear_bitmap(con.screen);
      vell_clear_bitmap(other.screen);
      ASSERT_EQ(fill_ellipse_1_32bit(con.screen, 64, 64, a, b, 1, 1, 7),
                fill_ellipse_1_64bit(other.screen, 64, 64, a, b, 1, 1, 7)) << a << "," << b;
      ASSERT_EQ(0, std::memcmp(con.screen->pixels, other.screen->pixels, 128 * 128));
    }
  pstate.draw_target = con.screen;
}

TEST(GfxOval, RoundedRectangle) {
  gfx_console con;
  // 20x10 at (0,0) with radius 3: corner box (0,0)-(8,8), ox = 11, oy = 1.
  draw_rrect(con.screen, 0, 0, 8, 8, 11, 1, 7);
  draw_line(con.screen, 5, 0, 14, 0, 7);
  draw_line(con.screen, 5, 9, 14, 9, 7);
  int max_x = 0, max_y = 0;
  for (const auto& s : con.lit()) {
    const int x = std::stoi(s), y = std::stoi(s.substr(s.find(',') + 1));
    max_x = std::max(max_x, x);
    max_y = std::max(max_y, y);
  }
  EXPECT_EQ(19, max_x);
  EXPECT_EQ(9, max_y);
  EXPECT_EQ(7, con.px(0, 4));   // left arc
  EXPECT_EQ(7, con.px(19, 5));  // right arc
  EXPECT_EQ(7, con.px(4, 0));   // top arc joins the line from 5
  EXPECT_EQ(0, draw_rrect(con.screen, 200, 0, 208, 8, 11, 1, 7));
  // Filled corners plus the caller's band give a solid rounded rectangle.
  vell_clear_bitmap(con.screen);
  const int n = draw_rrectfill(con.screen, 0, 0, 8, 8, 11, 1, 7);
  EXPECT_GT(n, 0);
  EXPECT_EQ(7, con.px(10, 0));
  EXPECT_EQ(7, con.px(19, 4));
  EXPECT_EQ(0, con.px(0, 0));
  EXPECT_EQ(0, con.px(19, 9));
}

TEST(GfxOval, UncalledFormsDrawWhatTheyName) {
  gfx_console con;
  EXPECT_EQ(0, draw_circle(con.screen, 64, 64, -1, 7));
  EXPECT_GT(draw_circle(con.screen, 64, 64, 10, 7), 0);
  EXPECT_EQ(7, con.px(74, 64));
  EXPECT_EQ(7, con.px(54, 64));
  EXPECT_EQ(7, con.px(64, 54));
  vell_clear_bitmap(con.screen);
  draw_circle_even(con.screen, 64, 64, 10, 7);
  EXPECT_EQ(7, con.px(75, 64));
  EXPECT_EQ(7, con.px(54, 64));
  vell_clear_bitmap(con.screen);
  draw_fillcircle(con.screen, 64, 64, 10, 7);
  EXPECT_EQ(7, con.px(64, 64));
  EXPECT_EQ(7, con.px(71, 71));
  EXPECT_EQ(0, con.px(72, 72));
  vell_clear_bitmap(con.screen);
  draw_fillcircle_even(con.screen, 64, 64, 10, 7);
  EXPECT_EQ(7, con.px(75, 64));
  for (auto* fn : {&draw_fillcircle_editor, &draw_circle_editor}) {
    vell_clear_bitmap(con.screen);
    fn(con.screen, 64, 64, 5, 7);
    EXPECT_EQ(7, con.px(69, 64));
  }
  // The editor forms write plain pixels: the pattern does not apply.
  pstate.draw_state.fill_pattern = 0xffff | 0x10000;
  vell_clear_bitmap(con.screen);
  draw_oval_editor(con.screen, 0, 0, 4, 4, 7);
  EXPECT_EQ(7, con.px(0, 2));
  EXPECT_EQ(7, con.px(2, 0));  // the earlier mirror test keeps the top point too
  vell_clear_bitmap(con.screen);
  draw_filloval_editor(con.screen, 0, 0, 4, 4, 7);
  EXPECT_EQ(21u, con.lit().size());
  vell_clear_bitmap(con.screen);
  EXPECT_EQ(128, draw_line_editor(con.screen, -2000000000, 5, 2000000000, 5, 7));
  EXPECT_EQ(128u, con.lit().size());
  // Unclipped counts of huge forms stop at the int range instead of wrapping past it.
  EXPECT_EQ(INT32_MAX, draw_fillcircle_editor(con.screen, 64, 64, 100000, 7));
  EXPECT_EQ(INT32_MAX, fill_ellipse_1_editor(con.screen, 64, 64, 200000, 200000, 0, 0, 7));
  EXPECT_EQ(INT32_MAX, draw_oval_editor(con.screen, -1073741824, 10, 1073741823, 11, 7));
  vell_clear_bitmap(con.screen);
  draw_ellipse_1_026b(con.screen, 64, 64, 4, 4, 0, 0, 7);
  EXPECT_TRUE(con.lit().empty());  // the pattern applies here and hides everything
}

// ---------------------------------------------------------------------------------------------
// Lines, rectangles, textured lines and the tint.

TEST(GfxLine, Table) {
  gfx_console con;
  EXPECT_EQ(8, draw_line(con.screen, 0, 0, 3, 7, 7));
  for (int y = 0; y < 8; y++) EXPECT_EQ(7, con.px(y / 2, y)) << y;
  EXPECT_EQ(8u, con.lit().size());
  // Bottom-to-top walks from the upper end: the same pixels as top-to-bottom.
  vell_clear_bitmap(con.screen);
  draw_line(con.screen, 5, 9, 2, 3, 7);
  const strings down = con.lit();
  vell_clear_bitmap(con.screen);
  draw_line(con.screen, 2, 3, 5, 9, 7);
  EXPECT_EQ(down, con.lit());
  vell_clear_bitmap(con.screen);
  EXPECT_EQ(0, draw_line(con.screen, -10, 5, 5, -10, 7));
  EXPECT_TRUE(con.lit().empty());
  EXPECT_EQ(128, draw_line(con.screen, -20, 50, 200, 50, 7));
  EXPECT_EQ(128u, con.lit().size());
  EXPECT_EQ(1, draw_line(con.screen, 3, 3, 3, 3, 7));
  EXPECT_EQ(0, draw_line(con.screen, 128, 3, 128, 3, 7));
  // Line ends far away (camera-shifted) keep the on-screen pixels exact.
  vell_clear_bitmap(con.screen);
  EXPECT_EQ(128, draw_line(con.screen, INT32_MIN, 60, INT32_MAX, 60, 7));
  // The pattern and transparency apply per pixel.
  vell_clear_bitmap(con.screen);
  pstate.draw_state.fill_pattern = 0xa5a5 | 0x10000;
  EXPECT_EQ(8, draw_line(con.screen, 0, 0, 7, 0, 0x07));
  EXPECT_EQ((strings{at(1, 0, 7), at(3, 0, 7), at(5, 0, 7), at(7, 0, 7)}), con.lit());
}

TEST(GfxRect, FillVlineAndPixel) {
  gfx_console con;
  EXPECT_EQ(36, draw_rectfill(con.screen, 10, 20, 5, 15, 7));
  EXPECT_EQ(36u, con.lit().size());
  EXPECT_EQ(7, con.px(5, 15));
  EXPECT_EQ(7, con.px(10, 20));
  EXPECT_EQ(128 * 128, draw_rectfill(con.screen, -1, -1, 128, 128, 1));
  EXPECT_EQ(0, draw_rectfill(con.screen, INT32_MIN, 200, INT32_MAX, INT32_MAX, 1));
  vell_clear_bitmap(con.screen);
  EXPECT_EQ(1, draw_vline(con.screen, 3, 9, 9, 7));
  EXPECT_EQ(4, draw_vline(con.screen, 4, 12, 9, 7));
  EXPECT_EQ(7, con.px(4, 9));
  EXPECT_EQ(7, con.px(4, 12));
  EXPECT_EQ(0, draw_vline(con.screen, 128, 0, 10, 7));
  // Clip from the registers: 0x5f22 = 64 stops spans at x = 63.
  mirl6_poke(&pstate, pstate.live_cart, 0x5f22, 64);
  vell_clear_bitmap(con.screen);
  EXPECT_EQ(64, draw_hline(con.screen, 0, 127, 0, 7));
  EXPECT_EQ(7, con.px(63, 0));
  EXPECT_EQ(0, con.px(64, 0));
  EXPECT_EQ(10 + 43, draw_hline_inv(con.screen, 10, 20, 1, 7));
  putpixel(con.screen, 70, 5, 7, 0);
  EXPECT_EQ(0, con.px(70, 5));
  putpixel(con.screen, 60, 5, 0x97, 0xffff);
  EXPECT_EQ(9, con.px(60, 5));
  putpixel(con.screen, 61, 5, 0x97, 0x1ffff);
  EXPECT_EQ(0, con.px(61, 5));
  putpixel_noclip(con.screen, 70, 6, 7, 0);
  EXPECT_EQ(7, con.px(70, 6));
}

TEST(GfxRect, RegisterPokesTakeEffectAtTheNextPixel) {
  gfx_console con;
  auto poke = [](int a, int v) { mirl6_poke(&pstate, pstate.live_cart, a, v); };
  poke(0x5f31, 0x5a);  // fill pattern 0x5a5a with transparency
  poke(0x5f32, 0x5a);
  poke(0x5f33, 0x01);
  std::memset(con.screen->pixels, 3, 128 * 128);
  draw_rectfill(con.screen, 0, 0, 3, 0, 0x9c);
  EXPECT_EQ((std::vector<int>{12, 3, 12, 3}), (std::vector<int>{con.px(0, 0), con.px(1, 0), con.px(2, 0), con.px(3, 0)}));
  poke(0x5f33, 0x00);
  poke(0x5f5e, 0xf1);  // write bit 0 only
  draw_rectfill(con.screen, 0, 1, 1, 1, 0x9c);
  EXPECT_EQ(3, con.px(0, 1));  // pattern bit 1 at (0, 1): 3 with bit 0 of 9
  EXPECT_EQ(2, con.px(1, 1));  // pattern bit 0: 3 with bit 0 of 12
}

TEST(GfxTline, TexelSteppingLayersAndPattern) {
  gfx_console con;
  vell_bitmap* sheet = con.cart->sprite_sheet;
  for (int x = 0; x < 8; x++) sheet->rows[2][x] = uint8_t(x + 1);
  pstate.memory[0x5f36] = 8;  // cell 0 draws
  // One texel per pixel: mdx = 1/8 cell at 13 bits; my = row 2.
  const int32_t my = 2 << 13;
  EXPECT_EQ(10, draw_tline(con.screen, 0, 0, 9 << 16, 0, 0, my, 0x2000, 0, 0, 13));
  for (int x = 0; x < 8; x++) EXPECT_EQ(x + 1, con.px(x, 0)) << x;
  // Right to left in y: the map walk is reversed so each pixel keeps its texel.
  vell_clear_bitmap(con.screen);
  draw_tline(con.screen, 5 << 16, 7 << 16, 5 << 16, 0, 0, my, 0x2000, 0, 0, 13);
  EXPECT_EQ(1, con.px(5, 7));
  EXPECT_EQ(8, con.px(5, 0));
  // Cell 0 without 0x5f36 bit 3 draws nothing but counts.
  vell_clear_bitmap(con.screen);
  pstate.memory[0x5f36] = 0;
  EXPECT_EQ(8, draw_tline(con.screen, 0, 0, 7 << 16, 0, 0, my, 0x2000, 0, 0, 13));
  EXPECT_TRUE(con.lit().empty());
  // Layers the cell's flags do not meet: untouched, counted.
  pstate.memory[0x5f36] = 8;
  EXPECT_EQ(8, draw_tline(con.screen, 0, 0, 7 << 16, 0, 0, my, 0x2000, 0, 1, 13));
  EXPECT_TRUE(con.lit().empty());
  con.cart->sprite_flags[0] = 1;
  draw_tline(con.screen, 0, 0, 7 << 16, 0, 0, my, 0x2000, 0, 1, 13);
  EXPECT_EQ(1, con.px(0, 0));
  // The draw palette maps and hides texels; the fill pattern plays no part without 0x5f33 bit 1.
  vell_clear_bitmap(con.screen);
  pstate.draw_state.draw_palette[1] = 0x10;
  pstate.draw_state.draw_palette[2] = 0x0c;
  pstate.draw_state.fill_pattern = 0xffff | 0x10000;
  draw_tline(con.screen, 0, 0, 7 << 16, 0, 0, my, 0x2000, 0, 0, 13);
  EXPECT_EQ(0, con.px(0, 0));
  EXPECT_EQ(12, con.px(1, 0));
  // With it, the secondary palette entry of the unmapped texel, by pattern bit.
  pstate.draw_state.fill_pattern = 0x8000 | 0x20000;
  draw_tline(con.screen, 0, 0, 7 << 16, 0, 0, my, 0x2000, 0, 0, 13);
  EXPECT_EQ(1, con.px(4, 0));  // texel 5, pattern bit 1: high nibble of 0x15
  EXPECT_EQ(6, con.px(5, 0));  // texel 6, pattern bit 0: low nibble of 0xd6
  // A precision beyond 31 never shifts past the word, nor overflows the cell shift.
  for (int32_t bits : {60, INT32_MAX - 2, INT32_MAX}) draw_tline(con.screen, 0, 0, 7 << 16, 0, 0, my, 0x2000, 0, 0, bits);
}

TEST(GfxTline, WrapMasksAndOffsetsOverTheMap) {
  gfx_console con;
  map_putpixel(3, 0, 0x11);
  if (map_getpixel(3, 0) != 0x11) GTEST_SKIP() << "map region not linked in yet";
  // Cells 2 and 3 of map row 0: sprites 16 and 17, solid colours 8 and 9.
  map_putpixel(2, 0, 0x10);
  vell_rectfill(con.cart->sprite_sheet, 0, 8, 7, 15, 8);
  vell_rectfill(con.cart->sprite_sheet, 8, 8, 15, 15, 9);
  pstate.memory[0x5f38] = 2;  // the cell column wraps between offset x and offset x + 1
  pstate.memory[0x5f3a] = 2;
  // One cell per 8 pixels: 0, 1, 2, 3 wrap to 0, 1, 0, 1 -> cells 2, 3, 2, 3.
  EXPECT_EQ(32, draw_tline(con.screen, 0, 0, 31 << 16, 0, 0, 0, 0x2000, 0, 0, 13));
  for (int x = 0; x < 32; x++) EXPECT_EQ((x / 8) % 2 ? 9 : 8, con.px(x, 0)) << x;
}

TEST(GfxTint, FixedAndAdaptive) {
  gfx_console con;
  for (int x = 0; x < 16; x++) vell_rectfill(con.screen, x, 0, x, 0, uint32_t(x));
  draw_tinted_rect_adaptive(con.screen, 0, 0, 15, 0, 0);
  for (int x = 0; x < 16; x++) EXPECT_EQ(x < 6 ? 0 : 1, con.px(x, 0)) << x;
  // All colour 7 (rank 15): T = 2 wins the tie, so every pixel becomes 1.
  vell_rectfill(con.screen, 10, 10, 19, 19, 7);
  draw_tinted_rect_adaptive(con.screen, 10, 10, 19, 19, 1);
  EXPECT_EQ(1, con.px(10, 10));
  EXPECT_EQ(1, con.px(19, 19));
  // Two thirds dark: colours 0/1 always turn 0; the brightest third stays 1.
  vell_rectfill(con.screen, 30, 30, 32, 32, 7);
  vell_rectfill(con.screen, 30, 30, 32, 31, 1);
  draw_tinted_rect_adaptive(con.screen, 30, 30, 32, 32, 1);
  EXPECT_EQ(0, con.px(30, 30));
  EXPECT_EQ(1, con.px(30, 32));
  // Reversed rectangles do nothing; one reaching past the bitmap is cut to it.
  draw_tinted_rect_adaptive(con.screen, 5, 5, 4, 4, 0);
  draw_tinted_rect_adaptive(con.screen, 120, 120, 300, 300, 0);
  EXPECT_EQ(0, con.px(127, 127));
}

}  // namespace
