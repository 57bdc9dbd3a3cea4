// Blits, sprite draws, the scaled copy, depth conversion and the way to presentation.
#include <cstring>
#include <random>

#include "pixels.h"
#include "test_support.h"
#include "vell/gfx/blit.h"
#include "vell/platform/video.h"
#include "vell/window/window.h"

namespace {

using vt::bmp, vt::paint, vt::picture, vt::px32, vt::pic;

// A palette whose entry i is (i, 2i, 3i) modulo 256, installed for the test and removed after.
struct test_palette {
  test_palette() {
    vell_rgb_palette p{};
    for (int i = 0; i < 256; i++) p.entry[i] = {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)};
    vell_set_palette(&p);
  }
  ~test_palette() { vell_gfx_exit(); }
};

// Presentation as the platform would see it: every call recorded, the frame's pixels copied.
struct presented {
  struct call {
    vell_bitmap* frame;
    int32_t sx, sy, dx, dy, w, h, flag;
    std::vector<uint32_t> pixels;
    int32_t width, height;
  };
  static inline std::vector<call> calls;
  static inline int32_t factor = 1;
  static void blit(vell_bitmap* f, vell_bitmap*, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
                   int32_t flag) {
    call c{f, sx, sy, dx, dy, w, h, flag, {}, f->width, f->height};
    for (int32_t y = 0; y < f->height; y++)
      for (int32_t x = 0; x < f->width; x++) c.pixels.push_back(vell_getpixel(f, x, y));
    calls.push_back(c);
  }
  static int32_t scale() { return factor; }
  presented(int32_t f, int32_t screen_w, int32_t screen_h) {
    calls.clear();
    factor = f;
    static const vell_video_ops ops{blit, scale, nullptr};
    vell_set_video_ops(&ops);
    vell_set_screen_record(screen_w, screen_h, 32);
  }
  ~presented() {
    vell_set_video_ops(nullptr);
    vell_set_screen_record(0, 0, 32);
    vell_video_release_fattened();
  }
};

TEST(Blit, SameDepthCopiesClippedRows) {
  bmp src(16, 16, 8), dst(16, 16, 8);
  for (int32_t y = 0; y < 16; y++)
    for (int32_t x = 0; x < 16; x++) src->rows[y][x] = uint8_t(y * 16 + x + 1);
  vell_set_clip(dst, 0, 0, 16, 16);
  vell_blit(src, dst, 0, 0, -4, 0, 16, 16);
  for (int32_t y = 0; y < 16; y++)
    for (int32_t x = 0; x < 16; x++) ASSERT_EQ(dst->rows[y][x], x < 12 ? src->rows[y][x + 4] : 0) << x << "," << y;

  bmp a(5, 4, 32), b(6, 5, 32);
  for (int32_t i = 0; i < 20; i++) vell_row32(a, i / 5)[i % 5] = 0x01000000u * uint32_t(i) + uint32_t(i);
  vell_set_clip(b, 1, 1, 6, 4);
  vell_blit(a, b, 1, 1, 0, 0, 3, 3);  // lands at (1,1) after the clip moved it
  EXPECT_EQ(px32(b, 1, 1), px32(a, 2, 2));
  EXPECT_EQ(px32(b, 2, 2), px32(a, 3, 3));
  EXPECT_EQ(px32(b, 0, 0), 0u);
  EXPECT_EQ(px32(b, 3, 1), 0u);  // only two columns fit after the move
  EXPECT_EQ(px32(b, 1, 3), 0u);

  // Null bitmaps, a deeper source, and the screen as source do nothing.
  bmp deep(4, 4, 32), flat(4, 4, 8);
  std::memset(deep->pixels, 0xFF, 64);
  vell_blit(deep, flat, 0, 0, 0, 0, 4, 4);
  vell_blit(nullptr, flat, 0, 0, 0, 0, 4, 4);
  vell_blit(deep, nullptr, 0, 0, 0, 0, 4, 4);
  vell_set_screen_record(4, 4, 8);
  vell_blit(vell_screen, flat, 0, 0, 0, 0, 4, 4);
  vell_set_screen_record(0, 0, 32);
  for (int i = 0; i < 16; i++) EXPECT_EQ(flat->pixels[i], 0);
}

