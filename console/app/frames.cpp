// The update hook: machine requests, the frame accumulator, skipped host frames and the logical
// frames (a slice of the cart, a boot step, a paused frame), with the hot keys around them.
// Time is the clock's 32-bit milliseconds: every comparison goes by wrapped difference, and the
// accumulator is summed in 64 bits.
#include "console/browse/browse.h"
#include "console/browse/download.h"
#include "console/app/frames.h"
#include "console/app/keyconfig.h"

#include <cstdlib>
#include <cstring>

#include "console/app/app.h"
#include "console/app/boot.h"
#include "console/app/console_view.h"
#include "console/app/message_bar.h"
#include "console/app/pause_menu.h"
#include "console/machine/runner_state.h"
#include "console/capture/screenshot.h"
#include "console/capture/video.h"
#include "console/machine/buttons.h"
#include "console/machine/serial.h"
#include "console/machine/state.h"
#include "vell/core/mem.h"
#include "vell/core/vell.h"
#include "vell/input/keys.h"
#include "vell/input/mouse.h"
#include "vell/core/clock.h"
#include "console/api/api.h"
#include "console/app/load_download.h"
#include "console/app/resource_meter.h"
#include "console/machine/notice.h"
#include "console/print/console_out.h"
#include "console/runtime/code_tabs.h"
#include "console/runtime/slice.h"
#include "console/runtime/source.h"
#include "vell/input/events.h"
#include "vell/lifetime/lifetime.h"
#include "vell/window/window.h"

frame_state frames;

void handle_run_stop_reboot_requests() {
  if (runner.pending_request == REQUEST_RUN) {
    // The request stays set while the cart starts: a successful compile resets the runtime state
    // only for a run request, so that a run, a reset or run() starts from fresh drawing state.
    run_cart();
    // Cleared only if run_cart left the run request set, so a request that run_cart replaces it
    // with survives for the checks below or for handle_requests.
    if (runner.pending_request == REQUEST_RUN) runner.pending_request = REQUEST_NONE;
    // A run from boot lands in the console view once the run request is handled.
    if (runner.machine_mode == MODE_BOOT) runner.machine_mode = MODE_CONSOLE;
  }
  if (runner.pending_request == REQUEST_STOP) {
    runner.pending_request = REQUEST_NONE;
    suspend_program();
  }
  if (runner.pending_request == REQUEST_REBOOT) {
    runner.pending_request = REQUEST_NONE;
    reboot_machine();
  }
}

