// Text drawing: widths, line breaks, 96- and 256-glyph fonts, alignment, truncation, outlines,
// and the built-in fonts against their table.
#include <cstring>

// Fonts are pods: this file builds once the pod container is in the tree.

#include "pixels.h"
#include "test_support.h"
#include "vell/pods/pod.h"
#include "vell/text/font.h"
#include "vell/core/mem.h"
#include "vell/core/vell.h"

namespace {

using vt::bmp, vt::paint, vt::picture, vt::px32, vt::pic;

struct Text : ::testing::Test {
  void SetUp() override { ASSERT_EQ(vell_text_init(), 0); }
  void TearDown() override {
    vell_text_exit();
    vell_set_text_spacing(1);
  }
};

// A font of `count` 8-bit glyphs; glyph i is (1 + i % 3) wide and 2 high, filled with colour
// 1 + i % 200 so that every glyph is recognisable by its pixels.
vell_pod* make_font(int32_t count) {
  vell_pod* font = vell_create_pod(count);
  for (int32_t i = 0; i < count; i++) {
    vell_bitmap* g = vell_create_bitmap(1 + i % 3, 2, 8);
    std::memset(g->pixels, 1 + i % 200, size_t(g->width * 2));
    vpod_add_item(font, VPOD_BITMAP, g);
  }
  return font;
}

TEST_F(Text, BuiltInGlyphsFollowTheTable) {
  // 'A' (65): 1F 11 1F 11 11; '/' (47): 01 02 04 08 10; cursor (127): a bottom bar.
  ASSERT_NE(vell_font1, nullptr);
  ASSERT_EQ(vell_font1->count, 512);
  ASSERT_EQ(vell_font2->count, 512);
  const vell_bitmap* a = static_cast<vell_bitmap*>(vpod_get_item(vell_font1, 65, VPOD_BITMAP));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(picture(a), (pic{"#####", "#...#", "#####", "#...#", "#...#"}));
  const vell_bitmap* slash = static_cast<vell_bitmap*>(vpod_get_item(vell_font1, 47, VPOD_BITMAP));
  EXPECT_EQ(picture(slash), (pic{"....#", "...#.", "..#..", ".#...", "#...."}));
  const vell_bitmap* cursor = static_cast<vell_bitmap*>(vpod_get_item(vell_font1, 127, VPOD_BITMAP));
  EXPECT_EQ(picture(cursor), (pic{".....", ".....", ".....", ".....", "#####"}));
  // Lower case repeats the capitals; codes outside 32-127 are blank glyphs of the same size.
  const vell_bitmap* lower_a = static_cast<vell_bitmap*>(vpod_get_item(vell_font1, 97, VPOD_BITMAP));
  EXPECT_EQ(picture(lower_a), picture(a));
  for (int32_t code : {0, 10, 31, 128, 255}) {
    const vell_bitmap* g = static_cast<vell_bitmap*>(vpod_get_item(vell_font1, code, VPOD_BITMAP));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->width, 5);
    EXPECT_EQ(picture(g), (pic{".....", ".....", ".....", ".....", "....."})) << code;
  }
  // The 32-bit set: opaque light grey for font1, white for font2; font2 doubles every lit pixel.
  const vell_bitmap* a32 = static_cast<vell_bitmap*>(vpod_get_item(vell_font1, 256 + 65, VPOD_BITMAP));
  ASSERT_EQ(a32->depth, 32);
  EXPECT_EQ(px32(a32, 0, 1), 0xFFC0C0C0u);
  EXPECT_EQ(px32(a32, 1, 1), 0u);
  const vell_bitmap* wide = static_cast<vell_bitmap*>(vpod_get_item(vell_font2, 47, VPOD_BITMAP));
  EXPECT_EQ(picture(wide), (pic{"....##", "...##.", "..##..", ".##...", "##...."}));
  const vell_bitmap* wide32 = static_cast<vell_bitmap*>(vpod_get_item(vell_font2, 256 + 47, VPOD_BITMAP));
  EXPECT_EQ(px32(wide32, 5, 0), 0xFFFFFFFFu);
  // Every row byte of the table fits five columns.
  for (const auto& glyph : vell_font1_dat)
    for (uint8_t row : glyph) EXPECT_LT(row, 32);
}

