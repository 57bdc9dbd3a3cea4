// The update hook's timing, the buttons, typed keys, the boot steps and the reset glitch, driven by
// a fake clock and direct key states.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/app/boot.h"
#include "console/app/frames.h"
#include "console/app/message_bar.h"
#include "console/app/pause_menu.h"
#include "console/machine/mem.h"
#include "console/machine/buttons.h"
#include "tests/app/app_fixture.h"
#include "tests/support/files.h"
#include "vell/core/vell.h"
#include "vell/input/keys.h"
#include "vell/core/clock.h"
#include "vell/sound/audio.h"
#include "console/machine/notice.h"
#include "console/runtime/errors.h"
#include "vell/input/events.h"
#include "vell/lifetime/lifetime.h"

namespace {

uint32_t fake_now = 0;
uint32_t fake_clock() { return fake_now; }
void fake_sleep(uint32_t ms) { fake_now += ms; }
const vell_time_source fake_source = {fake_clock, fake_sleep};

class Frames : public App {
 protected:
  void SetUp() override {
    App::SetUp();
    fake_now = 1000;
    vell_set_time_source(&fake_source);
    reset_frame_state();
    std::memset(vellkey, 0, sizeof vellkey);
    std::memset(block_vellkey, 0, sizeof block_vellkey);
    while (vell_keypressed()) vell_readkey();
    app.frame_accumulator = 0;
    pstate.reset_glitch = 0;
  }
  void TearDown() override {
    vell_set_time_source(nullptr);
    std::memset(vellkey, 0, sizeof vellkey);
    reset_frame_state();
    App::TearDown();
  }
  // Logical frames due after one accumulator step.
  static int32_t frames_due() {
    update_frame_accumulator();
    return app.frame_accumulator >> 16;
  }
  static void running(int32_t fps) {
    runner.machine_mode = MODE_RUNNING;
    runner.cart_running = 1;
    runner.current_fps = fps;
    app.pause_state = 0;
  }
};

TEST_F(Frames, AccumulatorTurnsTimeIntoCappedLogicalFrames) {
  struct row {
    int32_t fps, pause, step_ms, updates, frames;  // total frames over `updates` steps of step_ms
  } rows[] = {
      {30, 0, 33, 30, 29},     // 33 ms steps fall a little short of 30 fps
      {30, 0, 34, 30, 30},
      {60, 0, 17, 60, 61},
      {15, 0, 67, 15, 15},
      {60, 1, 17, 60, 30},     // the open pause menu runs at 30
      {30, 0, 5000, 3, 3},     // stalls: one frame per update at 30
      {60, 0, 5000, 3, 6},     // two at 60
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "fps " << r.fps << " pause " << r.pause << " step " << r.step_ms);
    runner.current_fps = r.fps;
    app.pause_state = r.pause;
    frames_due();  // the first update counts as a stall: it runs at once
    app.frame_accumulator = 0;
    int32_t total = 0;
    for (int32_t i = 0; i < r.updates; i++) {
      fake_now += uint32_t(r.step_ms);
      total += frames_due();
      app.frame_accumulator &= 0xffff;  // the frames ran
    }
    EXPECT_NEAR(total, r.frames, 1);
    if (r.step_ms >= 5000) {
      EXPECT_EQ(total, r.frames);
    }
  }
}

TEST_F(Frames, FirstUpdateRunsOneFrameAndTheClockMayWrap) {
  runner.current_fps = 30;
  EXPECT_EQ(frames_due(), 1);  // elapsed counts as the 32000 ms cap
  app.frame_accumulator = 0;
  fake_now = 0xffffffffu - 10;  // the clock wraps between updates: still a short step
  frames_due();
  app.frame_accumulator = 0;
  fake_now += 40;
  EXPECT_EQ(frames_due(), 1);
  EXPECT_LT(app.frame_accumulator, 0x20000);
}

TEST_F(Frames, GlitchTestMakesExactlyOneFrame) {
  app.glitch_test = 1;
  runner.current_fps = 60;
  fake_now += 5000;
  EXPECT_EQ(frames_due(), 1);
  EXPECT_EQ(app.frame_accumulator, 0x10000);
  app.glitch_test = 0;
}

