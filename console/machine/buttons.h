// Buttons and players: 8 players of 8 buttons (0 left, 1 right, 2 up, 3 down, 4 O, 5 X, 6 pause,
// 7 no input), sampled once per logical frame from keys, controllers, the mouse and a forced mask,
// with btnp's auto-repeat and blocking until release. The tables live in `pstate`.
#pragma once

#include <cstdint>

// What the buttons read of the application each time they sample (it owns these words).
struct button_inputs {
  const int32_t* button_keys;  // 25 scancodes, 0 = the built-in default (may be null: all default)
  int32_t joystick_index;      // the player the first device plays
  int32_t merge_joysticks;     // devices that player merges (1 when not positive)
  int32_t pause_menu_open;
  int32_t exempt_left_right;   // blocking spares buttons 0 and 1
  int32_t glitch_test;
  int32_t* pause_press_pending;  // cleared when taken over; may be null
  int32_t machine_mode;
  int32_t cart_running;
  int32_t fps;
};

// The controller seam: one device's stick axes (-32768..32767) and button mask (SDL's game
// controller numbering). The default reads the SDL backend; tests install their own.
using controller_reader = void (*)(int32_t device, int32_t* x, int32_t* y, uint32_t* buttons);
void set_controller_reader(controller_reader reader);  // null puts the default back

void read_buttons();
void update_buttons();
void block_buttons();
uint32_t button_pressed(int32_t b, int32_t p);
uint32_t button_pressed_nok(int32_t b, int32_t p);
int32_t player_button(int32_t b, int32_t p);
int32_t controller_button(int32_t b, int32_t device);
int32_t player_key(int32_t b, int32_t p);
int32_t is_key_bound(int32_t scancode);
int32_t get_repeat_delay();
int32_t get_repeat_delay_2();
int32_t get_btnp_update_fps();