TEST_F(Text, WidthsAndSpacing) {
  EXPECT_EQ(vell_get_text_width("AB", vell_font1), 11);
  EXPECT_EQ(vell_get_text_width("", vell_font1), -1);
  EXPECT_EQ(vell_get_text_width("AB", vell_font2), 13);
  vell_set_text_spacing(-4);
  EXPECT_EQ(vell_get_text_spacing(), 0);
  EXPECT_EQ(vell_get_text_width("AB", vell_font1), 10);
  vell_set_text_spacing(3);
  EXPECT_EQ(vell_get_text_width("", vell_font1), -3);
  EXPECT_EQ(vell_get_text_width("A\xC8", vell_font1), 5 + 3 + 5);  // code 200 is a blank glyph here
  // A huge spacing neither overflows the sums nor draws past the first glyph.
  vell_set_text_spacing(INT32_MAX);
  EXPECT_EQ(vell_get_text_width("AB", vell_font1), INT32_MAX);  // 10 + spacing, held at the int32 end
  bmp b(20, 20, 8);
  EXPECT_EQ(vell_draw_text_ex(b, "AB\nC", vell_font1, 0, 0, VELL_TEXT_CENTRE | VELL_TEXT_WRAP | VELL_TEXT_TRUNCATE, 1),
            INT32_MAX);

  // A 96-glyph font counts only 32..127: glyph g is 1 + g % 3 wide.
  vell_set_text_spacing(1);
  vell_pod* f96 = make_font(96);
  EXPECT_EQ(vell_get_text_width(" !\"", f96), (1 + 1) + (2 + 1) + (3 + 1) - 1);
  EXPECT_EQ(vell_get_text_width("\x01\n\xFF!", f96), 2);
  vell_destroy_pod(f96);
}

TEST_F(Text, LinesAndTheReturnedY) {
  bmp b(12, 14, 8);
  EXPECT_EQ(vell_draw_text_ex(b, "A\nB", vell_font1, 1, 2, 0, 0), 2 + 6);
  pic p = picture(b);
  EXPECT_EQ(p[2].substr(1, 5), "#####");  // A's top row
  EXPECT_EQ(p[8].substr(1, 5), "####.");  // B's top row, 5 + 1 lower
  EXPECT_EQ(p[9].substr(1, 5), "#...#");
  // A text ending in a line feed returns the next line; an empty or null text returns y.
  EXPECT_EQ(vell_draw_text_ex(b, "A\n", vell_font1, 0, 0, 0, 0), 6);
  EXPECT_EQ(vell_draw_text_ex(b, "", vell_font1, 0, 7, 0, 0), 7);
  EXPECT_EQ(vell_draw_text_ex(b, nullptr, vell_font1, 0, 7, 0, 0), 7);
  EXPECT_EQ(vell_draw_text_ex(b, "A", nullptr, 0, 7, 0, 0), 7);
}

TEST_F(Text, SetsByCountAndDepth) {
  // 96-glyph sets: characters outside 32..127 are skipped without advancing, but "\n" still
  // breaks the line. Two sets: the second set's glyphs carry colours 97 and up.
  vell_pod* font = make_font(192);
  bmp b(10, 6, 8);
  vell_draw_text_ex(b, "\x01!\x80\n\"", font, 0, 0, 0, 0);
  // '!' is glyph 1 (2 wide, colour 2); '"' is glyph 2 (3 wide, colour 3) one line down (2 + 1).
  EXPECT_EQ(picture(b), (pic{"22........", "22........", "..........", "333.......", "333.......", ".........."}));
  vell_destroy_pod(font);

  // 256-glyph sets: codes below 32 are glyphs too.
  vell_pod* f256 = make_font(256);
  bmp c(6, 2, 8);
  vell_draw_text_ex(c, "\x01\x02", f256, 0, 0, 0, 0);
  EXPECT_EQ(picture(c), (pic{"22.333", "22.333"}));
  vell_destroy_pod(f256);

  // A 32-bit destination takes the 32-bit set of the built-in font as sprites.
  bmp w(6, 5, 32);
  vell_draw_text(w, "/", vell_font1, 0, 0);
  EXPECT_EQ(px32(w, 4, 0), 0x00C0C0C0u);  // the destination keeps its own alpha
  EXPECT_EQ(px32(w, 0, 0), 0u);
  // No set of the destination's depth: the last set as masks in colour 0 (visible on a filled page).
  vell_pod* only8 = make_font(256);
  bmp w2(3, 2, 32);
  for (int i = 0; i < 6; i++) vell_row32(w2, i / 3)[i % 3] = 0xFFFFFFFF;
  vell_draw_text(w2, "\x02", only8, 0, 0);
  EXPECT_EQ(px32(w2, 0, 0), 0u);
  EXPECT_EQ(px32(w2, 2, 1), 0u);
  vell_destroy_pod(only8);

  // Masks: glyph pixels become the colour; 8-bit glyphs' 255 otherwise.
  bmp m(5, 5, 8);
  vell_draw_text(m, "/", vell_font1, 0, 0);
  EXPECT_EQ(m->rows[0][4], 255);
  vell_draw_text_ex(m, "/", vell_font1, 0, 0, VELL_TEXT_MASK, 7);
  EXPECT_EQ(picture(m), (pic{"....7", "...7.", "..7..", ".7...", "7...."}));

  // A font pod whose items are not all bitmaps draws what it can.
  vell_pod* broken = vell_create_pod(96);
  for (int i = 0; i < 96; i++) {
    if (i == 1) {
      vpod_add_item(broken, VPOD_MEMORY, vell_malloc(4));
    } else {
      vell_bitmap* g = vell_create_bitmap(1, 1, 8);
      g->pixels[0] = 9;
      vpod_add_item(broken, VPOD_BITMAP, g);
    }
  }
  bmp d(4, 1, 8);
  vell_draw_text(d, " !\"", broken, 0, 0);
  EXPECT_EQ(picture(d), (pic{"9.9."}));
  EXPECT_EQ(vell_get_text_width("!!", broken), -1);
  vell_destroy_pod(broken);
}

