// The library's keyboard: key states by scancode (with pseudo keys for modifier pairs) and the
// 32-entry queue of typed key codes. The event pump fills both; everything else reads them here.
#pragma once

#include <cstdint>

constexpr int32_t VELL_NUM_KEYS = 512;
constexpr int32_t VELL_KEY_QUEUE_SIZE = 32;

// Scancodes the library itself gives meaning to (SDL's numbering).
enum : int32_t {
  VELL_SC_CAPSLOCK = 57,
  VELL_SC_F4 = 61,
  VELL_SC_F11 = 68,
  VELL_SC_RETURN = 40,
  VELL_SC_RIGHT = 79,
  VELL_SC_LEFT = 80,
  VELL_SC_DOWN = 81,
  VELL_SC_UP = 82,
  VELL_SC_LCTRL = 224,
  VELL_SC_LSHIFT = 225,
  VELL_SC_LALT = 226,
  VELL_SC_RCTRL = 228,
  VELL_SC_RSHIFT = 229,
  VELL_SC_RALT = 230,
  VELL_SC_LGUI = 500,  // the GUI (system) keys live in entries no real scancode uses
  VELL_SC_RGUI = 501,
};

// Pseudo keys for vell_get_key_state: the first of their pair (or quartet) that is not up.
enum : int32_t {
  VELL_KEY_SHIFT = -6,
  VELL_KEY_CONTROL = -5,  // the GUI keys count as control (command on a Mac keyboard)
  VELL_KEY_ALT = -4,
  VELL_KEY_GUI = -3,
  VELL_KEY_PSEUDO2 = -2,  // entries 502/503: never set by the library
};

// 0 up, 1 down, 3 down with a press or repeat tick in this frame.
extern uint8_t vellkey[VELL_NUM_KEYS];
extern uint8_t last_vellkey[VELL_NUM_KEYS];  // vellkey before the latest sample
// Non-zero: the key reads up until the pump sees it released.
extern uint8_t block_vellkey[VELL_NUM_KEYS];

// Typed codes, oldest first: characters (13 return, 8 backspace, 27 escape, 9 tab) or -1 for a
// key press or repeat that typed nothing.
extern int32_t vellkey_buffer[VELL_KEY_QUEUE_SIZE];
extern int32_t vellkey_buffer_pos;

// Key taps: a key-down event marks its key until the reader of a frame's input takes the marks,
// so a press and release that both fall between two of its readings still counts, once.
// 1 when the key went down since the last vell_take_key_taps (and is not blocked).
int32_t vell_key_tapped(int32_t scancode);
void vell_mark_key_tap(int32_t scancode);
void vell_take_key_taps();

// A list of keys for vell_keys_down: each sets its bit of the result when down.
struct vell_key_bit {
  int16_t scancode;  // 0..511; others never read as down
  uint8_t bit;       // 0..31
};
// The bits of the keys in the list that are down (or, with taps, tapped since the last
// vell_take_key_taps), blocked keys aside: one call for a whole table of bindings.
uint32_t vell_keys_down(const vell_key_bit* keys, int32_t n, bool taps);

int vell_keys_init();
int vell_keys_exit();
// 0, 1 or 3 for a scancode 0..511 or a pseudo key; 0 for anything else and for blocked keys.
int32_t vell_get_key_state(int32_t key);
// The lowest scancode that is down, caps lock aside; 0 when none.
int32_t vell_get_any_key_down();
int32_t vell_keypressed();
// The oldest queued code, removed. An empty queue waits for input through vell_handle_messages;
// it gives up with 0 once the program is quitting.
int32_t vell_readkey();
// Appends a code; 0 (and the code is lost) when the queue is full.
int vell_queue_key(int32_t code);