TEST(Blit, EightToThirtyTwoThroughThePalette) {
  test_palette palette;
  bmp src(3, 1, 8), dst(3, 1, 32);
  src->rows[0][0] = 0;
  src->rows[0][1] = 1;
  src->rows[0][2] = 100;
  vell_blit(src, dst, 0, 0, 0, 0, 3, 1);
  EXPECT_EQ(px32(dst, 0, 0), 0xFF000000u);  // index 0 is opaque here
  EXPECT_EQ(px32(dst, 1, 0), 0xFF010203u);
  EXPECT_EQ(px32(dst, 2, 0), 0xFF64C82Cu);  // 300 & 255 = 0x2C

  // The same through the table that larger areas use.
  bmp big(64, 64, 8), big32(64, 64, 32);
  for (int32_t i = 0; i < 4096; i++) big->pixels[i] = uint8_t(i * 7);
  vell_blit(big, big32, 0, 0, 0, 0, 64, 64);
  for (int32_t i = 0; i < 4096; i += 61) {
    const uint8_t v = uint8_t(i * 7);
    EXPECT_EQ(px32(big32, i % 64, i / 64), 0xFF000000u | uint32_t(v) << 16 | uint32_t(uint8_t(2 * v)) << 8 | uint8_t(3 * v));
  }
}

TEST(Blit, ToTheScreenIsPresentation) {
  bmp page(128, 128, 8);
  for (int32_t y = 0; y < 128; y++)
    for (int32_t x = 0; x < 128; x++) page->rows[y][x] = uint8_t((x * 3 + y * 5) & 15);
  {
    presented seen(1, 128, 128);
    vell_back_page = page;
    vell_blit_back_page();
    ASSERT_EQ(presented::calls.size(), 1u);
    EXPECT_EQ(presented::calls[0].frame, page.b);
    EXPECT_EQ(presented::calls[0].w, 128);
    // From (8, 0): clipped and handed on, with its offsets (presentation drops it).
    vell_blit(page, vell_screen, 8, 0, 0, 0, 200, 200);
    ASSERT_EQ(presented::calls.size(), 2u);
    EXPECT_EQ(presented::calls[1].sx, 8);
    EXPECT_EQ(presented::calls[1].w, 120);
    EXPECT_EQ(presented::calls[1].h, 128);
    vell_back_page = nullptr;
    vell_blit_back_page();
    EXPECT_EQ(presented::calls.size(), 2u);
  }
  {
    // Factor 3: a 384 x 384 enlarged copy with each page pixel as a 3 x 3 block, kept while the
    // page's size stays.
    presented seen(3, 1280, 1024);
    vell_blit(page, vell_screen, 0, 0, 0, 0, 1280, 1024);
    vell_blit(page, vell_screen, 0, 0, 0, 0, 1280, 1024);
    ASSERT_EQ(presented::calls.size(), 2u);
    const auto& c = presented::calls[1];
    EXPECT_EQ(c.frame, fattened_back_page);
    EXPECT_EQ(presented::calls[0].frame, c.frame);
    ASSERT_EQ(c.width, 384);
    ASSERT_EQ(c.height, 384);
    EXPECT_EQ(c.w, 384);
    EXPECT_EQ(c.sx | c.sy | c.dx | c.dy, 0);
    for (int32_t y = 0; y < 384; y++)
      for (int32_t x = 0; x < 384; x++)
        ASSERT_EQ(c.pixels[size_t(y * 384 + x)], page->rows[y / 3][x / 3]) << x << "," << y;
    bmp other(100, 50, 8);
    vell_blit(other, vell_screen, 0, 0, 0, 0, 1280, 1024);
    EXPECT_EQ(presented::calls.back().width, 300);
    EXPECT_EQ(fattened_back_page->height, 150);
  }
  {
    // A sprite draw to the screen goes the same way, flagged.
    presented seen(1, 64, 64);
    bmp s(8, 8, 32);
    vell_draw_sprite(s, vell_screen, 0, 0, 0, 0, 8, 8);
    ASSERT_EQ(presented::calls.size(), 1u);
    EXPECT_EQ(presented::calls[0].flag, 1);
  }
}

