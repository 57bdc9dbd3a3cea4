// The event pump: sleep, keyboard sample with key repeat, hot keys, typed codes, mouse wheel and
// locked-mouse motion, quick clicks, window focus and close, controllers, dropped files, and the
// reaping of finished download workers. Reads everything through the installed input source.
// Also the event step around it (the GUI pass, the mouse, the music fade).
#include "vell/input/events.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vell/core/clock.h"
#include "vell/core/strings.h"
#include "vell/core/vell.h"
#include "vell/input/keys.h"
#include "vell/input/mouse.h"
#include "vell/net/wget.h"
#include "vell/platform/input_source.h"
#include "vell/platform/platform.h"
#include "vell/sound/playback.h"
#include "vell/window/window.h"

uint32_t next_press_t = 0;
uint32_t last_ctrl_keypress_t = 0;
uint32_t last_inactive_time = 0;
int32_t vell_processing_gui = 0;
int32_t vell_last_mouse_x = 0, vell_last_mouse_y = 0;

namespace {

const vell_pump_hooks no_hooks{};
const vell_pump_hooks* hooks = &no_hooks;

bool idle_wait = false;  // vell_set_idle_wait: until idle_until_ms
uint32_t idle_until_ms = 0;

constexpr uint32_t kRepeatDelay = 500;
constexpr uint32_t kRepeatRate = 80;
constexpr uint32_t kCtrlFilter = 39;  // a ctrl code counts only when more than this many ms passed

// Time comparisons that survive the 32-bit millisecond clock wrapping.
bool reached(uint32_t now, uint32_t when) { return int32_t(now - when) >= 0; }

bool held(int32_t pseudo) { return vell_get_key_state(pseudo) != 0; }

// The state of one pump's event loop.
struct pump_state {
  bool typed = false;        // a code went into the queue
  bool button_down = false;  // a mouse button went down in this pump
  char emulated[64];
  int32_t emulated_count = 0;
};

// Codes and hot keys after a key or text event produced a non-zero code.
void process_code(pump_state& ps, int32_t code) {
  if (code == 0) return;
  last_ctrl_keypress_t = vell_get_time();
  if (vellkey[VELL_SC_F11]) {
    vell_toggle_fullscreen();
    block_vellkey[VELL_SC_F11] = 1;
    return;
  }
  if (code == 13 && held(VELL_KEY_ALT) && !block_vellkey[VELL_SC_RETURN]) {
    vell_toggle_fullscreen();
    block_vellkey[VELL_SC_RETURN] = 1;
    return;
  }
  if (vellkey[VELL_SC_F4] && held(VELL_KEY_ALT)) vell_end_process();
  if (code == 'q' && held(VELL_KEY_CONTROL)) vell_end_process();
  // The F11 marker below only asks for the hot key test; it is never a typed code.
  if (code == INT32_MIN) return;
  if (vell_queue_key(code)) ps.typed = true;
}

// A control code counts only when more than 39 ms passed since the last processed code, so a key
// that also arrives as text is not taken twice. Alt or either shift lifts the test.
bool passes_ctrl_filter() {
  if (!held(VELL_KEY_CONTROL)) return true;
  if (held(VELL_KEY_ALT) || vellkey[VELL_SC_LSHIFT] || vellkey[VELL_SC_RSHIFT]) return true;
  return vell_get_time() - last_ctrl_keypress_t > kCtrlFilter;
}

char shifted_digit(int32_t c) { return ")!@#$%^&*("[c - '0']; }

char emulate_char(int32_t keycode, bool shift) {
  if (keycode >= 'a' && keycode <= 'z') return char(keycode);
  if (keycode >= '0' && keycode <= '9') return shift ? shifted_digit(keycode) : char(keycode);
  static constexpr char plain[] = "-=[]`;'\\,./";
  static constexpr char upper[] = "_+{}~:\"|<>?";
  if (keycode > 0 && keycode < 128)
    if (const char* p = std::strchr(plain, char(keycode)); p && *p) return shift ? upper[p - plain] : *p;
  if (keycode == ' ') return ' ';
  return 0;
}

void key_down(pump_state& ps, const vell_event& ev) {
  int32_t s = ev.scancode;
  if (s >= 0 && s < VELL_NUM_KEYS) {
    if (vconfig.map_scancodes[s] > 0 && vconfig.map_scancodes[s] < VELL_NUM_KEYS) {
      s = vconfig.map_scancodes[s];
    } else if (vconfig.unmap_scancodes[s] == 0 && vellkey[s] == 0) {
      vellkey[s] = 1;  // pressed and released between two samples: still seen for one frame
    }
    // ... and by the next frame that reads the buttons, however many pumps come first.
    if (!ev.repeat) vell_mark_key_tap(s);
  }
  const uint32_t now = vell_get_time();
  int32_t code = 0;
  switch (ev.keycode) {
    case VELL_KEYCODE_RETURN:
    case VELL_KEYCODE_KP_ENTER: code = 13; break;
    case VELL_KEYCODE_BACKSPACE: code = 8; break;
    case VELL_KEYCODE_ESCAPE: code = 27; break;
    case VELL_KEYCODE_TAB:
      // alt+tab back into the window types nothing
      code = (held(VELL_KEY_ALT) || now - last_inactive_time < 40) ? 0 : 9;
      break;
    case VELL_KEYCODE_RIGHT:
    case VELL_KEYCODE_LEFT:
    case VELL_KEYCODE_DOWN:
    case VELL_KEYCODE_UP: {
      int32_t arrow = ev.keycode & ~VELL_KEYCODE_MASK;
      if (vellkey[arrow] == 0) vellkey[arrow] = 1;
      break;
    }
    case VELL_KEYCODE_F11: code = INT32_MIN; break;  // the full-screen hot key alone
    default: break;
  }
  const bool shift = vellkey[VELL_SC_LSHIFT] || vellkey[VELL_SC_RSHIFT];
  if (held(VELL_KEY_CONTROL) && !held(VELL_KEY_ALT) && !shift) {
    int32_t k = ev.keycode;
    if (k >= 'a' && k <= 'z') {
      code = k;
      if (vellkey[k - 93] == 0) vellkey[k - 93] = 1;
    } else if (k >= '0' && k <= '9') {
      code = k;
      int32_t sc = k == '0' ? 39 : 30 + (k - '1');
      if (vellkey[sc] == 0) vellkey[sc] = 1;
    }
  }
  if (vellkey[VELL_SC_RALT]) {  // AltGr is not control
    vellkey[VELL_SC_LCTRL] = 0;
    vellkey[VELL_SC_RCTRL] = 0;
  }
  if (vconfig.emulate_textinput && code == 0) {
    char c = emulate_char(ev.keycode, shift);
    if (c && ps.emulated_count < int32_t(sizeof ps.emulated)) ps.emulated[ps.emulated_count++] = c;
    return;
  }
  if (code == INT32_MIN || passes_ctrl_filter()) process_code(ps, code);
}

void text_input(pump_state& ps, const vell_event& ev) {
  if (vconfig.emulate_textinput) return;
  if (ev.text[0] == 0 || ev.text[1] != 0) return;  // multi-byte characters type nothing
  int32_t code = int32_t(int8_t(ev.text[0]));
  if (!passes_ctrl_filter()) return;
  process_code(ps, code);
}

void mouse_motion(const vell_event& ev) {
  const vell_input_source* source = vell_input();
  if (!vell_state.mouse_locked) return;
  int32_t w = 0, h = 0;
  vell_get_window_size(&w, &h);
  if (w > 1 && h > 1) {
    int32_t dx = ev.x - w / 2, dy = ev.y - h / 2;
    vell_state.mouse_move_x += dx;
    vell_state.mouse_move_y += dy;
    virtual_mx += dx;
    virtual_my += dy;
    if (virtual_mx < 0) virtual_mx = 0;
    if (virtual_mx > w - 1) virtual_mx = w - 1;
    if (virtual_my < 0) virtual_my = 0;
    if (virtual_my > h - 1) virtual_my = h - 1;
    if (source->warp_mouse) source->warp_mouse(w / 2, h / 2);
  }
  if (vell_state.mouse_move_x || vell_state.mouse_move_y) {
    vell_state.mouse_total_x += vell_state.mouse_move_x;
    vell_state.mouse_total_y += vell_state.mouse_move_y;
    vell_state.mouse_move_x = 0;
    vell_state.mouse_move_y = 0;
  }
}

void window_event(const vell_event& ev) {
  const vell_input_source* source = vell_input();
  switch (ev.change) {
    case vell_window_change::hidden:
    case vell_window_change::minimized:
    case vell_window_change::focus_lost:
      if (!ev.second_window) vell_system_active = 0;
      break;
    case vell_window_change::shown:
    case vell_window_change::maximized:
    case vell_window_change::restored:
    case vell_window_change::focus_gained:
      vell_system_active = 1;
      last_inactive_time = vell_get_time();
      if (ev.second_window && source->raise_window) source->raise_window();
      break;
    case vell_window_change::close:
      vell_quit = 1;
      vell_debugf("window closed (%d)\n", ev.window_event_number);
      break;
    case vell_window_change::other: break;
  }
}

void handle_event(pump_state& ps, const vell_event& ev) {
  const vell_input_source* source = vell_input();
  switch (ev.type) {
    case vell_event_type::quit: vell_end_process();
    case vell_event_type::window: window_event(ev); break;
    case vell_event_type::key_down: key_down(ps, ev); break;
    case vell_event_type::text_input: text_input(ps, ev); break;
    case vell_event_type::mouse_motion: mouse_motion(ev); break;
    case vell_event_type::mouse_button_down: ps.button_down = true; break;
    case vell_event_type::mouse_button_up:
      if (ps.button_down) {
        vell_state.quick_click_button = ev.button;
        vell_state.quick_click_time = int32_t(vell_get_time());
      }
      break;
    case vell_event_type::mouse_wheel:
      vell_state.wheel_x += ev.x;
      vell_state.wheel_y += ev.y;
      break;
    case vell_event_type::controller_added:
      if (source->repack_controllers) source->repack_controllers();
      if (ev.which >= 0 && ev.which < 8) {
        if (source->connect_controller) source->connect_controller(ev.which);
        vell_state.controller_connected = 0x100 | ev.which;
      }
      break;
    case vell_event_type::controller_removed: {
      int32_t slot = source->disconnect_controller ? source->disconnect_controller(ev.which) : -1;
      if (slot >= 0) {
        vell_state.controller_disconnected = 0x100 + slot;
      } else {
        std::printf("** failed to disconnect");
        std::fflush(stdout);
      }
      if (source->repack_controllers) source->repack_controllers();
      break;
    }
    case vell_event_type::drop_file:
      // A path cut to fit would name another file: one that does not fit is ignored.
      if (ev.path && std::strlen(ev.path) < sizeof vell_state.dropped_file) {
        vell_copy_text(vell_state.dropped_file, sizeof vell_state.dropped_file, ev.path);
        if (source->raise_window) source->raise_window();
      }
      break;
    case vell_event_type::key_up:
    case vell_event_type::none: break;
  }
}

void sample_keyboard(uint32_t now) {
  const vell_input_source* source = vell_input();
  uint8_t fresh[VELL_NUM_KEYS] = {};
  int32_t count = 0;
  const uint8_t* state = source->keyboard_state ? source->keyboard_state(&count) : nullptr;
  if (!state) count = 0;
  for (int32_t i = 0; i < count && i < VELL_NUM_KEYS; i++) {
    if (!state[i]) continue;
    int32_t m = vconfig.map_scancodes[i];
    fresh[(m > 0 && m < VELL_NUM_KEYS) ? m : i] = 1;
  }
  const int32_t n = count < VELL_NUM_KEYS ? count : VELL_NUM_KEYS;
  for (int32_t i = 0; i < n; i++) {
    // last_vellkey still holds the state before the previous sample, so a key that an event set
    // down in the previous pump starts its repeat delay at this, its first sample.
    if (fresh[i] == 1 && last_vellkey[i] == 0) next_press_t = now + kRepeatDelay;
    last_vellkey[i] = vellkey[i];
    vellkey[i] = fresh[i];
  }
  uint32_t mods = source->modifier_state ? source->modifier_state() : 0;
  if (mods & VELL_KMOD_LCTRL) vellkey[VELL_SC_LCTRL] = 1;
  if (mods & VELL_KMOD_RCTRL) vellkey[VELL_SC_RCTRL] = 1;
  if (mods & VELL_KMOD_LALT) vellkey[VELL_SC_LALT] = 1;
  if (mods & VELL_KMOD_RALT) vellkey[VELL_SC_RALT] = 1;
  if (mods & VELL_KMOD_LGUI) vellkey[VELL_SC_LGUI] = 1;
  if (mods & VELL_KMOD_RGUI) vellkey[VELL_SC_RGUI] = 1;
}

}  // namespace