// Between frames the host sleeps until the next one is due, instead of waking every few ms: the
// wait the update hook leaves for the pump ends exactly when the accumulator passes a frame.
TEST_F(Frames, TheHostSleepsUntilTheNextFrameIsDue) {
  runner.machine_mode = MODE_CONSOLE;  // 30 fps outside a running cart
  runner.headless = 0;                 // (a headless run would end in the console view)
  vell_main_update();                  // the first update runs a frame at once
  for (int32_t i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    const int32_t wait = vell_take_idle_wait();
    EXPECT_GE(wait, 1);
    EXPECT_LE(wait, 34);
    EXPECT_EQ(vell_take_idle_wait(), 0);  // taken once
    const int32_t frames_before = runner.frame_counter;
    fake_now += uint32_t(wait - 1);
    vell_main_update();
    EXPECT_EQ(runner.frame_counter, frames_before) << "a frame came early";
    EXPECT_EQ(vell_take_idle_wait(), 1);
    fake_now += 1;
    vell_main_update();
    EXPECT_EQ(runner.frame_counter, frames_before + 1) << "the frame is late";
  }
  vell_take_idle_wait();  // the pump's sleep before the next update
  runner.machine_mode = MODE_RUNNING;
  app.pause_state = 1;  // the open menu keeps the library's own sleep
  fake_now += 5;
  vell_main_update();
  EXPECT_EQ(vell_take_idle_wait(), 0);
  app.pause_state = 0;
  runner.machine_mode = MODE_CONSOLE;
}

// btnp cadence: the press, then after the initial delay, then every repeat interval.
std::vector<int32_t> held_edges(int32_t frames) {
  std::vector<int32_t> at;
  for (int32_t f = 0; f < frames; f++) {
    update_buttons();
    if (pstate.button_edge[0][4]) at.push_back(f);
  }
  return at;
}

TEST_F(Frames, HeldButtonRepeatsAtTheFrameRate) {
  running(30);
  vellkey[29] = 1;  // Z
  EXPECT_EQ(held_edges(28), (std::vector<int32_t>{0, 15, 19, 23, 27}));
  vellkey[29] = 0;
  update_buttons();
  update_buttons();
  running(60);
  vellkey[6] = 1;  // C does the same
  EXPECT_EQ(held_edges(47), (std::vector<int32_t>{0, 30, 38, 46}));
  vellkey[6] = 0;
  update_buttons();
  update_buttons();
  pstate.memory[0x5f5c] = 255;
  running(30);
  vellkey[29] = 1;
  EXPECT_EQ(held_edges(40), (std::vector<int32_t>{0}));
  pstate.memory[0x5f5c] = 0;
}

TEST_F(Frames, KeysBindingsAndBlocking) {
  running(30);
  vellkey[29] = 1;
  vellkey[6] = 1;  // Z and C: one button
  read_buttons();
  EXPECT_EQ(pstate.button_state[0][4], 1u);
  app.button_keys[4] = 44;  // bound to space: the defaults stop counting
  read_buttons();
  EXPECT_EQ(pstate.button_state[0][4], 0u);
  vellkey[44] = 1;
  read_buttons();
  EXPECT_EQ(pstate.button_state[0][4], 1u);
  app.button_keys[4] = 99999;  // a scancode from a bad config line reads as up, never out of bounds
  read_buttons();
  EXPECT_EQ(pstate.button_state[0][4], 0u);
  app.button_keys[4] = 0;
  vellkey[29] = vellkey[6] = vellkey[44] = 0;

  vellkey[16] = 1;  // M presses X, but not with control held
  read_buttons();
  EXPECT_EQ(pstate.button_state[0][5], 1u);
  vellkey[224] = 1;
  read_buttons();
  EXPECT_EQ(pstate.button_state[0][5], 0u);
  vellkey[16] = vellkey[224] = 0;

  vellkey[41] = 1;  // Escape pauses only while a cart runs with the menu closed
  read_buttons();
  EXPECT_EQ(pstate.button_state[0][6], 1u);
  app.pause_state = 1;
  read_buttons();
  EXPECT_EQ(pstate.button_state[0][6], 0u);
  app.pause_state = 0;
  vellkey[41] = 0;

  vellkey[29] = 1;  // a button held through block_buttons acts only after its release
  update_buttons();
  block_buttons();
  for (int i = 0; i < 3; i++) {
    update_buttons();
    EXPECT_EQ(pstate.button_edge[0][4], 0u);
  }
  vellkey[29] = 0;
  update_buttons();
  vellkey[29] = 1;
  update_buttons();
  EXPECT_EQ(pstate.button_edge[0][4], 1u);
  vellkey[29] = 0;

  frames.exempt_left_right = 1;  // the exemption keeps left and right
  vellkey[80] = 1;
  block_buttons();
  read_buttons();
  EXPECT_EQ(pstate.button_state[0][0], 1u);
  vellkey[80] = 0;
  frames.exempt_left_right = 0;

  pstate.button_force_mask[3] = 1u << 5;  // a forced mask is a press
  read_buttons();
  EXPECT_EQ(pstate.button_state[3][5], 1u);
  EXPECT_EQ(button_pressed(5, 3), 1u);
  pstate.button_force_mask[3] = 0xffffffffu;
  EXPECT_EQ(button_pressed(9, 0), 0u);
  EXPECT_EQ(button_pressed(0, -1), 0u);
}

