// The mouse in back-page pixels through the presentation rectangle, buttons, locking and a set
// position, read through the scripted input source.
#include <gtest/gtest.h>

#include "pump_fixture.h"
#include "vell/gfx/bitmap.h"
#include "vell/input/mouse.h"
#include "vell/core/vell.h"

namespace {

// Each test gets a fresh 128x128 back page and a scripted 800x600 window. The base fixture's SetUp
// runs first and its TearDown runs last.
struct MouseTest : vt::PumpTest {
  void SetUp() override {
    PumpTest::SetUp();
    vell_back_page = vell_create_bitmap(128, 128, 8);
    vell_screen_mode = 0;  // windowed: the 800x600 window holds the page four times
    vell_script_window(800, 600, true);
    // Cleared so a set position left by an earlier test cannot hold the reading. The set-position
    // test expects it back at 0 once the pointer has left.
    use_warped_mxy = 0;
  }
  void TearDown() override {
    vell_destroy_bitmap(vell_back_page);
    // Nulled as well as destroyed, because the page is a global that later code checks for null.
    vell_back_page = nullptr;
    PumpTest::TearDown();
  }
  // Input reaches the mouse state only through a frame, so each scripted move is followed by one.
  static void move(int32_t x, int32_t y) {
    vell_script_mouse_move(x, y);
    frame();
  }
};

TEST_F(MouseTest, WindowPositionsMapThroughTheDestinationRectangle) {
  int32_t rect[4];
  get_dest_rect(rect);
  // The page is scaled by 4 to 512x512 and centred: (800 - 512) / 2 = 144 and (600 - 512) / 2 =
  // 44.
  ASSERT_EQ((std::vector<int32_t>(rect, rect + 4)), (std::vector<int32_t>{144, 44, 512, 512}));
  // Page pixel = (window - offset) * 128 / 512. For example, (400 - 144) / 4 = 64 and (100 - 144)
  // / 4 = -11. Points outside the rectangle are not clamped, so 656 maps to 128, one past the
  // page.
  struct row {
    int32_t wx, wy, px, py;
  } rows[] = {{400, 300, 64, 64}, {100, 20, -11, -6}, {144, 44, 0, 0}, {655, 555, 127, 127}, {656, 556, 128, 128}};
  for (const row& r : rows) {
    move(r.wx, r.wy);
    int32_t x = -99, y = -99;
    vell_get_mouse(&x, &y, nullptr);
    EXPECT_EQ(x, r.px) << r.wx;
    EXPECT_EQ(y, r.py) << r.wy;
  }
}

TEST_F(MouseTest, NoPageReadsZeroAndAZeroSizedWindowWritesNothing) {
  vell_bitmap* page = vell_back_page;
  vell_back_page = nullptr;
  int32_t x = 5, y = 5, b = 5;
  vell_get_mouse(&x, &y, &b);
  EXPECT_EQ(x + y + b, 0);
  vell_back_page = page;
  // With a zero-sized window, the read leaves all three outputs as they were, which is the 7 + 7 +
  // 7 = 21 checked below.
  vell_script_window(0, 0, true);
  x = y = b = 7;
  vell_get_mouse(&x, &y, &b);
  EXPECT_EQ(x + y + b, 21);
}

TEST_F(MouseTest, ButtonsAndTheRightButtonKey) {
  move(400, 300);
  int32_t b = 0;
  vell_script_mouse_button(1, true);
  frame();
  vell_get_mouse(nullptr, nullptr, &b);
  EXPECT_EQ(b, 1);
  vell_script_mouse_button(2, true);
  vell_script_mouse_button(3, true);
  frame();
  vell_get_mouse(nullptr, nullptr, &b);
  // Buttons 1, 2 and 3 set the bits 1, 2 and 4.
  EXPECT_EQ(b, 7);
  vell_script_mouse_button(2, false);
  vell_script_mouse_button(3, false);
  vconfig.rmb_key = 226;  // left alt + left click = right click
  vell_script_key_down(226);
  frame();
  vell_get_mouse(nullptr, nullptr, &b);
  EXPECT_EQ(b, 2);
  // Key 226 is still held, so the left-button key adds bit 1 for a total of 3.
  vell_state.left_button_key = 4;
  vell_script_key_down(4);
  frame();
  vell_get_mouse(nullptr, nullptr, &b);
  EXPECT_EQ(b, 3);
  vell_state.left_button_key = 0;
}

TEST_F(MouseTest, LockedMouseMovesAVirtualPointerClampedToTheWindow) {
  move(400, 300);
  vell_lock_mouse_cursor(1);
  // Locking warps the real pointer to where it already is.
  EXPECT_EQ(vell_script_seen.last_warp_x, 400);
  EXPECT_EQ(vell_script_seen.last_warp_y, 300);
  move(430, 290);  // 30 right, 10 up of the centre
  EXPECT_EQ(virtual_mx, 430);
  EXPECT_EQ(virtual_my, 290);
  // Totals count motion from the warp point: 430 - 400 = 30 and 290 - 300 = -10.
  EXPECT_EQ(vell_state.mouse_total_x, 30);
  EXPECT_EQ(vell_state.mouse_total_y, -10);
  move(799, 599);
  move(799, 599);
  EXPECT_EQ(virtual_mx, 799);  // clamped
  EXPECT_EQ(virtual_my, 599);
  int32_t x, y;
  vell_get_mouse(&x, &y, nullptr);
  // (799 - 144) * 128 / 512 = 163. This is past the page width, because the conversion does not
  // clamp to the page.
  EXPECT_EQ(x, (799 - 144) * 128 / 512);
  vell_lock_mouse_cursor(0);
  EXPECT_EQ(vell_script_seen.last_warp_x, 799);  // the real pointer goes where the virtual one was
}

TEST_F(MouseTest, SetPositionHoldsUntilThePointerLeavesInBothAxes) {
  move(400, 300);
  vell_set_mouse(10, 20);
  int32_t x, y;
  vell_get_mouse(&x, &y, nullptr);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  // Only x changed, so the set position still holds.
  move(401, 300);  // one axis still where it was
  vell_get_mouse(&x, &y, nullptr);
  EXPECT_EQ(x, 10);
  move(401, 301);
  vell_get_mouse(&x, &y, nullptr);
  // (401 - 144) * 128 / 512 = 64.
  EXPECT_EQ(x, (401 - 144) * 128 / 512);
  EXPECT_EQ(use_warped_mxy, 0);
}

TEST_F(MouseTest, CrosshairCursor) {
  vell_bitmap* b = vell_create_mouse_bmp();
  ASSERT_NE(b, nullptr);
  // Colours are 32-bit with alpha in the top byte. A reading of 0 is a fully transparent pixel.
  EXPECT_EQ(vell_getpixel(b, 16, 16), 0u);           // hollow centre
  EXPECT_EQ(vell_getpixel(b, 16, 12), 0xFFFFFFFFu);  // the thin white cross
  EXPECT_EQ(vell_getpixel(b, 16, 10), 0xFFA0A0A0u);  // grey centre line outside the hollow
  EXPECT_EQ(vell_getpixel(b, 15, 8), 0xFFFFFFFFu);
  EXPECT_EQ(vell_getpixel(b, 14, 14), 0u);
  EXPECT_EQ(vell_getpixel(b, 0, 0), 0u);
  vell_destroy_bitmap(b);
}

}  // namespace