namespace {

// True only when the key state is exactly 3; any other non-zero state does not count.
bool key_pressed_now(int32_t k) { return vell_get_key_state(k) == 3; }

void empty_key_queue() {
  while (vell_keypressed()) vell_readkey();
}

// Opens the pause menu at its first entry, with buttons and key 41 blocked.
void open_pause_menu() {
  app.pause_state = 1;
  paused_menu_selection = 0;
  build_paused_menu();
  block_buttons();
  block_vellkey[41] = 1;
}

void pause_button_hold(uint32_t now) {
  if (app.pause_state == 0 && runner.machine_mode == MODE_RUNNING && runner.cart_running) {
    if (player_key(6, 0) || player_button(6, 0) > 128) {
      frames.pause_button_held_frames++;
      // The menu opens only after more than 5 held frames and more than 500 ms since the timestamp
      // was last reset. The timestamp is reset whenever the button is up or the menu cannot open,
      // so a press at t=1000 opens the menu no earlier than t=1501.
      if (frames.pause_button_held_frames > 5 && int32_t(now - frames.pause_button_state_t) > 500) open_pause_menu();
    } else {
      frames.pause_button_held_frames = 0;
      frames.pause_button_state_t = now;
    }
  } else {
    frames.pause_button_state_t = now;
  }
}

void hot_keys() {
  if (!vell_get_key_state(VELL_KEY_CONTROL)) return;
  if (key_pressed_now(16)) toggle_mute();
  if (key_pressed_now(45)) volume_down();
  if (key_pressed_now(46)) volume_up();
}

void handle_requests() {
  if (!runner.pending_request) return;
  // Every request clears a pending reset glitch, whatever it is.
  pstate.reset_glitch = 0;
  handle_run_stop_reboot_requests();
  // Request 4 stops the program, resets the Lua machine and prints a blank line followed by the
  // error string.
  if (runner.pending_request == 4) {
    runner.pending_request = REQUEST_NONE;
    suspend_program();
    reset_lua_machine();
    mirl_print("");
    mirl_print(mirl6_error_string);
  }
  if (runner.pending_request == 5) {
    runner.pending_request = REQUEST_NONE;
    reboot_machine();
  }
  if (runner.pending_request == 6) {
    runner.pending_request = REQUEST_NONE;
    reset_lua_machine();
  }
  // Any request value not handled above is dropped here.
  runner.pending_request = REQUEST_NONE;
}

// Whole ms until the accumulator gains `deficit` at `rate` frames a second, as
// update_frame_accumulator adds it; 0 when nothing is owed or the rate is unknown. At most 50.
int32_t ms_until_due(int64_t deficit, int32_t rate) {
  if (deficit <= 0 || rate <= 0) return 0;
  // Inverts update_frame_accumulator's integer steps: a first estimate, then whole milliseconds
  // are added until they really cover the deficit. A deficit of 0x8000 at 30 fps estimates 16 ms,
  // but 16 ms adds only 1048*30 = 31440, while 17 ms adds 33420, so the result is 17.
  int64_t ms = deficit * 1000 / (int64_t(65536) * rate);
  while (ms < 50 && (ms * 65536 / 1000) * rate < deficit) ms++;
  return int32_t(ms < 50 ? ms : 50);
}

// Frame skipping: a host frame with no logical frame due is neither drawn nor presented, up to a
// limit in a row so that something is drawn at least every 100 ms or so. Returns the accumulator
// value above which a frame is due.
int32_t skip_host_frame_when_idle() {
  int32_t mx, my, mb;
  vell_get_mouse(&mx, &my, &mb);
  int32_t threshold = 0xffff;
  // Outside running mode, a mouse move without key 225 held halves the threshold. Such a host
  // frame is then drawn once the accumulator passes half a frame, though logical frames still need
  // more than 0xffff.
  if (runner.machine_mode != MODE_RUNNING && (mx != frames.moved_mouse_mx || my != frames.moved_mouse_my) &&
      !vell_get_key_state(225))
    threshold = 0x7fff;
  frames.moved_mouse_mx = mx;
  frames.moved_mouse_my = my;
  if (app.frame_accumulator > threshold) {
    frames.frames_skipped_in_sequence = 0;
    return threshold;
  }
  // Skipped host frames are counted in column 4 of the 64-entry resource ring.
  app.resource_data[app.resource_index & 63][4]++;
  const int32_t sleep = vell_is_app_active() ? vconfig.foreground_sleep_ms : vconfig.background_sleep_ms;
  // The run of skips is limited to 100 / min(sleep, 50) frames: a sleep of 16 ms allows 6, 50 ms
  // or more allows 2, and no sleep allows 10000. Frames past the limit are counted but still
  // presented.
  const int32_t limit = sleep > 0 ? 100 / (sleep < 50 ? sleep : 50) : 10000;
  if (frames.frames_skipped_in_sequence < limit) vell_skip_frame();
  frames.frames_skipped_in_sequence++;
  return threshold;
}

void record_video_frames() {
  if (app.video_recording) return;
  // At 60, 30 and 15 fps this records 30 frames a second: every other frame, each frame once, or
  // each frame twice. Other rates record one a frame.
  if (runner.current_fps == 60) {
    if (frames.frame_flipper == 0) record_video_frame(app.capture_bitmap);
  } else if (runner.current_fps == 15) {
    record_video_frame(app.capture_bitmap);
    record_video_frame(app.capture_bitmap);
  } else {
    record_video_frame(app.capture_bitmap);
  }
}

void capture_keys() {
  int32_t action = 0;
  if (app.allow_function_keys) {
    // Later matches overwrite earlier ones, so the highest pressed pair wins.
    static constexpr int32_t keys[5][2] = {{63, 58}, {64, 59}, {65, 60}, {66, 61}, {67, 62}};  // F6/F1 .. F10/F5
    for (int32_t i = 0; i < 5; i++)
      if (key_pressed_now(keys[i][0]) || key_pressed_now(keys[i][1])) action = i + 1;
  }
  if (vell_get_key_state(VELL_KEY_CONTROL)) {
    for (int32_t i = 0; i < 4; i++)
      if (key_pressed_now(35 + i)) action = i + 1;  // 6, 7, 8, 9
    // Control with key 39 cancels any action chosen this frame.
    if (key_pressed_now(39)) action = 0;
  }
  // Holding Alt cancels every capture action. Actions 2 and 5 are picked up above but do nothing
  // here.
  if (vell_get_key_state(VELL_KEY_ALT)) return;
  if (action == 1) {
    if (save_png_screenshot(app.capture_bitmap, 0, 0) == 0) show_message("saved screenshot to desktop", 1000);
    else show_message("** failed to save screenshot", 1500);
  } else if (action == 3) {
    reset_video();
    show_message("set video starting point", 1000);
  } else if (action == 4) {
    const int r = save_gif(0, 0);
    // Result 9 means nothing was recorded, zero or below is success and anything else is failure.
    // With gif_reset_mode 1 the starting point resets after any attempt.
    if (r == 9) show_message("no video recorded (rec: ctrl-8)", 1500);
    else if (r <= 0) show_message_2_ex("saved %d second gif to desktop", 1500, get_current_gif_len(), 0, 0);
    else show_message("** failed to save video", 1500);
    if (app.gif_reset_mode == 1) reset_video();
  }
}

void joystick_notices(bool show) {
  // The flags are always consumed, even when not shown, so an old connect is never announced
  // later. Only the low byte of the flag is reported as the joystick number.
  if (vell_state.controller_connected) {
    if (show) show_message_2("joystick %d connected", 1000, vell_state.controller_connected & 0xff, 0);
    vell_state.controller_connected = 0;
  }
  if (vell_state.controller_disconnected) {
    if (show) show_message_2("joystick %d disconnected", 1000, vell_state.controller_disconnected & 0xff, 0);
    vell_state.controller_disconnected = 0;
  }
}

void after_frames() {
  if (runner.machine_mode == MODE_CONSOLE) {
    process_immediate_mode_keypresses();
    // At most two listing steps per update, and they stop when the page's line budget runs out.
    for (int32_t i = 0; i < 2 && listing.phase != 0 && listing.lines_left > 0; i++) mirl6_list_files(nullptr);
  } else if (runner.machine_mode == MODE_RUNNING) {
    // Key 41 closes the key configuration when it is open, and it closes the pause menu; key 41 is
    // then blocked so the same press is not read again.
    if (app.pause_state == 2 && key_pressed_now(41)) keyconfig_close();
    if (key_pressed_now(41) && app.pause_state) {
      set_paused_menu_state(0);
      block_vellkey[41] = 1;
    }
  }
  capture_keys();
  // The busy count restarts once nothing is held, downloading or loading, so the next spinner
  // starts on its first image.
  if (runner.hold_counter == 0 && load_download_status() == 0 && pstate.recent_load_count == 0)
    frames.busy_frame_count = 0;
  if (runner.machine_mode == MODE_RUNNING && runner.cart_running) determine_audio_pause_state();
  // Joystick notices are consumed in every mode but shown only in the console view and while
  // running.
  joystick_notices(runner.machine_mode == MODE_CONSOLE || runner.machine_mode == MODE_RUNNING);
}

}  // namespace

