// The window's platform-free half: the destination rectangle, the pixel-perfect and pre-blit
// rules, placement on a display (a fake display list), the window flags, the display chooser,
// screen set-up sizes, the frame counter and presentation's pixel conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "vell/gfx/bitmap.h"
#include "vell/core/vell.h"
#include "vell/window/window.h"
#include "vell/lifetime/config.h"

namespace {

// Turns a rectangle into a vector so that EXPECT_EQ compares all four fields at once and prints
// every one of them when a row fails.
std::vector<int32_t> as_vec(const vell_rect32& r) { return {r.x, r.y, r.w, r.h}; }

// Traced from the first row: the 128x128 page scales 4 times to 512x512 in an 800x600 window, then
// centres at ((800-512)/2, (600-512)/2) = (144, 44). In the 1920x1080 row it scales 8 times to
// 1024, giving (448, 28).
TEST(Presentation, DestinationRectangle) {
  // An all-zero draw_rect lets the size columns decide the rectangle; the fixed one is returned
  // unchanged.
  const int32_t none[4] = {0, 0, 0, 0};
  const int32_t fixed[4] = {10, 10, 300, 200};
  struct row {
    int32_t ww, wh, pw, ph, pixel_perfect, keep_aspect;
    const int32_t* draw_rect;
    // In the keep-aspect row, 144x136 fills the 720 height, so the width is 144 * 720 / 136, about
    // 762, and x is (1280 - 762) / 2 = 259.
    std::vector<int32_t> want;
  } rows[] = {
      {800, 600, 128, 128, 1, 1, none, {144, 44, 512, 512}},
      {1920, 1080, 128, 128, 1, 1, none, {448, 28, 1024, 1024}},
      {1000, 200, 128, 128, 1, 1, none, {436, 36, 128, 128}},
      {100, 100, 128, 128, 1, 1, none, {-14, -14, 128, 128}},  // larger than the window: unscaled, cut
      {1280, 720, 144, 136, 0, 1, none, {259, 0, 762, 720}},
      {1280, 720, 256, 64, 0, 1, none, {0, 200, 1280, 320}},   // wider than the window's shape
      {1280, 720, 144, 136, 0, 0, none, {0, 0, 1280, 720}},    // stretched
      {1280, 720, 128, 128, 1, 1, fixed, {10, 10, 300, 200}},  // draw_rect wins over everything
      {0, 720, 128, 128, 1, 1, none, {0, 0, 0, 0}},            // minimised
  };
  for (const row& r : rows)
    EXPECT_EQ(as_vec(vell_compute_dest_rect(r.ww, r.wh, r.pw, r.ph, r.pixel_perfect, r.keep_aspect, r.draw_rect)),
              r.want)
        << r.ww << "x" << r.wh << " page " << r.pw << "x" << r.ph;
}

// A setting of -1 lets the function decide from the sizes, 0 forces pixel-perfect off and 1 forces
// it on, even when the page is larger than the window.
TEST(Presentation, PixelPerfectRule) {
  struct row {
    int32_t setting, ww, wh, pw, ph, windowed, want;
  } rows[] = {
      {-1, 800, 600, 128, 128, 1, 1},    // windowed and the window holds the page
      {-1, 1920, 1080, 128, 128, 0, 1},  // 8 x 128 = 1024 >= 90 % of 1080
      {-1, 1000, 1000, 128, 128, 0, 0},  // 7 x 128 = 896 < 900
      {-1, 1024, 768, 128, 128, 0, 1},   // 6 x 128 = 768 fills the height
      {-1, 1000, 500, 144, 136, 0, 0},   // 3 x 136 = 408 < 450
      {-1, 1920, 300, 128, 64, 0, 0},    // width constrains? 512 <= 1638: no, height: 4 x 64 = 256 < 270
      {-1, 2000, 2000, 720, 720, 1, 0},  // wide pages never automatically
      {-1, 0, 600, 128, 128, 1, 0},
      {0, 800, 600, 128, 128, 1, 0},
      {1, 100, 100, 128, 128, 0, 1},
  };
  for (const row& r : rows)
    EXPECT_EQ(vell_decide_pixel_perfect(r.setting, r.ww, r.wh, r.pw, r.ph, r.windowed), r.want)
        << r.setting << " " << r.ww << "x" << r.wh << " page " << r.pw << "x" << r.ph;
}

// A nonzero first argument is used as the factor but is held at most at 8, as the 12 row shows; 0
// makes the function choose from the screen and page sizes.
TEST(Presentation, PreblitFactor) {
  EXPECT_EQ(vell_decide_preblit_scale(0, 1920, 1080, 128, 128), 4);
  EXPECT_EQ(vell_decide_preblit_scale(0, 1920, 1080, 700, 700), 2);
  EXPECT_EQ(vell_decide_preblit_scale(0, 1920, 1080, 1000, 800), 1);
  EXPECT_EQ(vell_decide_preblit_scale(0, 1920, 1080, 600, 300), 3);
  EXPECT_EQ(vell_decide_preblit_scale(3, 1920, 1080, 1000, 800), 3);
  EXPECT_EQ(vell_decide_preblit_scale(12, 1920, 1080, 128, 128), 8);
}

// A fake list of displays: display 0 at the origin, display 1 to its right.
struct fake_displays {
  // Tests write this to pick the display the window reports being on; -1 is the state
  // Placement::SetUp restores.
  static inline int32_t on_display = -1;
  static int32_t count() { return 2; }
  // Display 1 starts at x 1920, so a window placed on it gets coordinates offset by that much;
  // returning 0 reports success, as every query here does.
  static int bounds(int32_t d, vell_rect32* out) {
    *out = d == 0 ? vell_rect32{0, 0, 1920, 1080} : vell_rect32{1920, 0, 1280, 1024};
    return 0;
  }
  static int mode(int32_t d, int32_t* w, int32_t* h) {
    *w = d == 0 ? 1920 : 1280;
    *h = d == 0 ? 1080 : 1024;
    return 0;
  }
  static int32_t window_display() { return on_display; }
  static const char* name(int32_t d) { return d == 0 ? "Built-in Panel" : "LKG Generic PnP Monitor"; }
  static int has_mode(int32_t d, int32_t w, int32_t h) {
    return d == 0 ? (w == 1920 && h == 1080) : (w == 1280 && h == 1024);
  }
};
// The function pointers are listed in the field order of vell_display_query.
const vell_display_query fake_query = {fake_displays::count, fake_displays::bounds, fake_displays::mode,
                                       fake_displays::window_display, fake_displays::name, fake_displays::has_mode};

struct Placement : ::testing::Test {
  // Placement reads and writes these globals, so each test starts from default config, windowed
  // mode, no remembered window and a 1920x1080 desktop.
  void SetUp() override {
    vell_config_default();
    vell_screen_mode = 0;
    last_win_x = last_win_y = VELL_WINDOWPOS_UNDEFINED;
    last_win_w = last_win_h = 0;
    last_fullscreen = 0;
    desktop_w = 1920;
    desktop_h = 1080;
    fake_displays::on_display = -1;
  }
  // Resets the same globals after the test, then leaves vell_screen_mode at 1 for the tests that
  // follow.
  void TearDown() override { SetUp(); vell_screen_mode = 1; }
};

TEST_F(Placement, FirstWindowedStartLeavesThePlaceToTheWindowManager) {
  vell_window_placement p = vell_place_window(640, 540, fake_query, nullptr);
  EXPECT_EQ(p.x, VELL_WINDOWPOS_UNDEFINED);
  EXPECT_EQ(p.y, VELL_WINDOWPOS_UNDEFINED);
  EXPECT_EQ(p.w, 640);
  EXPECT_EQ(p.flags, 0x24u);
}

// Centring on display 1: x = 1920 + (1280 - 640) / 2 = 2240 and y = (1024 - 540) / 2 = 242.
// window_position is then added to that, giving 2250 and 222.
TEST_F(Placement, ChosenDisplayCentresTheWindowAndPositionIsAnOffset) {
  vconfig.display = 1;
  vell_window_placement p = vell_place_window(640, 540, fake_query, nullptr);
  EXPECT_EQ(p.x, 2240);
  EXPECT_EQ(p.y, 242);
  vconfig.window_position[0] = 10;
  vconfig.window_position[1] = -20;
  p = vell_place_window(640, 540, fake_query, nullptr);
  EXPECT_EQ(p.x, 2250);
  EXPECT_EQ(p.y, 222);
}

// Going full screen fills the bounds of the window's own display and sets desktop_w from that
// display's mode. The rectangle passed at that moment is remembered and given back when the window
// returns to windowed mode.
TEST_F(Placement, FullScreenOnTheWindowsDisplayThenBackRestoresTheWindow) {
  fake_displays::on_display = 1;
  vell_screen_mode = 1;
  const vell_rect32 moved{2000, 100, 700, 600};  // where the user left the window
  vell_window_placement p = vell_place_window(640, 540, fake_query, &moved);
  EXPECT_EQ((std::vector<int32_t>{p.x, p.y, p.w, p.h}), (std::vector<int32_t>{1920, 0, 1280, 1024}));
  EXPECT_EQ(p.flags, 0x1001u);
  EXPECT_EQ(desktop_w, 1280);
  vell_screen_mode = 0;
  const vell_rect32 full{1920, 0, 1280, 1024};
  p = vell_place_window(640, 540, fake_query, &full);
  EXPECT_EQ((std::vector<int32_t>{p.x, p.y, p.w, p.h}), (std::vector<int32_t>{2000, 100, 700, 600}));
  // Re-making a full-screen window does not overwrite the remembered window.
  vell_screen_mode = 1;
  // A second full-screen placement with the full-screen rectangle keeps the earlier remembered
  // window, so last_win_w stays 700.
  vell_place_window(640, 540, fake_query, &moved);
  vell_place_window(640, 540, fake_query, &full);
  EXPECT_EQ(last_win_w, 700);
}

// window_position comes from config.txt or the options unchecked: an offset at the ends of the
// int32 range saturates instead of overflowing.
TEST_F(Placement, FarOffsetsSaturate) {
  struct row {
    int32_t x, y, ww, wh;
    int32_t want_x, want_y;
  } rows[] = {
      {INT32_MAX, INT32_MIN, 640, 540, INT32_MAX, INT32_MIN + 242},
      {INT32_MIN, INT32_MAX, 640, 540, INT32_MIN + 2240, INT32_MAX},
      {INT32_MIN + 1, INT32_MIN + 1, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN},
  };
  vconfig.display = 1;
  for (const row& r : rows) {
    vconfig.window_position[0] = r.x;
    vconfig.window_position[1] = r.y;
    vell_window_placement p = vell_place_window(r.ww, r.wh, fake_query, nullptr);
    EXPECT_EQ(p.x, r.want_x) << r.x << ", " << r.y;
    EXPECT_EQ(p.y, r.want_y) << r.x << ", " << r.y;
  }
}

// The expected values are whole flag words. In full screen, a second argument of 2 gives a
// different word than 1 or 7.
TEST_F(Placement, WindowFlags) {
  EXPECT_EQ(vell_window_flags(0, 1, 0), 0x24u);
  EXPECT_EQ(vell_window_flags(0, 1, 1), 0x34u);
  EXPECT_EQ(vell_window_flags(1, 0, 0), 0x194u);
  EXPECT_EQ(vell_window_flags(1, 2, 0), 0x1u);
  EXPECT_EQ(vell_window_flags(1, 1, 1), 0x1001u);
  EXPECT_EQ(vell_window_flags(1, 7, 0), 0x1001u);
}

// Name matching ignores case and looks for the given text. When no name matches, a second sweep
// takes any display that has the mode. -1 means nothing fits.
TEST_F(Placement, DisplayChooser) {
  EXPECT_EQ(vell_choose_display_in(fake_query, "looking", 1280, 1024), 1);  // "lkg" in the name
  EXPECT_EQ(vell_choose_display_in(fake_query, "panel", 1920, 1080), 0);
  EXPECT_EQ(vell_choose_display_in(fake_query, "panel", 1280, 1024), 1);   // second sweep: any with the mode
  EXPECT_EQ(vell_choose_display_in(fake_query, nullptr, 800, 600), -1);
  // A set ext_display is returned as it is, even though the fake list has only two displays.
  vconfig.ext_display = 5;
  EXPECT_EQ(vell_choose_display_in(fake_query, "panel", 1920, 1080), 5);
}

// With no desktop size known and a 0x0 request, the page comes out 384x216, and the screen takes
// the same width.
TEST(ScreenSetUp, SizesWithoutAWindow) {
  vt::log_capture log;
  vell_config_default();
  vell_state.window_size_set = 0;
  const int32_t saved_w = desktop_w, saved_h = desktop_h;
  desktop_w = desktop_h = 0;
  vell_set_screen(0, 0, 8, 0x100);
  ASSERT_NE(vell_back_page, nullptr);
  EXPECT_EQ(vell_back_page->width, 384);
  EXPECT_EQ(vell_back_page->height, 216);
  EXPECT_EQ(vell_screen->width, 384);

  // The pixel checks below show that a request with the same page size keeps the existing back
  // page and its contents, while a new size gives a fresh, cleared page.
  vell_set_window_size(100, 20);
  vell_putpixel(vell_back_page, 0, 0, 9);
  vell_set_screen(384, 216, 8, 4);
  EXPECT_EQ(vconfig.window_size[0], 640);
  EXPECT_EQ(vconfig.window_size[1], 540);
  EXPECT_EQ(vell_screen->width, 640);
  EXPECT_EQ(vell_getpixel(vell_back_page, 0, 0), 9u);  // same page: kept
  EXPECT_EQ(vell_get_windowed(), 1);
  vell_set_screen(128, 128, 8, 8);
  EXPECT_EQ(vell_getpixel(vell_back_page, 0, 0), 0u);
  EXPECT_EQ(vell_get_windowed(), 0);
  // The log shows the fourth argument written in hexadecimal: 0x100 appears as 100.
  EXPECT_NE(log.text().find("vell_set_screen 0 0 8 100\n"), std::string::npos);
  EXPECT_NE(log.text().find("retrieving desktop resolution: 0 0\n"), std::string::npos);

  // Frees the page and restores the globals so later tests start as before.
  vell_destroy_bitmap(vell_back_page);
  vell_back_page = nullptr;
  vell_state.window_size_set = 0;
  desktop_w = saved_w;
  desktop_h = saved_h;
  vell_screen_mode = 1;
}

// fps is 1000 divided by the last frame's milliseconds, truncated: 16 ms gives 62 and 33 ms gives
// 30. The result is held between 1 (1500 ms) and 1000 (0 or 1 ms).
TEST(FrameCounter, FramesPerSecondFromTheLastFrame) {
  vt::fake_clock clock(5000);
  struct row {
    uint32_t ms;
    int32_t fps;
  } rows[] = {{1, 1000}, {1500, 1}, {0, 1000}, {16, 62}, {33, 30}};
  for (const row& r : rows) {
    vell_register_frame_start_for_fps();
    vt::fake_clock::now += r.ms;
    vell_register_frame_end_for_fps();
    EXPECT_EQ(vell_get_fps(), r.fps) << r.ms;
  }
}

TEST(Presentation, EightBitFrameThroughThePalette) {
  // vell_gfx_exit runs only if this test did the initialisation, so an earlier set-up is left in
  // place.
  const bool had_palettes = vell_palette != nullptr;
  vell_gfx_init();
  vell_palette->entry[3] = {10, 20, 30};
  vell_bitmap* page = vell_create_bitmap(4, 2, 8);
  vell_putpixel(page, 1, 1, 3);
  vell_bitmap* f = vell_frame_to_32(page);
  ASSERT_NE(f, nullptr);
  // Palette entry 3 holds (10, 20, 30), which is 0A 14 1E in hex under an opaque FF alpha byte.
  EXPECT_EQ(vell_getpixel(f, 1, 1), 0xFF0A141Eu);
  EXPECT_EQ(vell_getpixel(f, 0, 0), 0xFF000000u);  // index 0 is opaque
  vell_palette->entry[3] = {3, 3, 3};
  vell_destroy_bitmap(page);
  vell_release_presentation_bitmaps();
  if (!had_palettes) vell_gfx_exit();
}

TEST(Presentation, SoftwarePathScalesIntoTheSurface) {
  vell_bitmap* f = vell_create_bitmap(2, 2, 32);
  vell_putpixel(f, 0, 0, 0xFF000001);
  vell_putpixel(f, 1, 0, 0xFF000002);
  vell_putpixel(f, 0, 1, 0xFF000003);
  vell_putpixel(f, 1, 1, 0xFF000004);
  std::vector<uint32_t> surface(8 * 6, 0xDEAD);
  // The 2x2 frame goes into the 4x4 rectangle at (2, 1), so each source pixel covers a 2x2 block.
  // Every surface pixel outside the rectangle, prefilled with 0xDEAD, comes out 0.
  vell_scale_into_surface(f, reinterpret_cast<uint8_t*>(surface.data()), 8, 6, 32, {2, 1, 4, 4});
  const std::vector<uint32_t> want = {
      0, 0, 0, 0, 0, 0, 0, 0,  //
      0, 0, 1, 1, 2, 2, 0, 0,  //
      0, 0, 1, 1, 2, 2, 0, 0,  //
      0, 0, 3, 3, 4, 4, 0, 0,  //
      0, 0, 3, 3, 4, 4, 0, 0,  //
      0, 0, 0, 0, 0, 0, 0, 0,
  };
  // Only the colour channels are compared; the top byte is masked away.
  for (uint32_t& p : surface) p &= 0xFFFFFF;
  EXPECT_EQ(surface, want);
  // A rectangle hanging over the surface's edge is cut, never written past it.
  std::vector<uint32_t> small(4 * 3, 7);
  vell_scale_into_surface(f, reinterpret_cast<uint8_t*>(small.data()), 4, 3, 16, {-5, 2, 100, 100});
  EXPECT_EQ(small[8] & 0xFFFFFF, 1u);
  // The first element lies above the rectangle's top at y 2, so it is cleared rather than keeping
  // its prefill of 7.
  EXPECT_EQ(small[0], 0u);
  vell_destroy_bitmap(f);
}

}  // namespace
