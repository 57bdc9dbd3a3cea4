// Key states, repeat, the key queue, typed codes and hot keys, driven through the scripted input
// source and a fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pump_fixture.h"
#include "vell/core/vell.h"

namespace {

using vt::PumpTest;
// Scancodes the tests press, named after their keys.
constexpr int32_t A = 4, B = 5, Q = 20, ONE = 30, RETURN = 40, ESC = 41, BACKSPACE = 42, TAB = 43, F4 = 61,
                  F11 = 68, KP_ENTER = 88, CAPS = 57;

// State 3 marks a fresh press or a repeat tick and other held frames read nonzero; each frame's
// tick is recorded as the fake clock less 1000.
TEST_F(PumpTest, HeldKeyReadsThreeOnPressThenOneAndRepeatsAfter500ThenEvery80) {
  vell_script_key_down(A);
  std::vector<uint32_t> ticks;
  for (int i = 0; i < 72; i++) {
    frame(10);
    int32_t s = vell_get_key_state(A);
    ASSERT_NE(s, 0) << "frame " << i;
    // Ticks come out as 10, then 20 + 500 = 520, then every 80: 600 and 680; the next, 760, lies
    // past the last frame at 720.
    if (s == 3) ticks.push_back(vt::fake_clock::now - 1000);
  }
  // Pressed in the first pump (10); the delay starts at the first sample that sees it (20).
  EXPECT_EQ(ticks, (std::vector<uint32_t>{10, 520, 600, 680}));
  // Each of those frames queued a -1: the key types nothing by itself.
  EXPECT_EQ(drain(), (std::vector<int32_t>{-1, -1, -1, -1}));
}

// A down and up scripted between two pumps still counts as a press for exactly the next frame,
// then reads 0.
TEST_F(PumpTest, KeyTappedBetweenTwoPumpsIsSeenForOneFrame) {
  frame();
  vell_script_tap(A);
  frame();
  EXPECT_EQ(vell_get_key_state(A), 3);
  frame();
  EXPECT_EQ(vell_get_key_state(A), 0);
  EXPECT_EQ(drain(), std::vector<int32_t>{-1});
}

// A tap stays marked for the reader of a frame's input, however many pumps come before it, and
// counts once: taking the marks clears them. A held key's auto-repeat marks nothing new.
TEST_F(PumpTest, KeyTapIsMarkedUntilTaken) {
  // Clears any marks left from earlier input, so only this tap is counted.
  vell_take_key_taps();
  vell_script_tap(A);
  for (int i = 0; i < 5; i++) {
    frame();
    ASSERT_EQ(vell_key_tapped(A), 1) << "pump " << i;
  }
  EXPECT_EQ(vell_get_key_state(A), 0);  // the key state itself is as before
  vell_take_key_taps();
  EXPECT_EQ(vell_key_tapped(A), 0);

  // B is pressed and its tap taken first, so only the repeat event could mark it afresh below.
  vell_script_key_down(B);
  frame();
  vell_take_key_taps();
  vell_event repeat{};
  repeat.type = vell_event_type::key_down;
  repeat.scancode = B;
  repeat.keycode = vell_script_keycode(B);
  repeat.repeat = 1;
  vell_script_event(repeat);
  frame();
  EXPECT_EQ(vell_key_tapped(B), 0);
  vell_script_key_up(B);
  frame();

  // A blocked key's tap reads as nothing.
  vell_script_tap(A);
  frame();
  // The block is set after the pump, so the read alone must respect it.
  block_vellkey[A] = 1;
  EXPECT_EQ(vell_key_tapped(A), 0);
  block_vellkey[A] = 0;
  vell_take_key_taps();
  // Indices outside the key range read as not tapped.
  EXPECT_EQ(vell_key_tapped(-1), 0);
  EXPECT_EQ(vell_key_tapped(VELL_NUM_KEYS), 0);
}

TEST_F(PumpTest, BlockedKeyReadsUpUntilReleasedAndPressedAgain) {
  vell_script_key_down(A);
  frame();
  frame();
  // Blocking a key already held makes it read 0, through every later repeat tick too.
  block_vellkey[A] = 1;
  for (int i = 0; i < 60; i++) {
    frame();
    ASSERT_EQ(vell_get_key_state(A), 0) << "frame " << i;  // repeat ticks too
  }
  // Release clears the block: two pumps later it is 0, and a new press reads 3 again.
  vell_script_key_up(A);
  frame();
  frame();
  EXPECT_EQ(block_vellkey[A], 0);
  vell_script_key_down(A);
  frame();
  EXPECT_EQ(vell_get_key_state(A), 3);
}

TEST_F(PumpTest, PseudoKeysReadTheFirstOfTheirKeysThatIsDown) {
  struct row {
    int32_t scancode;  // held
    int32_t pseudo;
    bool down;
  } rows[] = {
      {229, VELL_KEY_SHIFT, true}, {225, VELL_KEY_SHIFT, true},  {228, VELL_KEY_CONTROL, true},
      {227, VELL_KEY_CONTROL, true},  // a GUI key counts as control
      {231, VELL_KEY_GUI, true},   {230, VELL_KEY_ALT, true},    {224, VELL_KEY_ALT, false},
      {226, VELL_KEY_GUI, false},  {225, -7, false},              {225, -1, false},
  };
  for (const row& r : rows) {
    // TEST_F calls SetUp once, so each row calls it again to start from fresh state.
    SetUp();
    vell_script_key_down(r.scancode);
    frame();
    frame();
    EXPECT_EQ(vell_get_key_state(r.pseudo) != 0, r.down) << r.scancode << " as " << r.pseudo;
  }
  // The key array is written directly, with no pump in between.
  vellkey[503] = 1;
  EXPECT_EQ(vell_get_key_state(VELL_KEY_PSEUDO2), 3);
  // Out-of-range key numbers, high or negative, read 0.
  EXPECT_EQ(vell_get_key_state(512), 0);
  EXPECT_EQ(vell_get_key_state(-100), 0);
}

TEST_F(PumpTest, AnyKeyDownIsTheLowestScancodeButNeverCapsLock) {
  EXPECT_EQ(vell_get_any_key_down(), 0);
  // Caps lock alone reads as no key down.
  vell_script_key_down(CAPS);
  frame();
  EXPECT_EQ(vell_get_any_key_down(), 0);
  // B (5) and ONE (30) are both down; the lowest scancode, 5, is returned.
  vell_script_key_down(B);
  vell_script_key_down(ONE);
  frame();
  EXPECT_EQ(vell_get_any_key_down(), B);
}

// 33 characters are typed but the queue keeps 32, so the last is dropped and the queue is empty
// afterwards.
TEST_F(PumpTest, QueueKeepsTheFirst32CodesInOrder) {
  std::vector<int32_t> typed;
  for (int i = 0; i < 33; i++) {
    char c[2] = {char('A' + i), 0};
    vell_script_text(c);
    typed.push_back('A' + i);
  }
  frame();
  typed.pop_back();
  EXPECT_EQ(drain(), typed);
  EXPECT_EQ(vell_keypressed(), 0);
}

// Each row holds keys, taps a key and types text, then compares the codes queued.
TEST_F(PumpTest, CodesOfKeysAndText) {
  struct row {
    std::vector<int32_t> hold;  // held before the key
    int32_t key;                // tapped (0: none)
    const char* text;           // typed text (null: none)
    std::vector<int32_t> codes;
  } rows[] = {
      {{}, RETURN, nullptr, {13}},
      {{}, KP_ENTER, nullptr, {13}},
      {{}, BACKSPACE, nullptr, {8}},
      {{}, ESC, nullptr, {27}},
      {{}, TAB, nullptr, {9}},
      {{}, A, "a", {97}},                     // the letter arrives as text
      {{}, 0, "\xc3\xa9", {}},                // a multi-byte character types nothing
      {{224}, A, nullptr, {'a'}},             // ctrl+letter gives the letter itself
      {{228}, ONE, nullptr, {'1'}},
      {{224, 225}, A, nullptr, {-1}},         // ctrl+shift+letter: no code of its own
      {{226}, TAB, nullptr, {-1}},            // alt+tab types nothing
      {{}, 80, nullptr, {-1}},                // an arrow: the press shows as -1
  };
  for (const row& r : rows) {
    SetUp();
    for (int32_t k : r.hold) vell_script_key_down(k);
    frame();
    // Two pumps let the held keys register; draining then removes their own codes, so only the
    // tap's codes are compared.
    frame();
    drain();
    if (r.key) vell_script_tap(r.key);
    if (r.text) vell_script_text(r.text);
    frame(100);
    EXPECT_EQ(drain(), r.codes) << "key " << r.key;
  }
}

// A control key press whose keycode is a letter marks that letter's scancode, here 'c' - 93 = 6,
// as 'a' - 93 = 4 is A.
TEST_F(PumpTest, ControlLetterSetsItsScancodeAndArrowsTheirs) {
  vell_script_key_down(224);
  frame();
  frame();
  drain();
  vell_event ev;
  ev.type = vell_event_type::key_down;
  ev.scancode = 0;  // some layouts report a letter under another scancode
  ev.keycode = 'c';
  vell_script_event(ev);
  frame();
  EXPECT_NE(vellkey['c' - 93], 0);
  EXPECT_EQ(drain(), std::vector<int32_t>{'c'});
}

// Taps land 10, 30 and 60 ms into the run; the second is 20 ms after the first and is dropped, but
// still queues a -1.
TEST_F(PumpTest, ControlCodesLessThan40msApartCountOnce) {
  vell_script_key_down(224);
  frame(100);
  frame(100);
  drain();
  vell_script_tap(A);
  frame(10);
  vell_script_tap(B);  // 20 ms after the first: dropped
  frame(20);
  vell_script_tap(B);  // 50 ms after the first: counts
  frame(30);
  EXPECT_EQ(drain(), (std::vector<int32_t>{'a', -1, 'b'}));
}

// A tab in the same pump as regaining focus queues only -1; one 50 ms later types 9.
TEST_F(PumpTest, TabRightAfterFocusReturnsTypesNothing) {
  vell_event focus;
  focus.type = vell_event_type::window;
  focus.change = vell_window_change::focus_gained;
  vell_script_event(focus);
  vell_script_tap(TAB);
  frame();
  EXPECT_EQ(drain(), std::vector<int32_t>{-1});
  vell_script_tap(TAB);
  frame(50);
  EXPECT_EQ(drain(), std::vector<int32_t>{9});
}

// With scancode 230 held, the reported 224 is cleared and text codes pass through unfiltered.
TEST_F(PumpTest, RightAltIsNotControl) {
  vell_script_key_down(230);
  vell_script_key_down(224);  // AltGr reports left control too
  frame();
  frame();
  drain();
  vell_script_tap(B);
  vell_script_text("{");  // what AltGr+b types on some layouts: no control filter applies
  vell_script_tap(A);
  vell_script_text("@");
  frame();
  EXPECT_EQ(vellkey[224], 0);
  EXPECT_EQ(drain(), (std::vector<int32_t>{'{', '@'}));
}

TEST_F(PumpTest, MappedScancodeShowsAsItsTarget) {
  // The map and its reverse are set as a pair, 44 to 47 and back.
  vconfig.map_scancodes[44] = 47;
  vconfig.unmap_scancodes[47] = 44;
  vell_script_key_down(44);
  frame();
  frame();
  EXPECT_EQ(vellkey[44], 0);
  EXPECT_NE(vellkey[47], 0);
}

TEST_F(PumpTest, EmulatedTextInput) {
  vconfig.emulate_textinput = 1;
  vell_script_key_down(225);
  frame();
  vell_script_tap(ONE);
  // In emulated mode the pump ignores text events and builds the characters from key presses: the
  // held 225 with ONE gives '!', and 52 gives an apostrophe.
  vell_script_text("!");  // ignored: the pump makes its own characters
  frame();
  vell_script_key_up(225);
  frame();
  vell_script_tap(A);
  vell_script_tap(52);  // apostrophe
  frame();
  EXPECT_EQ(drain(), (std::vector<int32_t>{-1, '!', 'a', '\''}));
}

// F11 pressed alone toggles the window and is blocked, so holding it neither toggles again nor
// queues any code.
TEST_F(PumpTest, F11AloneTogglesFullScreenAndIsBlocked) {
  ASSERT_EQ(vell_get_windowed(), 0);
  vell_script_key_down(F11);
  frame();
  EXPECT_EQ(vell_get_windowed(), 1);
  EXPECT_EQ(block_vellkey[F11], 1);
  for (int i = 0; i < 80; i++) frame();  // held through repeat ticks: no second toggle
  EXPECT_EQ(vell_get_windowed(), 1);
  EXPECT_EQ(vell_get_key_state(F11), 0);
  EXPECT_EQ(drain(), std::vector<int32_t>{});
}

TEST_F(PumpTest, AltEnterTogglesOncePerPressOfEnter) {
  vell_script_key_down(226);
  frame();
  frame();
  vell_script_key_down(RETURN);
  frame();
  EXPECT_EQ(vell_get_windowed(), 1);
  // A second down for enter without an up between must not toggle; only the later fresh press
  // toggles back to 0.
  vell_script_key_down(RETURN);  // the system's own key repeat while enter stays down
  frame();
  EXPECT_EQ(vell_get_windowed(), 1);
  vell_script_key_up(RETURN);
  frame();
  frame();
  vell_script_key_down(RETURN);
  frame();
  EXPECT_EQ(vell_get_windowed(), 0);
}

// Headless mode ignores F11: the window stays as it was.
TEST_F(PumpTest, HeadlessIgnoresTheFullScreenToggle) {
  vconfig.headless = 1;
  vell_script_key_down(F11);
  frame();
  EXPECT_EQ(vell_get_windowed(), 0);
}

using PumpDeathTest = PumpTest;

// EXPECT_EXIT runs the block in a child process; the closing exit(3) makes the test fail if the
// pump did not end the program with code 0 first.
TEST_F(PumpDeathTest, ControlQEndsTheProgram) {
  EXPECT_EXIT(
      {
        vell_script_key_down(224);
        frame();
        frame();
        vell_script_tap(Q);
        frame();
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

// Holding the keys alone does not end the program; it ends once the typed "x" gives a code to
// process.
TEST_F(PumpDeathTest, AltF4EndsTheProgramWhenACodeIsProcessed) {
  EXPECT_EXIT(
      {
        vell_script_key_down(226);
        vell_script_key_down(F4);
        frame();
        frame();
        vell_script_text("x");
        frame();
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PumpDeathTest, QuitEventEndsTheProgram) {
  EXPECT_EXIT(
      {
        vell_event ev;
        ev.type = vell_event_type::quit;
        vell_script_event(ev);
        frame();
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

// A window close event sets vell_quit and logs its event number, without ending the program.
TEST_F(PumpTest, WindowCloseOnlyAsksToQuit) {
  vt::log_capture log;
  vell_event ev;
  ev.type = vell_event_type::window;
  ev.change = vell_window_change::close;
  ev.window_event_number = 14;
  vell_script_event(ev);
  frame();
  EXPECT_EQ(vell_quit, 1);
  EXPECT_NE(log.text().find("window closed (14)\n"), std::string::npos);
}

// A queued 'z' is returned at once; once vell_quit is set, vell_readkey returns 0 instead of
// waiting.
TEST_F(PumpTest, ReadkeyWaitsForInputButNotForAClosedWindow) {
  vell_script_text("z");
  EXPECT_EQ(vell_readkey(), 'z');
  vell_quit = 1;
  EXPECT_EQ(vell_readkey(), 0);
}

TEST_F(PumpTest, SleepsTheForegroundOrBackgroundTime) {
  vconfig.foreground_sleep_ms = 7;
  // Background sleep is capped at 200 ms, so 500 waits only 200.
  vconfig.background_sleep_ms = 500;  // clamped to 200
  uint32_t t0 = vt::fake_clock::now;
  vell_handle_system_messages();
  EXPECT_EQ(vt::fake_clock::now - t0, 7u);
  // Inactive with an unfocused window counts as background; regaining keyboard focus brings back
  // the 7 ms foreground sleep.
  vell_system_active = 0;
  vell_script_window(640, 480, false);
  t0 = vt::fake_clock::now;
  vell_handle_system_messages();
  EXPECT_EQ(vt::fake_clock::now - t0, 200u);
  vell_script_window(640, 480, true);  // keyboard focus counts as foreground
  t0 = vt::fake_clock::now;
  vell_handle_system_messages();
  EXPECT_EQ(vt::fake_clock::now - t0, 7u);
}

TEST_F(PumpTest, WindowFocusWheelDropsAndControllers) {
  vell_event lost;
  lost.type = vell_event_type::window;
  lost.change = vell_window_change::focus_lost;
  vell_script_event(lost);
  vell_script_wheel(0, 2);
  vell_script_wheel(1, -1);
  std::string path = "/tmp/dropped.qv.png";
  vell_event drop;
  drop.type = vell_event_type::drop_file;
  drop.path = path.c_str();
  vell_script_event(drop);
  // A 1024-character path is refused, so dropped_file keeps the first path.
  std::string too_long(1024, 'x');
  vell_event drop2 = drop;
  drop2.path = too_long.c_str();
  vell_script_event(drop2);
  vell_event added;
  added.type = vell_event_type::controller_added;
  added.which = 1;
  vell_script_event(added);
  vell_event removed;
  removed.type = vell_event_type::controller_removed;
  removed.which = 3;
  vell_script_event(removed);
  frame();
  EXPECT_EQ(vell_system_active, 0);
  // Wheel events add up: x is 0 + 1, y is 2 - 1.
  EXPECT_EQ(vell_state.wheel_x, 1);
  EXPECT_EQ(vell_state.wheel_y, 1);
  EXPECT_STREQ(vell_state.dropped_file, path.c_str());
  EXPECT_EQ(vell_script_seen.raises, 1);
  EXPECT_EQ(vell_state.controller_connected, 0x101);
  EXPECT_EQ(vell_state.controller_disconnected, 0x103);
  EXPECT_EQ(vell_script_seen.controllers, "r+1-3r");

  // Removing a controller no slot holds prints a failure to standard output, captured for the
  // check.
  removed.which = 99;  // no slot holds it
  vell_script_event(removed);
  testing::internal::CaptureStdout();
  frame();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "** failed to disconnect");
}

}  // namespace