TEST(Sprite, EightBitSkipsColourZero) {
  bmp src(4, 3, 8), dst(6, 4, 8);
  paint(src, {"12.3", ".45.", "6..7"});
  paint(dst, {"aaaaaa", "aaaaaa", "aaaaaa", "aaaaaa"});
  vell_set_clip(dst, 0, 0, 5, 4);
  vell_draw_sprite(src, dst, 0, 0, 2, 1, 4, 3);
  EXPECT_EQ(picture(dst), (pic{"aaaaaa", "aa12aa", "aaa45a", "aa6aaa"}));

  bmp mixed(4, 3, 32);
  bmp before(6, 4, 8);
  paint(before, picture(dst));
  vell_draw_sprite(mixed, dst, 0, 0, 0, 0, 4, 3);  // different depths: nothing
  vell_draw_sprite(src, mixed, 0, 0, 0, 0, 4, 3);
  EXPECT_EQ(picture(dst), picture(before));
  for (int i = 0; i < 48; i++) EXPECT_EQ(mixed->pixels[i], 0);
}

TEST(Sprite, EightBitCopyLoopMatchesTheByteRule) {
  // Random rows of every length around the 8-byte steps, with runs of zeros and non-zeros.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; round++) {
    const int32_t w = 1 + int32_t(rng() % 40), h = 1 + int32_t(rng() % 3);
    bmp src(w + 3, h, 8), dst(w + 5, h, 8);
    for (int32_t i = 0; i < (w + 3) * h; i++) src->pixels[i] = (rng() % 3 == 0) ? 0 : uint8_t(rng());
    if (round % 5 == 0) std::memset(src->pixels, round % 10 ? 0 : 9, size_t((w + 3) * h));
    for (int32_t i = 0; i < (w + 5) * h; i++) dst->pixels[i] = uint8_t(rng());
    std::vector<uint8_t> want(dst->pixels, dst->pixels + (w + 5) * h);
    const int32_t sx = int32_t(rng() % 4), dx = int32_t(rng() % 6);
    const int32_t cw = std::min(w, std::min(w + 3 - sx, w + 5 - dx));
    for (int32_t y = 0; y < h; y++)
      for (int32_t j = 0; j < cw; j++)
        if (uint8_t v = src->rows[y][sx + j]) want[size_t(y * (w + 5) + dx + j)] = v;
    vell_draw_sprite8(src, dst, sx, 0, dx, 0, cw, h);
    ASSERT_EQ(std::vector<uint8_t>(dst->pixels, dst->pixels + (w + 5) * h), want) << "round " << round;
  }
}

TEST(Sprite, ThirtyTwoBitBlendsAndKeepsTheDestinationAlpha) {
  bmp src(4, 1, 32), dst(4, 1, 32);
  const uint32_t s[] = {0x00FFFFFF, 0xFF102030, 0x80FFFFFF, 0x01FF0000};
  const uint32_t d[] = {0x11223344, 0x7F000000, 0x00000000, 0xFF0000FF};
  std::memcpy(src->pixels, s, 16);
  std::memcpy(dst->pixels, d, 16);
  vell_draw_sprite(src, dst, 0, 0, 0, 0, 4, 1);
  EXPECT_EQ(px32(dst, 0, 0), 0x11223344u);  // alpha 0 leaves it
  EXPECT_EQ(px32(dst, 1, 0), 0x7F102030u);  // alpha 255 replaces the colour only
  EXPECT_EQ(px32(dst, 2, 0), 0x00808080u);  // 255 * 128 / 255
  EXPECT_EQ(px32(dst, 3, 0), 0xFF0100FEu);
}