TEST_F(Text, AlignmentWrapAndTruncation) {
  {
    bmp b(30, 5, 8);
    vell_draw_text_ex(b, "AA", vell_font1, 15, 0, VELL_TEXT_CENTRE | VELL_TEXT_MASK, 1);  // 15 - 11/2
    EXPECT_EQ(picture(b)[0], "..........11111.11111.........");
    bmp r(30, 5, 8);
    vell_draw_text_ex(r, "AA", vell_font1, 15, 0, VELL_TEXT_RIGHT | VELL_TEXT_MASK, 1);  // ends at x - 1
    EXPECT_EQ(picture(r)[0], "....11111.11111...............");
    bmp c(30, 5, 8);
    vell_draw_text_c(c, "AA", vell_font1, 15, 0);
    EXPECT_EQ(picture(c)[0], "..........#####.#####.........");
  }
  {
    // Wrapping at the clip rectangle's right edge once the next glyph would not fit.
    bmp b(14, 12, 8);
    const int32_t end = vell_draw_text_ex(b, "AAA", vell_font1, 0, 0, VELL_TEXT_WRAP | VELL_TEXT_MASK, 1);
    EXPECT_EQ(end, 6);
    EXPECT_EQ(picture(b)[0], "11111.11111...");
    EXPECT_EQ(picture(b)[6], "11111.........");
  }
  {
    // Too wide: right-aligned on the clip edge, the first 15 pixels hidden and ".." drawn at the
    // left clip edge; the clip rectangle comes back unchanged.
    bmp b(40, 5, 8);
    vell_set_clip(b, 2, 0, 32, 5);
    vell_draw_text_ex(b, "AAAAAAA", vell_font1, 10, 0, VELL_TEXT_TRUNCATE | VELL_TEXT_MASK, 1);  // 41 wide
    EXPECT_EQ(b->clip_x0, 2);
    EXPECT_EQ(b->clip_x1, 32);
    const pic p = picture(b);
    // 7 glyphs end at 31: they start at 32 + 1 - 42 = -9; pixels below 17 hidden; ".." at 2.
    EXPECT_EQ(p[0], ".................111.11111.11111........");
    EXPECT_EQ(p[4], "....1.....1........1.1...1.1...1........");
    // Text that fits is left alone.
    bmp fits(40, 5, 8);
    vell_draw_text_ex(fits, "AA", vell_font1, 3, 0, VELL_TEXT_TRUNCATE | VELL_TEXT_MASK, 1);
    EXPECT_EQ(picture(fits)[0], "...11111.11111..........................");
  }
}

TEST_F(Text, PhatLeavesABlackBorder) {
  bmp b(9, 7, 32);
  for (int32_t i = 0; i < 63; i++) vell_row32(b, i / 9)[i % 9] = 0xFF336699;
  vell_draw_text_phat(b, "\x7F", vell_font1, 2, 1, 64, 0, 0xFFFFFF);  // the cursor bar at row 5
  for (int32_t y = 0; y < 7; y++)
    for (int32_t x = 0; x < 9; x++) {
      const uint32_t want = (y == 5 && x >= 2 && x <= 6)                 ? 0x00FFFFFFu
                            : (y >= 4 && y <= 6 && x >= 1 && x <= 7) ? 0u
                                                                       : 0xFF336699u;
      EXPECT_EQ(px32(b, x, y), want) << x << "," << y;
    }
}

TEST_F(Text, FontsAreCountedLiveObjects) {
  const int32_t before = vell_items_created;
  vell_text_exit();
  EXPECT_EQ(vell_items_created, before - 2 * (512 + 1));
  vell_text_init();
  EXPECT_EQ(vell_items_created, before);
}

}  // namespace

