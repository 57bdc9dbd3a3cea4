// The update hook's own state: machine requests, the frame accumulator, skipped host frames, the
// pause-button hold, typed keys, hot keys and capture keys.
#pragma once

#include <cstdint>

struct button_inputs;

struct frame_state {
  uint32_t last_t;                     // clock of the previous update, offset by 72000000 ms
  int32_t frames_skipped_in_sequence;
  int32_t moved_mouse_mx, moved_mouse_my;
  int32_t frame_flipper;
  int32_t pause_button_held_frames;
  uint32_t pause_button_state_t;
  int32_t dklmx, dklmy, dklmb;
  int32_t busy_frame_count;
  uint32_t mouse_activity;             // bit 0 x changed, 1 y changed, 2 buttons changed
  uint32_t last_quick_reset;
  int32_t pause_press_pending;
  int32_t exempt_left_right;
  char* clipboard;                     // the clipboard text in the console's characters
};
extern frame_state frames;

// Back to the start-up values (the first update then counts as a 32000 ms stall).
void reset_frame_state();
void process_running_keypresses();
void process_devkit_mouse_activity();
int32_t should_be_pointer_locked();
void determine_audio_pause_state();
void move_keyboard_cursor();
// The accumulator step of the update: adds the time since the previous update.
void update_frame_accumulator();
// The update hook's logical frame (pause menu closed) and paused frame.
void run_logical_frame();
void run_paused_frame();
// Requests 1-3 (run, stop, reboot) in that order, each cleared before it is handled, so a handler
// may set a later one; the update hook and a typed command share it.
void handle_run_stop_reboot_requests();
// The buttons' view of the application record and of this hook's words (the machine's hook).
void get_button_inputs(button_inputs* in);