struct pad {
  int32_t x, y;
  uint32_t m;
};
pad pads[4];
void fake_pads(int32_t d, int32_t* x, int32_t* y, uint32_t* m) {
  if (d < 0 || d >= 4) return;
  *x = pads[d].x;
  *y = pads[d].y;
  *m = pads[d].m;
}

TEST_F(Frames, ControllersSticksAndMerging) {
  set_controller_reader(fake_pads);
  std::memset(pads, 0, sizeof pads);
  pads[0] = {20000, 0, 1u << 13};  // stick beyond half travel: the d-pad is ignored
  EXPECT_EQ(controller_button(1, 0), 156);
  EXPECT_EQ(controller_button(0, 0), 0);
  pads[0] = {16000, 0, 1u << 13};  // within: the d-pad decides
  EXPECT_EQ(controller_button(0, 0), 255);
  EXPECT_EQ(controller_button(1, 0), 0);
  pads[0] = {0, 0, 0};
  pads[1] = {0, 0, 0x40};
  pads[2] = {0, 0, 2};
  app.joystick_index = 0;
  app.merge_joysticks = 2;
  EXPECT_EQ(player_button(6, 0), 255);  // device 1 merged into player 0
  EXPECT_EQ(player_button(5, 1), 255);  // player 1 reads device 2
  EXPECT_EQ(player_button(5, 0), 0);
  app.joystick_index = 1;
  app.merge_joysticks = 0;
  EXPECT_EQ(player_button(6, 0), 0);
  EXPECT_EQ(button_pressed_nok(6, 0), 0u);
  // Words of any size from config.txt: a player past every device reads nothing, a merging player
  // still reads its first devices.
  pads[1] = {0, 0, 0x40};
  const struct {
    int32_t index, merge, player, want;
  } extremes[] = {{INT32_MIN, 1, 7, 0}, {0, INT32_MAX, 2, 0}, {-1, INT32_MAX, 7, 0}, {0, INT32_MAX, 0, 255}};
  for (const auto& e : extremes) {
    app.joystick_index = e.index;
    app.merge_joysticks = e.merge;
    EXPECT_EQ(player_button(6, e.player), e.want) << e.index << " " << e.merge << " " << e.player;
    read_buttons();
  }
  app.joystick_index = 0;
  app.merge_joysticks = 0;
  set_controller_reader(nullptr);
}

// Each player's presses reach the sampled table whatever their source, one at a time, and nothing
// else is pressed; a release clears blocking on every player.
TEST_F(Frames, EveryPlayerIsSampledFromItsKeysMaskOrController) {
  running(30);
  enum source { key, mask, controller };
  const struct {
    source from;
    int32_t player, button;
  } cases[] = {{key, 2, 3},        {key, 3, 5},        {key, 0, 4},        {mask, 4, 0},
               {mask, 7, 6},       {mask, 2, 7},       {controller, 0, 5}, {controller, 1, 4},
               {controller, 3, 6}, {controller, 2, 2}};
  for (const auto& c : cases) {
    std::memset(pads, 0, sizeof pads);
    app.joystick_index = 0;
    app.merge_joysticks = 1;
    if (c.from == key) {
      const int32_t entry = c.player == 0 ? c.button : 13 + 6 * (c.player - 2) + c.button;
      app.button_keys[entry] = 44;
      vellkey[44] = 1;
    } else if (c.from == mask) {
      pstate.button_force_mask[c.player] = 1u << c.button;
    } else {
      set_controller_reader(fake_pads);
      static constexpr uint32_t bits[7] = {1u << 13, 1u << 14, 1u << 11, 1u << 12, 1, 2, 0x40};
      pads[c.player].m = bits[c.button];
    }
    read_buttons();
    for (int32_t p = 0; p < 8; p++)
      for (int32_t b = 0; b < 8; b++)
        EXPECT_EQ(pstate.button_state[p][b], p == c.player && b == c.button ? 1u : 0u)
            << "case " << c.player << "/" << c.button << " at " << p << "/" << b;
    std::memset(app.button_keys, 0, sizeof app.button_keys);
    vellkey[44] = 0;
    for (auto& m : pstate.button_force_mask) m = 0xffffffffu;
    set_controller_reader(nullptr);
  }
  block_buttons();
  read_buttons();
  for (int32_t p = 0; p < 8; p++)
    for (int32_t b = 0; b < 8; b++) EXPECT_EQ(pstate.button_blocked[p][b], 0u) << p << "/" << b;
}