void vell_set_pump_hooks(const vell_pump_hooks* h) { hooks = h ? h : &no_hooks; }

void vell_end_process() {
  if (hooks->shut_down) hooks->shut_down();
  std::exit(0);
}

void vell_set_idle_wait(int32_t ms) {
  idle_wait = ms > 0;
  idle_until_ms = vell_get_time() + uint32_t(ms > 0 ? ms : 0);
}

int32_t vell_take_idle_wait() {
  if (!idle_wait) return 0;
  idle_wait = false;
  const int32_t left = int32_t(idle_until_ms - vell_get_time());  // wrap-safe
  return left > 0 ? left : 0;
}

int vell_handle_system_messages() {
  const vell_input_source* source = vell_input();
  // 1. Sleep: the foreground time while we have the user's attention.
  const bool foreground = vconfig.framebuffer || vell_system_active || (source->has_focus && source->has_focus());
  int32_t ms = foreground ? vconfig.foreground_sleep_ms : vconfig.background_sleep_ms;
  // After a host frame that drew nothing, sleep until the application's next frame is due.
  if (const int32_t idle = vell_take_idle_wait(); idle > ms) ms = idle;
  if (ms > 200) ms = 200;
  if (ms > 0) vell_delay(uint32_t(ms));

  if (source->hide_cursor) source->hide_cursor();

  // 2. Keyboard sample, repeat ticks, unblocking.
  uint32_t now = vell_get_time();
  sample_keyboard(now);
  if (reached(now, next_press_t)) {
    for (int32_t i = 0; i < VELL_NUM_KEYS; i++)
      if (vellkey[i] == 1 && !block_vellkey[i]) vellkey[i] = 3;
    next_press_t = now + kRepeatRate;
  }
  for (int32_t i = 0; i < VELL_NUM_KEYS; i++)
    if (!vellkey[i]) block_vellkey[i] = 0;

  // 3. Events.
  pump_state ps;
  vell_event ev;
  while (source->poll_event && source->poll_event(&ev)) {
    handle_event(ps, ev);
    ev = vell_event{};
  }

  // 4. A press or repeat that typed nothing still shows in the queue as -1.
  if (!ps.typed && ps.emulated_count == 0)
    for (int32_t i = 0; i < VELL_NUM_KEYS; i++)
      if (vell_get_key_state(i) == 3) {
        vell_queue_key(-1);
        break;
      }
  for (int32_t i = 0; i < ps.emulated_count; i++)
    if (!vell_queue_key(int32_t(int8_t(ps.emulated[i])))) break;

  // 5. Finished download workers.
  vell_sweep_wget_job_threads();
  return 0;
}

int vell_handle_messages() {
  int result = vell_platform->handle_system_messages ? vell_platform->handle_system_messages() : 0;
  if (!vell_processing_gui) {
    vell_processing_gui = 1;
    if (vell_platform->process_gui) vell_platform->process_gui();
    vell_processing_gui = 0;
  }
  if (vell_platform->get_mouse) vell_platform->get_mouse(&vell_last_mouse_x, &vell_last_mouse_y, nullptr);
  vell_update_music_fading();
  return result;
}
