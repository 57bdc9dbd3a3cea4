// The reboot: the live and loaded carts are replaced by fresh ones, the machine's words are cleared
// and a boot begins, while a stand-in audio device mixes the live cart on its own thread under the
// same lock the real device takes.
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "console/machine/cart.h"
#include "console/app/boot.h"
#include "tests/app/app_fixture.h"
#include "tests/support/headless_console.h"
#include "vell/core/vell.h"
#include "vell/platform/platform.h"
#include "vell/sound/audio.h"
#include "vell/sound/playback.h"

namespace {

std::mutex device_mutex;
void lock_device() { device_mutex.lock(); }
void unlock_device() { device_mutex.unlock(); }

// Calls the mixer back on its own thread, each call inside the device lock, as SDL does.
struct mixing_thread {
  vell_platform_ops ops = vell_headless_platform;
  const vell_platform_ops* saved = vell_platform;
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::thread thread;
  mixing_thread() {
    ops.lock_audio_device = lock_device;
    ops.unlock_audio_device = unlock_device;
    vell_set_platform(&ops);
    thread = std::thread([this] {
      std::vector<uint8_t> buffer(512);
      while (!stop.load()) {
        {
          std::lock_guard<std::mutex> hold(device_mutex);
          vell_mixer_callback(nullptr, buffer.data(), int(buffer.size()));
        }
        calls++;
        std::this_thread::yield();
      }
    });
  }
  ~mixing_thread() {
    stop = true;
    thread.join();
    vell_set_platform(saved);
  }
};

class Reboot : public App {
 protected:
  // Dirties everything a reboot must renew: carts, memory, registers, drawing onto the sheet.
  static void dirty_the_machine(bool running);
};

void Reboot::dirty_the_machine(bool running) {
  load_code("print(\"old\")\n-->8\nx=1");
  cart_record* live = pstate.live_cart;
  for (int32_t a : {0x0000, 0x1000, 0x2000, 0x3000, 0x3200, 0x4300}) mt::poke(a, 0x5a);
  live->sprite_sheet->rows[3][4] = 9;
  mt::poke(0x5f54, 0x60);  // sprites read from the screen
  mt::poke(0x5f55, 0x00);  // drawing writes the sheet
  std::strcpy(runner.parameter_string, "old parameter");
  std::strcpy(runner.pending_parameter_string, "next parameter");
  std::strcpy(pstate.current_dir, "games/");
  std::strcpy(pstate.root_path, "/tmp/root-kept/");
  runner.cart_running = running;
  runner.machine_mode = running ? MODE_RUNNING : MODE_CONSOLE;
  runner.hold_counter = 7;
  pstate.recent_load_count = 150;
  // A sound of the live cart plays into the reboot.
  sfx_record& s = live->sound.sfx[1];
  s.speed = 30;
  for (int i = 0; i < 32; i++) s.notes[i] = sfx_note{30, 2, 7, 0, 0};
  vell_state.audio_silenced = 0;
  vell_play_sfx(&s, &live->sound);
}

TEST_F(Reboot, TwiceGivesFreshCartsAndLeaksNothingWhileTheMixerRuns) {
  mirl6_test::headless_console lines;
  mixing_thread device;
  const int32_t objects = vell_items_created;
  for (bool running : {true, false}) {
    SCOPED_TRACE(running ? "from a running cart" : "from the console view");
    dirty_the_machine(running);
    const int seen = device.calls.load();
    while (device.calls.load() < seen + 4) std::this_thread::yield();  // it mixes the old cart
    reboot_machine();
    vell_quit = 0;  // the stop of a headless run's cart ends the run; here the test goes on

    cart_record* live = pstate.live_cart;
    ASSERT_NE(live, nullptr);
    ASSERT_NE(loaded_cart(), nullptr);
    EXPECT_NE(live, loaded_cart());
    for (int32_t a : {0x0000, 0x1000, 0x2000, 0x3000, 0x3200, 0x4300}) EXPECT_EQ(mt::peek(a), 0) << a;
    EXPECT_EQ(live->sprite_sheet->rows[3][4], 0);
    EXPECT_EQ(loaded_cart()->code[0], '\0');
    for (int i = 0; i < CODE_TAB_COUNT; i++) {
      ASSERT_NE(runner.code_tabs[i], nullptr);
      EXPECT_STREQ(runner.code_tabs[i]->text, "") << i;
    }
    EXPECT_EQ(runner.current_code_tab_index, 0);
    // Drawing and sprites are back on display 0 and the new sheet.
    EXPECT_EQ(pstate.draw_target, pstate.display_bitmap[0]);
    EXPECT_EQ(live->sprite_source, live->sprite_sheet);
    EXPECT_EQ(pstate.display_index, 0);
    EXPECT_EQ(mt::peek(0x5f55), 0x60);
    EXPECT_EQ(pstate.draw_state.clip_x1, 128);
    EXPECT_EQ(pstate.draw_state.clip_y1, 128);

    EXPECT_EQ(runner.machine_mode, MODE_BOOT);
    EXPECT_EQ(runner.frame_counter, -15);
    EXPECT_EQ(runner.pending_request, REQUEST_NONE);
    EXPECT_EQ(runner.cart_running, 0);
    EXPECT_EQ(runner.hold_counter, 0);
    EXPECT_EQ(pstate.recent_load_count, 0);
    EXPECT_STREQ(runner.parameter_string, "");
    EXPECT_STREQ(runner.pending_parameter_string, "");
    EXPECT_STREQ(pstate.current_dir, "");
    EXPECT_STREQ(pstate.root_path, "/tmp/root-kept/");
    EXPECT_STREQ(pstate.working_file, "/tmp/root-kept/untitled.qv");
    EXPECT_EQ(vell_items_created, objects) << "a record or tab of the old machine was not released";
    EXPECT_EQ(vell_audio_is_locked, 0);
  }
  // The mixer went on through both reboots.
  const int seen = device.calls.load();
  while (device.calls.load() < seen + 4) std::this_thread::yield();
  vell_stop_all_sounds();
}

TEST_F(Reboot, TheNewMachineBootsAndRunsCode) {
  mirl6_test::headless_console lines;
  testing::internal::CaptureStdout();
  dirty_the_machine(true);
  reboot_machine();
  vell_quit = 0;
  load_code("printh(\"fresh \"..peek(0x4300))");
  run_cart();
  for (int i = 0; i < 3 && runner.machine_mode == MODE_RUNNING; i++) run_slice();
  vell_stop_all_sounds();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("fresh 0"), std::string::npos) << out;
}

}  // namespace