TEST(Sprite, MasksTablesAndMirrors) {
  bmp glyph(3, 2, 8);
  paint(glyph, {"1..", "11."});
  {
    // Mirrored: the leftmost column lands on the rightmost of the three.
    bmp dst(5, 2, 8);
    vell_draw_sprite_col(glyph, dst, 0, 0, 1, 0, 3, 2, 7, 1);
    EXPECT_EQ(picture(dst), (pic{"...7.", "..77."}));
    bmp plain(5, 2, 8);
    vell_draw_sprite_col(glyph, plain, 0, 0, 1, 0, 3, 2, 0x107, 0);
    EXPECT_EQ(picture(plain), (pic{".7...", ".77.."}));
    // Mirrored and cut by the left clip edge: what shows is still the mirror image.
    bmp cut(5, 2, 8);
    vell_set_clip(cut, 2, 0, 5, 2);
    vell_draw_sprite_col(glyph, cut, 0, 0, 0, 0, 3, 2, 7, 1);
    EXPECT_EQ(picture(cut), (pic{"..7..", "..7.."}));
    bmp wide(3, 2, 32);
    vell_draw_sprite_col(glyph, wide, 0, 0, 0, 0, 3, 2, 0xFFC0C0C0, 1);
    EXPECT_EQ(px32(wide, 2, 0), 0xFFC0C0C0u);
    EXPECT_EQ(px32(wide, 0, 0), 0u);
  }
  {
    uint8_t table[256];
    for (int i = 0; i < 256; i++) table[i] = uint8_t(i + 10);
    bmp src(3, 1, 8), dst(3, 1, 8);
    paint(src, {"1.2"});
    paint(dst, {"345"});
    vell_draw_sprite_pal(src, dst, 0, 0, 0, 0, 3, 1, table);
    EXPECT_EQ(picture(dst), (pic{"b4c"}));
    paint(dst, {"345"});
    vell_draw_sprite_shadow(src, dst, 0, 0, 0, 0, 3, 1, table);
    EXPECT_EQ(picture(dst), (pic{"d4f"}));
    vell_draw_sprite_pal(src, dst, 0, 0, 0, 0, 3, 1, nullptr);
    EXPECT_EQ(picture(dst), (pic{"d4f"}));
  }
  {
    bmp src(4, 1, 8), dst(4, 1, 8);
    paint(src, {"12.3"});
    vell_draw_sprite_h(src, dst, 0, 0, 0, 0, 4, 1);
    EXPECT_EQ(picture(dst), (pic{"3.21"}));
    bmp part(4, 1, 8);
    vell_draw_sprite_h(src, part, 1, 0, 0, 0, 2, 1);  // area from source x 4 - 1 - 2 = 1
    EXPECT_EQ(picture(part), (pic{".2.."}));
  }
}

