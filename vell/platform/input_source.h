// The input seam: where the event pump, the mouse and the window read the machine. The SDL2
// layer supplies the real source; tests script one (vell/input/input_script.h). Without one the
// machine has no keys, no events, no window and no pads.
#pragma once

#include <cstdint>

// Key codes of key events: printable keys are their character in the keyboard's layout, other
// keys their scancode with VELL_KEYCODE_MASK set (SDL's numbering, so the SDL source hands its
// codes through unchanged).
constexpr int32_t VELL_KEYCODE_MASK = 1 << 30;
enum : int32_t {
  VELL_KEYCODE_RETURN = 13,
  VELL_KEYCODE_BACKSPACE = 8,
  VELL_KEYCODE_ESCAPE = 27,
  VELL_KEYCODE_TAB = 9,
  VELL_KEYCODE_KP_ENTER = 88 | VELL_KEYCODE_MASK,
  VELL_KEYCODE_RIGHT = 79 | VELL_KEYCODE_MASK,
  VELL_KEYCODE_LEFT = 80 | VELL_KEYCODE_MASK,
  VELL_KEYCODE_DOWN = 81 | VELL_KEYCODE_MASK,
  VELL_KEYCODE_UP = 82 | VELL_KEYCODE_MASK,
  VELL_KEYCODE_F11 = 68 | VELL_KEYCODE_MASK,
};

// Modifier bits (SDL's values).
enum : uint32_t {
  VELL_KMOD_LSHIFT = 0x1,
  VELL_KMOD_RSHIFT = 0x2,
  VELL_KMOD_LCTRL = 0x40,
  VELL_KMOD_RCTRL = 0x80,
  VELL_KMOD_LALT = 0x100,
  VELL_KMOD_RALT = 0x200,
  VELL_KMOD_LGUI = 0x400,
  VELL_KMOD_RGUI = 0x800,
};

// Mouse button bits of vell_input_source::mouse_state (SDL's masks).
enum : uint32_t { VELL_BUTTON_LMASK = 1, VELL_BUTTON_MMASK = 2, VELL_BUTTON_RMASK = 4 };

enum class vell_event_type : int32_t {
  none,
  quit,
  window,
  key_down,
  key_up,
  text_input,
  mouse_motion,
  mouse_button_down,
  mouse_button_up,
  mouse_wheel,
  controller_added,
  controller_removed,
  drop_file,
};

enum class vell_window_change : int32_t { other, hidden, minimized, focus_lost, shown, maximized, restored, focus_gained, close };

struct vell_event {
  vell_event_type type = vell_event_type::none;
  // window
  vell_window_change change = vell_window_change::other;
  int32_t window_event_number = 0;  // the platform's own number, for the log
  int32_t second_window = 0;        // 1 when the event is for the second display window
  // keys
  int32_t scancode = 0;
  int32_t keycode = 0;
  int32_t repeat = 0;  // key down: 1 for the platform's auto-repeat of a held key
  char text[32] = {};  // text input, UTF-8, terminated
  // mouse: motion position in window pixels; wheel steps; button 1 left, 2 middle, 3 right
  int32_t x = 0, y = 0;
  int32_t button = 0;
  // controllers: device index (added) or instance id (removed)
  int32_t which = 0;
  // dropped file: valid until the next poll
  const char* path = nullptr;
};

// Where the pump and the mouse read the machine. Every entry may be null (nothing there).
struct vell_input_source {
  int (*poll_event)(vell_event* event);               // 1 when an event was taken
  const uint8_t* (*keyboard_state)(int32_t* count);  // down flags by scancode
  uint32_t (*modifier_state)();                      // VELL_KMOD_ bits
  uint32_t (*mouse_state)(int32_t* x, int32_t* y);   // window pixels; VELL_BUTTON_ bits
  void (*window_size)(int32_t* w, int32_t* h);       // 0, 0 without a window
  void (*warp_mouse)(int32_t x, int32_t y);
  int (*has_focus)();                                // keyboard focus on the window (or the second one)
  void (*hide_cursor)();
  void (*raise_window)();
  void (*connect_controller)(int32_t device_index);    // opens the pad into the slot of that number
  int32_t (*disconnect_controller)(int32_t instance_id);  // the slot it was in, or -1
  void (*repack_controllers)();
  // Game pads.
  int32_t (*count_joysticks)();   // devices the platform sees (not limited to the slots)
  int32_t (*joysticks_open)();    // slots holding an open device
  void (*read_joystick)(int32_t pad, int32_t* x, int32_t* y, uint32_t* buttons);
};

// Null installs the empty source (no keys, no events, no window).
void vell_set_input_source(const vell_input_source* source);
const vell_input_source* vell_input();

// The window's size through the source (0, 0 without one).
void vell_get_window_size(int32_t* w, int32_t* h);

// Game pads through the source; without them the machine has none.
int32_t vell_count_joysticks();
// Slots holding an open controller or joystick: a device in no slot always reads at rest.
int32_t vell_joysticks_open();
// Axes 0 and 1 (-32768..32767, 0 until an axis was once seen at rest) and buttons 0-14 as a mask,
// all 0 for a pad that is absent or not open.
void vell_get_joystick(int32_t pad, int32_t* x, int32_t* y, uint32_t* buttons);