void get_button_inputs(button_inputs* in) {
  in->button_keys = app.button_keys;
  in->joystick_index = app.joystick_index;
  in->merge_joysticks = app.merge_joysticks;
  in->pause_menu_open = app.pause_state != 0;
  in->exempt_left_right = frames.exempt_left_right;
  in->glitch_test = app.glitch_test;
  // Passed by pointer so the button code writes the pending pause press straight back into the
  // frame state.
  in->pause_press_pending = &frames.pause_press_pending;
  in->machine_mode = runner.machine_mode;
  in->cart_running = runner.cart_running;
  in->fps = runner.current_fps;
}

void reset_frame_state() {
  // The clipboard copy is freed before the wipe; the memset would otherwise lose the pointer.
  std::free(frames.clipboard);
  std::memset(&frames, 0, sizeof frames);
  // -1 marks "no sample yet", so the first devkit mouse reading sets no activity bits.
  frames.dklmx = frames.dklmy = frames.dklmb = -1;
}

void move_keyboard_cursor() {}

int32_t should_be_pointer_locked() {
  // Locks the pointer only while running, not paused, with bits 0 and 2 of 0x5f2d both set.
  return runner.machine_mode == MODE_RUNNING && app.pause_state == 0 && (pstate.memory[0x5f2d] & 5) == 5;
}

