// The scripted input source: queued events, a keyboard whose keys go down and up as their events
// are polled, a mouse, a window size and focus.
#include "vell/input/input_script.h"

#include <deque>

#include "vell/input/keys.h"

// Reset by vell_script_reset, so each install starts with zero counts and an empty controller
// string.
vell_script_record vell_script_seen;

namespace {

// These defaults are the reset state: no keys or buttons, mouse at 0,0, window 640x480 with focus.
struct script_state {
  std::deque<vell_event> queue;
  uint8_t keys[VELL_NUM_KEYS] = {};
  int32_t mx = 0, my = 0;
  uint32_t buttons = 0;
  int32_t w = 640, h = 480;
  bool focus = true;
};

// A function-local static, built on first use.
script_state& S() {
  static script_state s;
  return s;
}

int poll(vell_event* ev) {
  script_state& s = S();
  // With an empty queue nothing changes and 0 is returned.
  if (s.queue.empty()) return 0;
  *ev = s.queue.front();
  s.queue.pop_front();
  // Out-of-range scancodes still pass through to the pump but leave the key table alone.
  if (ev->scancode >= 0 && ev->scancode < VELL_NUM_KEYS) {
    if (ev->type == vell_event_type::key_down) s.keys[ev->scancode] = 1;
    if (ev->type == vell_event_type::key_up) s.keys[ev->scancode] = 0;
  }
  // 1 is left, 2 is middle, and any other value is right. The mask applies only to button events.
  const uint32_t mask = ev->button == 1 ? VELL_BUTTON_LMASK : ev->button == 2 ? VELL_BUTTON_MMASK : VELL_BUTTON_RMASK;
  if (ev->type == vell_event_type::mouse_button_down) s.buttons |= mask;
  if (ev->type == vell_event_type::mouse_button_up) s.buttons &= ~mask;
  // Only motion moves the position. Wheel events carry x and y as steps and leave it alone.
  if (ev->type == vell_event_type::mouse_motion) {
    s.mx = ev->x;
    s.my = ev->y;
  }
  return 1;
}

const uint8_t* keyboard(int32_t* count) {
  *count = VELL_NUM_KEYS;
  return S().keys;
}

uint32_t modifiers() {
  const uint8_t* k = S().keys;
  uint32_t m = 0;
  if (k[VELL_SC_LSHIFT]) m |= VELL_KMOD_LSHIFT;
  if (k[VELL_SC_RSHIFT]) m |= VELL_KMOD_RSHIFT;
  if (k[VELL_SC_LCTRL]) m |= VELL_KMOD_LCTRL;
  if (k[VELL_SC_RCTRL]) m |= VELL_KMOD_RCTRL;
  if (k[VELL_SC_LALT]) m |= VELL_KMOD_LALT;
  if (k[VELL_SC_RALT]) m |= VELL_KMOD_RALT;
  if (k[227]) m |= VELL_KMOD_LGUI;  // the GUI keys' real scancodes
  if (k[231]) m |= VELL_KMOD_RGUI;
  return m;
}

uint32_t mouse(int32_t* x, int32_t* y) {
  *x = S().mx;
  *y = S().my;
  return S().buttons;
}

void window_size(int32_t* w, int32_t* h) {
  *w = S().w;
  *h = S().h;
}

// Moves the scripted mouse without queuing a motion event, and records the count and the last
// target.
void warp(int32_t x, int32_t y) {
  S().mx = x;
  S().my = y;
  vell_script_seen.warps++;
  vell_script_seen.last_warp_x = x;
  vell_script_seen.last_warp_y = y;
}

// The entries are positional and must follow the member order of vell_input_source. The nulls
// leave those entries empty.
const vell_input_source script_source = {
    poll,
    keyboard,
    modifiers,
    mouse,
    window_size,
    warp,
    [] { return S().focus ? 1 : 0; },
    nullptr,
    [] { vell_script_seen.raises++; },
    [](int32_t index) { (vell_script_seen.controllers += '+') += std::to_string(index); },
    [](int32_t instance) -> int32_t {
      (vell_script_seen.controllers += '-') += std::to_string(instance);
      // Any other instance maps to a slot by modulo: 13 gives 5.
      return instance == 99 ? -1 : instance % 8;  // 99 stands for a pad no slot holds
    },
    [] { vell_script_seen.controllers += "r"; },
    nullptr,  // no pads: a script has none
    nullptr,
    nullptr,
};

// The key code is fixed when the event is queued, from the US-layout table.
void push_key(vell_event_type type, int32_t scancode) {
  vell_event ev;
  ev.type = type;
  ev.scancode = scancode;
  ev.keycode = vell_script_keycode(scancode);
  S().queue.push_back(ev);
}

// A mouse event that carries a position or wheel steps.
void push_xy(vell_event_type type, int32_t x, int32_t y) {
  vell_event ev;
  ev.type = type;
  ev.x = x;
  ev.y = y;
  S().queue.push_back(ev);
}

}  // namespace

