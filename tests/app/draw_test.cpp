// Screen composition: screen-mode transformations, palette modes, the message bar's slide and the
// palette glitch.
#include <cstring>

#include "console/app/draw.h"
#include "console/app/message_bar.h"
#include "tests/app/app_fixture.h"
#include "vell/gfx/bitmap.h"
#include "vell/core/clock.h"
#include "console/machine/notice.h"

namespace {

// Fake clock: time moves only when a test sets fake_now or something sleeps through fake_sleep, so
// message bar timings are exact.
uint32_t fake_now = 0;
uint32_t fake_clock() { return fake_now; }
void fake_sleep(uint32_t ms) { fake_now += ms; }
const vell_time_source fake_source = {fake_clock, fake_sleep};

// Colour (x + 3y) mod 16.
void fill_gradient(vell_bitmap* b) {
  for (int32_t y = 0; y < 128; y++)
    for (int32_t x = 0; x < 128; x++) b->rows[y][x] = uint8_t((x + 3 * y) % 16);
}

// Fixture with two equal bitmaps: bmp is transformed and ref keeps the source pixels, and the
// clock starts at 5000.
class Draw : public App {
 protected:
  void SetUp() override {
    App::SetUp();
    fake_now = 5000;
    vell_set_time_source(&fake_source);
    bmp = vell_create_bitmap(128, 128, 8);
    ref = vell_create_bitmap(128, 128, 8);
    fill_gradient(bmp);
    fill_gradient(ref);
  }
  void TearDown() override {
    vell_destroy_bitmap(bmp);
    vell_destroy_bitmap(ref);
    // Passing nullptr puts back the library's own time source for later tests.
    vell_set_time_source(nullptr);
    App::TearDown();
  }
  vell_bitmap* bmp = nullptr;
  vell_bitmap* ref = nullptr;
  uint8_t at(int32_t x, int32_t y) const { return ref->rows[y][x]; }
};

// Each row gives a mode and, for every output pixel (x, y), the source pixel it must copy; for
// example mode 5 at x = 100 reads source x = 127 - 100 = 27, and mode 133 at (10, 20) reads source
// (20, 117).
TEST_F(Draw, DrawModesMapEveryPixel) {
  struct row {
    int32_t mode;
    int32_t (*sx)(int32_t x, int32_t y);
    int32_t (*sy)(int32_t x, int32_t y);
  } rows[] = {
      {1, [](int32_t x, int32_t) { return x / 2; }, [](int32_t, int32_t y) { return y; }},
      {2, [](int32_t x, int32_t) { return x; }, [](int32_t, int32_t y) { return y / 2; }},
      {3, [](int32_t x, int32_t) { return x / 2; }, [](int32_t, int32_t y) { return y / 2; }},
      {5, [](int32_t x, int32_t) { return x < 64 ? x : 127 - x; }, [](int32_t, int32_t y) { return y; }},
      {6, [](int32_t x, int32_t) { return x; }, [](int32_t, int32_t y) { return y < 64 ? y : 127 - y; }},
      {129, [](int32_t x, int32_t) { return 127 - x; }, [](int32_t, int32_t y) { return y; }},
      {130, [](int32_t x, int32_t) { return x; }, [](int32_t, int32_t y) { return 127 - y; }},
      {131, [](int32_t x, int32_t) { return 127 - x; }, [](int32_t, int32_t y) { return 127 - y; }},
      {133, [](int32_t, int32_t y) { return y; }, [](int32_t x, int32_t) { return 127 - x; }},
      {134, [](int32_t x, int32_t) { return 127 - x; }, [](int32_t, int32_t y) { return 127 - y; }},
      {135, [](int32_t, int32_t y) { return 127 - y; }, [](int32_t x, int32_t) { return x; }},
      {0x41, [](int32_t x, int32_t) { return x / 2; }, [](int32_t, int32_t y) { return y; }},  // bit 6 ignored
      {7, [](int32_t x, int32_t) { return x < 64 ? x : 127 - x; }, [](int32_t, int32_t y) { return y < 64 ? y : 127 - y; }},
      {127, [](int32_t x, int32_t) { return x; }, [](int32_t, int32_t y) { return y; }},
  };
  for (const row& r : rows) {
    // A pattern without symmetry, so every mapping shows.
    for (int32_t y = 0; y < 128; y++)
      for (int32_t x = 0; x < 128; x++) bmp->rows[y][x] = ref->rows[y][x] = uint8_t((x * 7 + y * 13 + (x > y)) & 0xff);
    apply_draw_mode(bmp, r.mode);
    int32_t bad = 0;
    for (int32_t y = 0; y < 128; y++)
      for (int32_t x = 0; x < 128; x++) bad += bmp->rows[y][x] != at(r.sx(x, y), r.sy(x, y));
    EXPECT_EQ(bad, 0) << "mode " << r.mode;
  }
}

TEST_F(Draw, MessageBarSlidesInAndOut) {
  show_message("hello", 1000);  // drawn for 1400 ms
  const uint32_t s = fake_now;
  // The bar slides in over 200 ms, one pixel every 20 ms: offset 10 at the start, 5 at 100 ms, 0
  // at 200 ms, and 5 again 100 ms before the end.
  EXPECT_EQ(message_bar_offset(s), 10);
  EXPECT_EQ(message_bar_offset(s + 100), 5);
  EXPECT_EQ(message_bar_offset(s + 200), 0);
  EXPECT_EQ(message_bar_offset(s + 1300), 5);
  EXPECT_TRUE(message_bar_showing(s + 1399));
  EXPECT_FALSE(message_bar_showing(s + 1400));
  // Drawn 10 pixels low at the start: row 121 untouched, row 127 (121 + 6) in the bar.
  vell_clear_bitmap(bmp);
  draw_message_bar(bmp, s + 100);
  EXPECT_EQ(bmp->rows[125][60], 0);
  // At offset 5 the bar's top row is 126; at offset 0, below, it is 121.
  EXPECT_EQ(bmp->rows[126][60], 8);
  vell_clear_bitmap(bmp);
  draw_message_bar(bmp, s + 500);
  EXPECT_EQ(bmp->rows[121][60], 8);
  EXPECT_EQ(bmp->rows[120][60], 0);
}

// After the glitch, odd rows must be unchanged and each row at 2 mod 4 must be shifted left by one
// pixel, wrapping so that x = 127 takes the old pixel 0; rows at 0 mod 4 are not checked.
TEST_F(Draw, ExtpalGlitchShiftsRowsTwoModFourAndLeavesOddRows) {
  vell_bitmap* before = vell_create_bitmap(128, 128, 8);
  // Keeps a copy of the gradient, since the glitch changes bmp in place.
  for (int32_t y = 0; y < 128; y++) std::memcpy(before->rows[y], bmp->rows[y], 128);
  draw_extpal_glitch(bmp);
  for (int32_t y = 1; y < 128; y += 2) EXPECT_EQ(std::memcmp(bmp->rows[y], before->rows[y], 128), 0) << y;
  for (int32_t y = 2; y < 128; y += 4)
    for (int32_t x = 0; x < 128; x++) ASSERT_EQ(bmp->rows[y][x], before->rows[y][(x + 1) % 128]) << y << "," << x;
  vell_destroy_bitmap(before);
}

}  // namespace