TEST_F(Frames, TypedKeysFillTheKeyBuffer) {
  running(30);
  runner.key_buffer_count = 0;
  for (int32_t c : {int32_t('a'), int32_t('Q'), 127, 200, -1}) vell_queue_key(c);
  process_running_keypresses();
  ASSERT_EQ(runner.key_buffer_count, 3);
  EXPECT_EQ(runner.key_buffer[0], 'a');
  EXPECT_EQ(runner.key_buffer[1], 'Q' + 63);
  EXPECT_EQ(runner.key_buffer[2], 8);
  vellkey[224] = 1;  // control: letters + 95; ctrl+p toggles the performance display
  vell_queue_key('p');
  vell_queue_key('p');
  vell_queue_key('k');
  process_running_keypresses();
  vellkey[224] = 0;
  EXPECT_EQ(app.show_performance, 0);
  ASSERT_EQ(runner.key_buffer_count, 6);
  EXPECT_EQ(runner.key_buffer[5], 'k' + 95);
  runner.key_buffer_count = 250;  // a flood stops at 256
  for (int i = 0; i < 40; i++) vell_queue_key('x');
  process_running_keypresses();
  EXPECT_EQ(runner.key_buffer_count, 256);
  EXPECT_FALSE(vell_keypressed());  // the queue is drained, and an empty queue never waits
  process_running_keypresses();
}

TEST_F(Frames, ResetGlitchCorruptsOnceAndEndsInARun) {
  running(30);
  for (int32_t a = 0x4300; a < 0x5f00; a++) pstate.memory[a] = uint8_t(a);
  std::vector<uint8_t> before(pstate.memory, pstate.memory + 0x3000);
  std::memcpy(runner.parameter_string, "again", 6);
  pstate.reset_glitch = 1;
  update_reset_glitch();  // state 2: the corruption
  EXPECT_EQ(pstate.reset_glitch, 2);
  EXPECT_NE(std::vector<uint8_t>(pstate.memory, pstate.memory + 0x3000), before);
  for (int32_t a = 0x4300; a < 0x5f00; a++) ASSERT_EQ(pstate.memory[a], uint8_t(a)) << a;
  std::vector<uint8_t> after(pstate.memory, pstate.memory + 0x3000);
  for (int i = 0; i < 4; i++) {
    update_reset_glitch();
    EXPECT_EQ(runner.pending_request, REQUEST_NONE);
  }
  EXPECT_EQ(std::vector<uint8_t>(pstate.memory, pstate.memory + 0x3000), after);  // only state 2 corrupts
  update_reset_glitch();  // past 6 at 30 fps
  EXPECT_EQ(pstate.reset_glitch, 0);
  EXPECT_EQ(runner.pending_request, REQUEST_RUN);
  EXPECT_STREQ(runner.pending_parameter_string, "again");

  runner.pending_request = REQUEST_NONE;
  running(60);
  pstate.reset_glitch = 1;
  int32_t n = 0;
  while (pstate.reset_glitch && n < 50) {
    update_reset_glitch();
    n++;
  }
  EXPECT_EQ(n, 12);
  runner.pending_request = REQUEST_NONE;
}

TEST_F(Frames, RuntimeErrorOutsideAScriptOnlyLogs) {
  EXPECT_EQ(mirl6_runtime_error("bad call"), 0);
  pstate.reset_glitch = 3;
  EXPECT_EQ(mirl6_runtime_error("during the glitch"), 0);
  pstate.reset_glitch = 0;
}