void determine_audio_pause_state() {
  const int32_t reg = pstate.memory[0x5f2f];
  const int32_t word = vell_state.audio_silenced.load();
  const bool paused = app.pause_state || app.menu_callback_pending;
  // Paused silences audio unless the register is 2, and register 1 silences it while unpaused.
  // Otherwise the word counts up from 1 to 5 and then drops to 0, so silence lifts five calls
  // after it was last set to 1.
  if (paused && reg != 2) vell_state.audio_silenced = 1;
  else if (!paused && reg == 1) vell_state.audio_silenced = 1;
  else vell_state.audio_silenced = word >= 1 && word <= 4 ? word + 1 : 0;
}

void process_devkit_mouse_activity() {
  int32_t x, y, b;
  vell_get_mouse(&x, &y, &b);
  if (frames.dklmx != -1) {
    // Activity bits are only ever set here: 1 for x, 2 for y and 4 for buttons, each set when the
    // value differs from the last sample.
    if (x != frames.dklmx) frames.mouse_activity |= 1;
    if (y != frames.dklmy) frames.mouse_activity |= 2;
    if (b != frames.dklmb) frames.mouse_activity |= 4;
  }
  frames.dklmx = x;
  frames.dklmy = y;
  frames.dklmb = b;
}

void process_running_keypresses() {
  // The queue's reader waits on an empty queue: ask first, so a frame never blocks.
  while (vell_keypressed()) {
    const int32_t code = vell_readkey();
    // Only the low byte is kept, sign-extended, so codes from 128 to 255 become negative and match
    // none of the cases below.
    const int32_t c = code < 0 ? -1 : int32_t(int8_t(uint8_t(code)));
    int32_t stored = -1;
    if (vell_get_key_state(VELL_KEY_CONTROL)) {
      if (c == 'p') {
        app.show_performance ^= 1;
        block_buttons();
      } else if (c == 'r') {
        const uint32_t now = vell_get_time();
        // A quick reset is taken only when no glitch is under way and more than 500 ms have passed
        // since the last one.
        if (pstate.reset_glitch == 0 && int32_t(now - frames.last_quick_reset) > 500) {
          pstate.reset_glitch = 1;
          app.pause_state = 0;
          frames.last_quick_reset = now;
          empty_key_queue();
          block_buttons();
        }
      } else if (c == 'v') {
        if (char* text = vell_get_clipboard_text()) {
          if (text[0]) {
            // The old copy goes first: a paste per frame must not pile up.
            std::free(frames.clipboard);
            frames.clipboard = strdup(text);
          }
          vell_free(text);
          block_buttons();
        }
      }
      // Control letters are stored shifted up by 95, so Ctrl-A is 192.
      if (c >= 'a' && c <= 'z') stored = c + 95;
    } else if (app.pause_state) {
      // While paused, only Control chords are handled; other keys are read and dropped.
      continue;
    } else if (c >= 'A' && c <= 'Z') {
      // Upper-case letters are stored shifted up by 63, so 'A' becomes 128.
      stored = c + 63;
    } else if (c == 127) {
      stored = 8;
    } else if (c >= 0 && c <= 153) {
      stored = c;
    }
    // Keys past 256 buffered ones are dropped.
    if (stored >= 0 && runner.key_buffer_count < 256) runner.key_buffer[runner.key_buffer_count++] = uint8_t(stored);
  }
}

