// A scripted input source: a keyboard, mouse, window and controllers driven by calls instead of a
// machine, for tests (and anything that replays input). Events wait in a queue until the pump
// polls them; the keyboard state changes as they are polled, as a real platform's does.
#pragma once

#include <cstdint>
#include <string>

#include "vell/platform/input_source.h"

// Installs the scripted source (and empties it).
void vell_script_install();
// Empties the queue, releases every key and button, window 640x480 with focus.
void vell_script_reset();

// The US-layout key code of a scancode (letters lower case, digits, punctuation, 13/8/27/9,
// everything else the scancode with VELL_KEYCODE_MASK).
int32_t vell_script_keycode(int32_t scancode);

void vell_script_key_down(int32_t scancode);
void vell_script_key_up(int32_t scancode);
// Down and up before the next pump.
void vell_script_tap(int32_t scancode);
// A text-input event (what the platform types).
void vell_script_text(const char* text);
void vell_script_event(const vell_event& event);

void vell_script_mouse_move(int32_t x, int32_t y);  // window pixels; a motion event too
// button: 1 left, 2 middle, 3 right.
void vell_script_mouse_button(int32_t button, bool down);
void vell_script_wheel(int32_t x, int32_t y);
void vell_script_window(int32_t w, int32_t h, bool focus);

// What the script saw the program do.
struct vell_script_record {
  int32_t warps = 0, last_warp_x = 0, last_warp_y = 0;
  int32_t raises = 0;
  std::string controllers;  // "+index" for each connect, "-instance" for each disconnect, "r" per repack
};
extern vell_script_record vell_script_seen;