TEST_F(Frames, BootStepsPrintTheBannerAndLookForTheHeadCart) {
  runner.headless = 1;
  std::strcpy(app.export_name, "x");  // console lines to standard output, whatever the mode
  mirl6_test::temp_dir home;
  std::snprintf(vconfig.home, sizeof vconfig.home, "%s", home.str().c_str());
  vell_config_store_word(vconfig.sound_volume, 256);
  testing::internal::CaptureStdout();
  boot_init();
  EXPECT_EQ(runner.machine_mode, MODE_BOOT);
  EXPECT_EQ(runner.frame_counter, -15);
  int32_t noise = 0;
  for (int32_t f = 0; f < 100; f++) {
    move_boot();
    if (runner.frame_counter + 4 == 1)
      for (int32_t y = 96; y < 128; y++) noise += pstate.draw_target->rows[y][2] >= 3;
    runner.frame_counter++;
  }
  EXPECT_EQ(noise, 32);  // rows of the last quarter: random(4) + 3
  EXPECT_TRUE(std::filesystem::is_directory(home.str("carts")));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("mirl-6 0.2.7"), std::string::npos) << out;
  EXPECT_NE(out.find("booting cartridge.."), std::string::npos);
  EXPECT_NE(out.find("head cart not found"), std::string::npos);  // no data pod, no item 3
  EXPECT_LT(out.find("mirl-6 0.2.7"), out.find("head cart not found"));
  EXPECT_EQ(out.find("no permanent storage"), std::string::npos);
  vconfig.home[0] = '\0';
  app.export_name[0] = '\0';
}

TEST_F(Frames, SoundOffNoticeHoldsTheBootTwentyFrames) {
  vell_config_store_word(vconfig.sound_volume, 0);
  testing::internal::CaptureStdout();
  boot_init();
  runner.frame_counter = 37 - 4;
  int32_t frames_at_37 = 0;
  for (int32_t f = 0; f < 30; f++) {
    if (runner.frame_counter + 4 == 37) frames_at_37++;
    move_boot();
    runner.frame_counter++;
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(frames_at_37, 21);
  vell_config_store_word(vconfig.sound_volume, 256);
}

TEST_F(Frames, VolumeKeysAndMute) {
  struct row {
    int32_t from;
    bool up;
    int32_t to;
  } rows[] = {{20, false, 0}, {0, true, 32}, {250, true, 256}, {300, false, 256}, {256, false, 224}};
  for (const row& r : rows) {
    app.volume = r.from;
    if (r.up) volume_up();
    else volume_down();
    EXPECT_EQ(app.volume, r.to) << r.from;
    EXPECT_EQ(vell_config_load_word(vconfig.sound_volume), r.to);
  }
  app.volume = 20;
  volume_down();
  EXPECT_NE(std::string(message_bar.text).find("--------"), std::string::npos);
  app.volume = 0;
  vell_config_store_word(vconfig.sound_volume, 0);
  toggle_mute();  // with no volume, unmute goes to full
  EXPECT_EQ(vell_config_load_word(vconfig.sound_volume), 256);
  EXPECT_STREQ(message_bar.text, "sound on (ctrl-m)");
  toggle_mute();
  EXPECT_EQ(vell_config_load_word(vconfig.sound_volume), 0);
  EXPECT_TRUE(message_bar_showing(vell_get_time() + 1399));
  EXPECT_FALSE(message_bar_showing(vell_get_time() + 1400));
  vell_config_store_word(vconfig.sound_volume, 256);
}

}  // namespace