void update_frame_accumulator() {
  const uint32_t now = vell_get_time() + 72000000u;
  int64_t elapsed = int64_t(int32_t(now - frames.last_t));
  // A gap past 32 seconds either way counts as 32000 ms; the cap below limits the catch-up anyway.
  if (elapsed > 32000 || elapsed < -32000) elapsed = 32000;
  const int32_t rate = app.pause_state ? 30 : runner.current_fps;
  // Each ms adds 65536/1000 of a frame per frame of rate: 33 ms at 30 fps adds 2162*30 = 64860,
  // just short of one frame (0x10000).
  int64_t acc = int64_t(app.frame_accumulator) + (elapsed * 65536 / 1000) * rate;
  if (acc < 0) acc = 0;
  frames.last_t = now;
  if (app.glitch_test) acc = 0x10000;
  // At 60 fps the cap allows two logical frames per update; otherwise 0x1ffff allows one, leaving
  // 0xffff after it runs.
  const int64_t cap = runner.current_fps == 60 ? 0x20000 : 0x1ffff;
  app.frame_accumulator = int32_t(acc > cap ? cap : acc);
}

void run_logical_frame() {
  bool boot_step = false;
  if (runner.machine_mode != MODE_RUNNING) {
    update_buttons();
    if (app.submode == 1) keyconfig_update();
    else if (app.submode == 2) browse_update();
    // Outside running mode no hold is kept, and every frame counts as a boot step.
    runner.hold_counter = 0;
    boot_step = true;
  } else if (load_download_status() > 0) {
    update_buttons();
    update_load_download();
    // During a download the hold counts down but never below 10.
    if (runner.hold_counter > 10) runner.hold_counter--;
    boot_step = true;
  } else if (runner.hold_counter > 0) {
    // A held frame is used up without running anything.
    runner.hold_counter--;
  } else {
    update_audio_moment_cache();
    if (pstate.recent_load_count > 0)
      pstate.recent_load_count = (pstate.recent_load_count < 151 ? pstate.recent_load_count : 151) - 1;
    else pstate.recent_load_count = 0;
    process_running_keypresses();
    process_devkit_mouse_activity();
    // Input, ticks, the pause menu and resource data are updated per frame only when no cart runs
    // or the main loop kind is 0 or 1.
    if (!runner.cart_running || runner.mainloop_kind == 0 || runner.mainloop_kind == 1) {
      update_buttons();
      // At 30 fps the tick count advances two per frame; at other rates it advances one.
      if (runner.cart_running) runner.tick_count += runner.current_fps == 30 ? 2 : 1;
      update_paused_menu();
      record_resource_data();
    }
    if (pstate.reset_glitch <= 2) {
      run_slice();
      if (runner.frame_held) {
        app.frame_overrun = 1;
        // A held frame of a kind-2 main loop that has used more than 0x200000 cycles since the
        // last flip still reads buttons and updates the menu.
        if (runner.cart_running && runner.mainloop_kind == 2 && get_cpu_cycles_since_flip(1) > 0x200000) {
          read_buttons();
          update_paused_menu();
          record_resource_data();
        }
      }
    }
    boot_step = true;
  }
  if (boot_step && runner.machine_mode == MODE_BOOT) {
    move_boot();
  } else if (boot_step && runner.machine_mode == MODE_SPLASH) {
    bool any = vell_get_any_key_down() != 0;
    // The splash ends on any key or any of player 0's seven buttons.
    for (int32_t b = 0; b < 7; b++) any = any || pstate.button_state[0][b];
    if (any) boot_init();
  }
  update_reset_glitch();
  runner.frame_counter++;
  frames.busy_frame_count++;
  // Each logical frame uses up one whole frame of the accumulator.
  app.frame_accumulator -= 0x10000;
  frames.frame_flipper ^= 1;
  record_video_frames();
}

