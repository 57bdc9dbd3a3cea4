// The GUI pass: hit testing and the order of messages for press, drag, release, clicks, double
// and triple clicks, quick clicks, wheel and drops, with a fake clock and the scripted mouse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pump_fixture.h"
#include "vell/gfx/bitmap.h"
#include "vell/input/gui.h"
#include "vell/core/vell.h"

namespace {

// Holds one string per message delivered to record, across all elements, in the order they were
// delivered.
std::vector<std::string> seen;

// Logs the element's x and the message code, adding x, y and b only for clicks and wheels; a click
// at (20,20) with button 1 on the element at x 10 logs "10:12(20,20,1)". It returns 0.
int record(vell_guie* e, int32_t x, int32_t y, int32_t b, int32_t m) {
  seen.push_back(std::to_string(e->x) + ":" + std::to_string(m) + (m == VELL_GUI_CLICK || m == VELL_GUI_WHEEL
                                                                       ? "(" + std::to_string(x) + "," +
                                                                             std::to_string(y) + "," +
                                                                             std::to_string(b) + ")"
                                                                       : ""));
  return 0;
}

// Empties the shared log and returns everything recorded since the last call.
std::vector<std::string> take() {
  std::vector<std::string> out;
  out.swap(seen);
  return out;
}

struct GuiTest : vt::GuiPumpTest {
  int32_t radius_words[1] = {20 * 64};  // the first int32 of the user data: click radius 20
  // The log is a namespace-level vector, so each test starts by emptying it.
  void SetUp() override {
    GuiPumpTest::SetUp();
    seen.clear();
  }
  // One host frame: the pump, then the GUI pass.
  static void pass(uint32_t ms = 20) {
    // The default of 20 ms per frame keeps consecutive passes well inside the click timing.
    frame(ms);
    vell_process_gui();
  }
  static void at(int32_t x, int32_t y) { vell_script_mouse_move(x, y); }
  static void button(bool down) { vell_script_mouse_button(1, down); }
};

// The first frame gives enter then hover. A press gives 4 and then 5, and a release gives release,
// click and drop. Pressing again 100 ms after a click adds 11 after the press, releasing adds 15
// after the click, and a third quick press adds 18 before 11.
TEST_F(GuiTest, EnterHoverPressReleaseClickAndDoubleClickOnRelease) {
  vell_add_guie(radius_words, 10, 10, 50, 50, 1, record);
  at(20, 20);
  pass();
  EXPECT_EQ(take(), (std::vector<std::string>{"10:3", "10:1"}));
  button(true);
  pass();
  EXPECT_EQ(take(), (std::vector<std::string>{"10:4", "10:5"}));
  button(false);
  pass();
  // Still pressed in the hit walk (no hover); released, clicked, and dropped on, in the second walk.
  EXPECT_EQ(take(), (std::vector<std::string>{"10:6", "10:12(20,20,1)", "10:17"}));
  button(true);
  pass(100);
  EXPECT_EQ(take(), (std::vector<std::string>{"10:4", "10:11", "10:5"}));
  button(false);
  pass(100);
  EXPECT_EQ(take(), (std::vector<std::string>{"10:6", "10:12(20,20,1)", "10:15", "10:17"}));
  button(true);
  pass(100);
  EXPECT_EQ(take(), (std::vector<std::string>{"10:4", "10:18", "10:11", "10:5"}));
}

TEST_F(GuiTest, SlowOrDistantReleaseIsNoClick) {
  vell_add_guie(radius_words, 10, 10, 50, 50, 1, record);
  at(20, 20);
  pass();
  button(true);
  pass();
  take();
  button(false);
  // A release this late still gives release and drop, but no click.
  pass(400);  // 400 ms after the press
  EXPECT_EQ(take(), (std::vector<std::string>{"10:6", "10:17"}));
  button(true);
  pass();
  take();
  at(40, 20);  // 20 pixels away: 400 > 399
  button(false);
  pass();
  EXPECT_EQ(take(), (std::vector<std::string>{"10:6", "10:17"}));
}

// Leaving while pressed sends leave and then drag, and later frames send only drag. Releasing away
// from every element sends a release with no drop.
TEST_F(GuiTest, DraggingOffTheElementSendsLeaveThenDragUntilReleaseWithoutDrop) {
  vell_add_guie(radius_words, 10, 10, 20, 20, 1, record);
  at(15, 15);
  pass();
  button(true);
  pass();
  take();
  at(100, 100);
  pass();
  EXPECT_EQ(take(), (std::vector<std::string>{"10:2", "10:5"}));
  pass();
  EXPECT_EQ(take(), (std::vector<std::string>{"10:5"}));
  button(false);
  pass(500);
  EXPECT_EQ(take(), (std::vector<std::string>{"10:6"}));
}

// The element under the cursor is entered first; then the pressed element gets the release and the
// one under the cursor gets the drop.
TEST_F(GuiTest, ReleaseOverAnotherElementDropsOnIt) {
  vell_add_guie(radius_words, 10, 10, 20, 20, 1, record);
  vell_add_guie(radius_words, 60, 60, 20, 20, 1, record);
  at(15, 15);
  pass();
  button(true);
  pass();
  at(65, 65);
  pass();
  take();
  button(false);
  pass(500);
  EXPECT_EQ(take(), (std::vector<std::string>{"60:3", "10:6", "60:17"}));
}

// Where the two overlap, the element added later takes the hit. Once element 0 is elevated, the
// next frame sends leave to 30 and enter and hover to 10.
TEST_F(GuiTest, LaterElementWinsTheHitUnlessTheEarlierIsElevated) {
  vell_add_guie(radius_words, 10, 10, 50, 50, 1, record);
  vell_add_guie(radius_words, 30, 30, 50, 50, 1, record);
  at(40, 40);
  pass();
  EXPECT_EQ(take(), (std::vector<std::string>{"30:3", "30:1"}));
  EXPECT_EQ(vell_gui_cursor_element(), 1);
  vell_gui_elevate_element(vell_get_gui_element(0));
  vell_script_mouse_move(41, 41);
  frame();
  vell_process_gui();
  // The elevated element takes the hit; its elevation lasts while it keeps it.
  EXPECT_EQ(take(), (std::vector<std::string>{"30:2", "10:3", "10:1"}));
}

// A press and release scripted within one pump log an enter and a click, with no separate press or
// release message.
TEST_F(GuiTest, QuickClickWithinOnePumpStillClicks) {
  vell_add_guie(radius_words, 10, 10, 50, 50, 1, record);
  at(20, 20);
  pass();
  take();
  button(true);
  button(false);
  pass();
  EXPECT_EQ(take(), (std::vector<std::string>{"10:3", "10:12(20,20,1)"}));
}

// A button held down before the table was cleared gives only hover at first and no press while it
// stays held. After a release, a new press gives enter, drop, press and drag.
TEST_F(GuiTest, ClearedTableIgnoresAButtonHeldFromBefore) {
  at(20, 20);
  button(true);
  frame();
  vell_gui_clear();
  vell_add_guie(radius_words, 10, 10, 50, 50, 1, record);
  pass();
  EXPECT_EQ(take(), (std::vector<std::string>{"10:1"}));
  pass();
  EXPECT_EQ(take(), std::vector<std::string>{});  // still held: no press
  button(false);
  pass();
  button(true);
  pass();
  EXPECT_EQ(take(), (std::vector<std::string>{"10:3", "10:17", "10:4", "10:5"}));
}

// The wheel reaches the hit element as message 16 with (0,-3,0), and wheel_y reads 0 afterwards.
TEST_F(GuiTest, WheelGoesToTheHitElement) {
  vell_add_guie(radius_words, 10, 10, 50, 50, 1, record);
  at(20, 20);
  vell_script_wheel(0, -3);
  pass();
  EXPECT_EQ(take(), (std::vector<std::string>{"10:3", "10:1", "10:16(0,-3,0)"}));
  EXPECT_EQ(vell_state.wheel_y, 0);
}

// Key events reach the element that takes all keys whatever the focus, and also the focused
// element once one is set. A broadcast reaches only elements carrying the given flag, or every
// element when the flag is 0. Deleting moves the last element into the freed position, and the
// next add takes slot 0. Messages to indices outside the table are ignored, and adding to a full
// table returns -1.
TEST_F(GuiTest, SlotsKeysFocusAndBroadcast) {
  int32_t a = vell_add_guie(nullptr, 0, 0, 10, 10, VELL_GUIE_TEXT, record);
  int32_t b = vell_add_guie(nullptr, 20, 0, 10, 10, VELL_GUIE_ALL_KEYS, record);
  int32_t c = vell_add_guie(nullptr, 40, 0, 10, 10, VELL_GUIE_TEXT, record);
  EXPECT_EQ((std::vector<int32_t>{a, b, c}), (std::vector<int32_t>{0, 1, 2}));
  vell_gui_key_event('x');
  EXPECT_EQ(take(), (std::vector<std::string>{"20:9"}));
  vell_gui_set_keyboard_focus(vell_get_gui_element(c));
  EXPECT_EQ(vell_gui_get_keyboard_focus(), vell_get_gui_element(c));
  vell_gui_key_event('x');
  EXPECT_EQ(take(), (std::vector<std::string>{"20:9", "40:9"}));
  vell_gui_broadcast(VELL_GUI_DRAW, VELL_GUIE_TEXT);
  EXPECT_EQ(take(), (std::vector<std::string>{"0:7", "40:7"}));
  vell_delete_guie(a);  // the last element takes its place in the order; the slot is free again
  vell_gui_broadcast(VELL_GUI_DRAW, 0);
  EXPECT_EQ(take(), (std::vector<std::string>{"40:7", "20:7"}));
  EXPECT_EQ(vell_add_guie(nullptr, 60, 0, 1, 1, 1, record), 0);
  vell_gui_message(1, 99);
  vell_gui_message(-1, 99);
  vell_gui_message(5, 99);
  EXPECT_EQ(take(), (std::vector<std::string>{"20:99"}));
  for (int i = vell_gui_num_elements(); i < VELL_GUI_SLOTS; i++) vell_add_guie(nullptr, 0, 0, 1, 1, 1, nullptr);
  EXPECT_EQ(vell_add_guie(nullptr, 0, 0, 1, 1, 1, nullptr), -1);  // full
}

}  // namespace