TEST(Stretch, NearestPixelFromHalfAStepIn) {
  bmp src(2, 2, 8);
  paint(src, {"12", "34"});
  bmp big(4, 4, 8);
  vell_stretch_blit(src, big, 0, 0, 4, 4, 0);
  EXPECT_EQ(picture(big), (pic{"1122", "1122", "3344", "3344"}));
  bmp one(1, 1, 8);
  vell_stretch_blit(src, one, 0, 0, 1, 1, 0);
  EXPECT_EQ(picture(one), (pic{"4"}));

  // Columns and rows before the clip rectangle are stepped over; the rest is cut.
  bmp cut(5, 5, 8);
  vell_set_clip(cut, 1, 2, 4, 5);
  vell_stretch_blit(src, cut, -1, 0, 6, 6, 0);
  EXPECT_EQ(picture(cut), (pic{".....", ".....", ".122.", ".344.", ".344."}));

  // Transparent: 8-bit colour 0 and 32-bit alpha 0 skipped, other alphas blend.
  bmp holes(2, 1, 8), under(4, 2, 8);
  paint(holes, {"5."});
  paint(under, {"9999", "9999"});
  vell_stretch_blit(holes, under, 0, 0, 4, 2, 1);
  EXPECT_EQ(picture(under), (pic{"5599", "5599"}));
  bmp glass(2, 1, 32), back(4, 1, 32);
  vell_row32(glass, 0)[0] = 0x80FFFFFF;
  vell_row32(glass, 0)[1] = 0x00FFFFFF;
  for (int x = 0; x < 4; x++) vell_row32(back, 0)[x] = 0x40000000;
  vell_stretch_blit(glass, back, 0, 0, 4, 1, 1);
  EXPECT_EQ(px32(back, 0, 0), 0x40808080u);
  EXPECT_EQ(px32(back, 3, 0), 0x40000000u);

  // The source's own size is a blit (or with flag 1 a sprite draw).
  bmp same(2, 2, 8);
  paint(same, {"77", "77"});
  bmp holes2(2, 2, 8);
  paint(holes2, {"1.", ".2"});
  vell_stretch_blit(holes2, same, 0, 0, 2, 2, 1);
  EXPECT_EQ(picture(same), (pic{"17", "72"}));
  vell_stretch_blit(holes2, same, 0, 0, 2, 2, 0);
  EXPECT_EQ(picture(same), (pic{"1.", ".2"}));

  // Sizes below 1, mixed depths and huge sizes are safe.
  bmp guard(4, 4, 8);
  vell_stretch_blit(src, guard, 0, 0, 0, 4, 0);
  vell_stretch_blit(src, guard, 0, 0, -4, 4, 0);
  vell_stretch_blit(src, guard, 0, 0, 4, -1, 0);
  vell_stretch_blit(glass, guard, 0, 0, 4, 4, 0);
  for (int i = 0; i < 16; i++) EXPECT_EQ(guard->pixels[i], 0);
  vell_stretch_blit(src, guard, -1000, -1000, INT32_MAX, INT32_MAX, 0);  // steps of 0: pixel (0, 0)
  EXPECT_EQ(picture(guard), (pic{"1111", "1111", "1111", "1111"}));
}

TEST(Convert, DepthConversionRules) {
  vell_rgb_palette p{};
  p.entry[0] = {10, 20, 30};
  p.entry[1] = {10, 20, 30};
  p.entry[2] = {100, 100, 100};
  p.entry[3] = {104, 100, 100};
  p.entry[4] = {200, 0, 0};
  p.entry[5] = {220, 0, 0};
  for (int i = 6; i < 256; i++) p.entry[i] = {0, 255, 255};
  {
    bmp src(2, 1, 8), dst(2, 1, 32);
    paint(src, {".1"});
    vell_convert_bitmap(src, dst, &p);
    EXPECT_EQ(px32(dst, 0, 0), 0x000A141Eu);
    EXPECT_EQ(px32(dst, 1, 0), 0xFF0A141Eu);
  }
  {
    bmp src(5, 1, 32), dst(5, 1, 8);
    const uint32_t colours[] = {
        0xFF660064,  // (102,0,100)? far from all but the greys: nearest
        0x00666464,  // (102,100,100): within 26 of 2 (4) and 3 (4): the first, alpha ignored
        0xFFD20000,  // (210,0,0): exactly between 4 and 5 and farther than 26: the lower
        0xFF0A141E,  // exact copy of entries 0 and 1: entry 0
        0xFF0A141E,
    };
    std::memcpy(src->pixels, colours, sizeof colours);
    vell_set_clip(src, 0, 0, 4, 1);  // the last pixel reads as black
    vell_set_clip(dst, 0, 0, 5, 1);
    vell_convert_bitmap(src, dst, &p);
    EXPECT_EQ(dst->rows[0][1], 2);
    EXPECT_EQ(dst->rows[0][2], 4);
    EXPECT_EQ(dst->rows[0][3], 0);
    EXPECT_EQ(dst->rows[0][4], 0);  // black: nearest is entry 0 (10,20,30) at 1400
    EXPECT_EQ(dst->rows[0][0], 2);
  }
  {
    bmp a(2, 2, 8), b(3, 2, 32), c(2, 2, 8);
    paint(a, {"12", "34"});
    vell_convert_bitmap(a, b, &p);  // sizes differ: nothing
    for (int i = 0; i < 24; i++) EXPECT_EQ(b->pixels[i], 0);
    vell_convert_bitmap(a, c, &p);  // same depth: a copy
    EXPECT_EQ(picture(c), picture(a));
  }
}

}  // namespace
