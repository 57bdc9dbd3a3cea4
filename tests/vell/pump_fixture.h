// A fixture for the event pump: the scripted input source, a fake clock that moves only when a
// test says so, and key, queue and pump state cleared before each test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"
#include "vell/input/events.h"
#include "vell/input/input_script.h"
#include "vell/input/keys.h"
#include "vell/core/vell.h"
#include "vell/gfx/bitmap.h"
#include "vell/input/gui.h"
#include "vell/platform/platform.h"
#include "vell/window/window.h"
#include "vell/lifetime/config.h"

namespace vt {

struct PumpTest : ::testing::Test {
  fake_clock clock{1000};

  void SetUp() override {
    vell_config_default();
    vconfig.foreground_sleep_ms = 0;
    vconfig.background_sleep_ms = 0;
    vell_keys_init();
    vellkey_buffer_pos = 0;
    next_press_t = last_ctrl_keypress_t = last_inactive_time = 0;
    vell_screen_mode = 1;
    vell_system_active = 1;
    vell_quit = 0;
    vell_state.wheel_x = vell_state.wheel_y = 0;
    vell_state.quick_click_button = vell_state.quick_click_time = 0;
    vell_state.mouse_locked = 0;
    vell_state.mouse_move_x = vell_state.mouse_move_y = vell_state.mouse_total_x = vell_state.mouse_total_y = 0;
    vell_state.controller_connected = vell_state.controller_disconnected = 0;
    vell_state.dropped_file[0] = 0;
    vell_script_install();
    // vell_handle_messages (the key wait) reaches the pump through the platform table.
    static const vell_platform_ops pump_platform = [] {
      vell_platform_ops ops{};
      ops.handle_system_messages = vell_handle_system_messages;
      return ops;
    }();
    vell_set_platform(&pump_platform);
  }
  void TearDown() override {
    vell_set_input_source(nullptr);
    vell_set_platform(nullptr);
    vell_config_default();
    vell_quit = 0;
  }

  // One host frame's pump, `ms` after the previous one.
  static void frame(uint32_t ms = 10) {
    fake_clock::now += ms;
    vell_handle_system_messages();
  }
  // Takes everything out of the key queue.
  static std::vector<int32_t> drain() {
    std::vector<int32_t> out;
    while (vell_keypressed()) out.push_back(vell_readkey());
    return out;
  }
};

// The pump with the GUI over a 128x128 page whose pixels are window pixels, and no click history.
struct GuiPumpTest : PumpTest {
  void SetUp() override {
    PumpTest::SetUp();
    vell_back_page = vell_create_bitmap(128, 128, 8);
    vell_screen_mode = 0;
    vell_script_window(128, 128, true);
    vell_gui_init();
    vell_gui_clear();
    lmb = 0;
    click1_t = click1b_t = click2_t = 0;
  }
  void TearDown() override {
    vell_gui_exit();
    vell_destroy_bitmap(vell_back_page);
    vell_back_page = nullptr;
    PumpTest::TearDown();
  }
};

}  // namespace vt