namespace {

class PauseMenu : public Frames {};

// Presses button b of player 0 for one paused frame's keys.
void press(int32_t b) {
  std::memset(pstate.button_prev, 0, sizeof pstate.button_prev);
  std::memset(pstate.button_blocked, 0, sizeof pstate.button_blocked);
  std::memset(pstate.button_state, 0, sizeof pstate.button_state);
  pstate.button_state[0][b] = 1;
  process_paused_keypresses();
  std::memset(pstate.button_state, 0, sizeof pstate.button_state);
}

TEST_F(PauseMenu, EntriesSelectionVolumeAndCartItems) {
  running(30);
  app.pause_state = 1;
  paused_menu_selection = 0;
  build_paused_menu();
  ASSERT_EQ(paused_menu_count, 4);  // continue, options, reset cart, quit
  EXPECT_STREQ(paused_menu_item[0].text, "continue");
  EXPECT_STREQ(paused_menu_item[3].text, "quit");
  press(2);  // up on the first entry selects the last
  EXPECT_EQ(paused_menu_selection, 3);
  press(3);
  press(3);
  EXPECT_EQ(paused_menu_selection, 1);
  press(4);  // options
  EXPECT_EQ(app.pause_state, 4);
  ASSERT_EQ(paused_menu_item[1].code, 19);
  paused_menu_selection = 1;
  app.volume = 32;
  vell_config_store_word(vconfig.sound_volume, 32);
  press(0);
  press(0);
  EXPECT_EQ(app.volume, 8);  // never below 8
  press(1);
  EXPECT_EQ(app.volume, 40);
  EXPECT_EQ(vell_config_load_word(vconfig.sound_volume), 40);
  vell_config_store_word(vconfig.sound_volume, 256);

  // A cart item: its filter decides which buttons reach the callback.
  std::strcpy(runner.menu_label[2], "jump");
  runner.menu_filter[2] = 1;
  app.pause_state = 1;
  build_paused_menu();
  ASSERT_EQ(paused_menu_item[1].code, 258);
  paused_menu_selection = 1;
  press(0);  // left is filtered out
  EXPECT_EQ(app.pause_state, 1);
  runner.key_buffer_count = 3;
  press(5);
  EXPECT_EQ(app.pause_state, 0);
  EXPECT_EQ(runner.menu_selected[2], 0x70);
  EXPECT_EQ(app.menu_callback_pending, 1);
  EXPECT_EQ(runner.key_buffer_count, 0);  // closing empties the typed keys
  runner.menu_label[2][0] = '\0';
  app.menu_callback_pending = 0;

  app.pause_state = 1;  // reset cart starts the glitch
  build_paused_menu();
  paused_menu_selection = 2;
  press(4);
  EXPECT_EQ(pstate.reset_glitch, 1);
  EXPECT_EQ(app.pause_state, 0);
  pstate.reset_glitch = 0;
}

// The options page's sound entry says what is true: on or off with an audio device, and that there
// is none without one (choosing it then changes nothing).
TEST_F(PauseMenu, SoundEntryFollowsTheAudioDevice) {
  running(30);
  const int32_t saved_inited = vell_sound_inited;
  struct sound_case {
    int32_t inited, volume;
    const char* text;
    int32_t volume_after_choosing;
  };
  for (const sound_case& c : {sound_case{1, 256, "sound:on", 0}, sound_case{1, 0, "sound:off", 256},
                              sound_case{0, 256, "sound:no device", 256}, sound_case{0, 0, "sound:no device", 0}}) {
    vell_sound_inited = c.inited;
    vell_config_store_word(vconfig.sound_volume, c.volume);
    app.volume = 0;
    app.pause_state = 4;
    build_paused_menu();
    EXPECT_STREQ(paused_menu_item[0].text, c.text);
    paused_menu_selection = 0;
    press(4);
    EXPECT_EQ(vell_config_load_word(vconfig.sound_volume), c.volume_after_choosing) << c.text;
    EXPECT_EQ(app.pause_state, 4);
  }
  vell_sound_inited = saved_inited;
  vell_config_store_word(vconfig.sound_volume, 256);
  app.pause_state = 0;
}

// A key pressed and released before the next paused frame (a synthetic tap: both events in one
// pump, then several pumps before the frame) moves the cursor, once.
TEST_F(PauseMenu, ATapBetweenPausedFramesMovesTheCursorOnce) {
  running(30);
  app.pause_state = 1;
  build_paused_menu();
  paused_menu_selection = 0;
  block_buttons();
  vell_take_key_taps();
  run_paused_frame();  // nothing held: the menu's own block lets go
  run_paused_frame();
  ASSERT_EQ(paused_menu_selection, 0);
  vell_mark_key_tap(VELL_SC_DOWN);  // as the pump marks it; the key already reads up again
  for (int i = 0; i < 4; i++) run_paused_frame();
  EXPECT_EQ(paused_menu_selection, 1);
  app.pause_state = 0;
}

TEST_F(PauseMenu, SwallowedPausePress) {
  running(30);
  mirl6_poke(&pstate, pstate.live_cart, 0x5f30, 1);
  pstate.button_state[0][6] = 1;
  update_paused_menu();
  EXPECT_EQ(app.pause_state, 0);
  EXPECT_EQ(mirl6_peek(&pstate, pstate.live_cart, 0x5f30), 0);
  pstate.button_state[0][6] = 1;
  update_paused_menu();
  EXPECT_EQ(app.pause_state, 1);
  app.pause_state = 0;
  block_vellkey[41] = 0;
}

}  // namespace