void vell_script_install() {
  // Resetting before installing means a new install never sees events or keys left by an earlier
  // script.
  vell_script_reset();
  vell_set_input_source(&script_source);
}

void vell_script_reset() {
  // Reassigns the whole state: the queue is emptied, every key and button released, and the mouse
  // set to 0,0.
  S() = script_state{};
  vell_script_seen = vell_script_record{};
}

int32_t vell_script_keycode(int32_t sc) {
  // Letters map from 4 ('a') to 29 ('z'), digits from 30 ('1') to 38 ('9'), and 39 is '0'.
  if (sc >= 4 && sc <= 29) return 'a' + (sc - 4);
  if (sc >= 30 && sc <= 38) return '1' + (sc - 30);
  switch (sc) {
    case 39: return '0';
    case 40: return VELL_KEYCODE_RETURN;
    case 41: return VELL_KEYCODE_ESCAPE;
    case 42: return VELL_KEYCODE_BACKSPACE;
    case 43: return VELL_KEYCODE_TAB;
    case 44: return ' ';
    case 45: return '-';
    case 46: return '=';
    case 47: return '[';
    case 48: return ']';
    case 49: return '\\';
    case 51: return ';';
    case 52: return '\'';
    case 53: return '`';
    case 54: return ',';
    case 55: return '.';
    case 56: return '/';
    // Unlisted scancodes, 50 among them, become the scancode with VELL_KEYCODE_MASK.
    default: return sc | VELL_KEYCODE_MASK;
  }
}

void vell_script_key_down(int32_t scancode) { push_key(vell_event_type::key_down, scancode); }
void vell_script_key_up(int32_t scancode) { push_key(vell_event_type::key_up, scancode); }

void vell_script_tap(int32_t scancode) {
  // Both events are queued, and the key table sees down, then up, only as the pump polls them.
  vell_script_key_down(scancode);
  vell_script_key_up(scancode);
}

void vell_script_text(const char* text) {
  vell_event ev;
  ev.type = vell_event_type::text_input;
  // Text longer than the event's buffer is cut to its size less one.
  for (int i = 0; text[i] && i < int(sizeof ev.text) - 1; i++) ev.text[i] = text[i];
  S().queue.push_back(ev);
}

void vell_script_event(const vell_event& event) { S().queue.push_back(event); }

void vell_script_mouse_move(int32_t x, int32_t y) { push_xy(vell_event_type::mouse_motion, x, y); }

void vell_script_mouse_button(int32_t button, bool down) {
  vell_event ev;
  ev.type = down ? vell_event_type::mouse_button_down : vell_event_type::mouse_button_up;
  ev.button = button;
  S().queue.push_back(ev);
}

void vell_script_wheel(int32_t x, int32_t y) { push_xy(vell_event_type::mouse_wheel, x, y); }

// Queues no event. The pump sees the new size and focus the next time it asks.
void vell_script_window(int32_t w, int32_t h, bool focus) {
  S().w = w;
  S().h = h;
  S().focus = focus;
}