void run_paused_frame() {
  update_buttons();
  update_audio_moment_cache();
  // Pause state 2 is the key configuration. State 3 waits for button 6 and then resumes. Any other
  // pause state goes through the key handlers, where non-Control keys are dropped.
  if (app.pause_state == 2) {
    keyconfig_update();
  } else if (app.pause_state == 3) {
    if (button_pressed(6, 0)) {
      app.pause_state = 0;
      block_buttons();
    }
  } else {
    process_running_keypresses();
    process_paused_keypresses();
  }
  app.frame_accumulator -= 0x10000;
  // Paused frames arrive at 30 a second, so each is recorded once.
  if (!app.video_recording) record_video_frame(app.capture_bitmap);
}

void vell_main_update() {
  if (mirl6_stop_signal) {
    // Asked to stop from outside: a clean shut-down with 128 + the signal's number.
    end_headless_run(128 + int32_t(mirl6_stop_signal));
    return;
  }
  reset_rate_limits();
  const uint32_t now = vell_get_time();
  pause_button_hold(now);
  handle_dropped_file();
  update_punycode_encoding();
  log_activity();
  // The user volume follows the library's; a zero volume would be read back as mute.
  if (const int32_t v = vell_config_load_word(vconfig.sound_volume)) app.volume = v;
  // The music volume is written as 256 on every update.
  vell_config_store_word(vconfig.music_volume, 256);
  vell_lock_mouse_cursor(should_be_pointer_locked());

  if (app.glitch_test && runner.machine_mode == MODE_RUNNING) {
    // The glitch test counts updates while running and starts a reset glitch from the 12th on.
    if (++app.glitch_test >= 12) pstate.reset_glitch = 1;
    if (runner.pending_request == REQUEST_RUN) {
      save_png_screenshot(app.capture_bitmap, 0, 0);
      app.glitch_test = 1;
      // The glitch run ends through the normal shut-down, so its leak and exit checks still run.
      if (++glitch_test_count >= 48) {
        mirl6_exit_status = 0;
        vell_quit = 1;
        return;
      }
    }
  }
  if (app.keyboard_cursor && runner.machine_mode == MODE_CONSOLE) move_keyboard_cursor();
  hot_keys();
  // Every button force mask is set back to all ones at the start of each update.
  for (auto& m : pstate.button_force_mask) m = 0xffffffffu;

  handle_requests();
  if (runner.machine_mode != MODE_RUNNING) {
    app.pause_state = 0;
    // Outside running mode the pause is cleared and the rate is set to 30 fps.
    runner.current_fps = 30;
  }
  // The headless run is over once no program runs: a compile that failed leaves the console view.
  if (runner.headless && runner.machine_mode == MODE_CONSOLE) {
    end_headless_run(runner.error_stop || runner.out_of_memory_stop ? 2 : 0);
    return;
  }

  update_frame_accumulator();
  // Host frames are never skipped while paused.
  const int32_t due_above = app.pause_state == 0 ? skip_host_frame_when_idle() : 0xffff;
  if (app.pause_state) {
    // At most one paused frame runs per update.
    if (app.frame_accumulator > 0xffff) run_paused_frame();
  } else {
    while (app.frame_accumulator > 0xffff) {
      run_logical_frame();
      // Quitting stops the catch-up at once, even with frames still owed.
      if (vell_quit) break;
    }
    // Nothing is due before the next frame: the host may sleep until then.
    vell_set_idle_wait(ms_until_due(int64_t(due_above) + 1 - app.frame_accumulator, runner.current_fps));
  }
  after_frames();
  // Checked again because a frame run above may have returned to the console view.
  if (runner.headless && runner.machine_mode == MODE_CONSOLE)
    end_headless_run(runner.error_stop || runner.out_of_memory_stop ? 2 : 0);
  // Serial output and stdout are flushed once per update.
  if (app.serial_out) std::fflush(app.serial_out);
  std::fflush(stdout);
}
