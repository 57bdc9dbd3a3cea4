// Buttons and players: keys, controllers, the mouse and the forced mask into the button tables.
#include "console/machine/buttons.h"

#include <cstdint>
#include <cstring>

#include "console/machine/app_state.h"

#include "console/machine/state.h"
#include "vell/core/numeric.h"
#include "vell/core/vell.h"
#include "vell/input/keys.h"
#include "vell/input/mouse.h"
#include "console/machine/hooks.h"
#include "vell/platform/input_source.h"

namespace {

controller_reader reader = nullptr;

void read_device(int32_t device, int32_t* x, int32_t* y, uint32_t* m) {
  *x = *y = 0;
  *m = 0;
  if (reader) reader(device, x, y, m);
  else vell_get_joystick(device, x, y, m);
}

// With no controller open and no test reader every device reads as at rest: the common case
// skips the per-button device reads.
bool controllers_present() { return reader != nullptr || vell_joysticks_open() > 0; }

// One device's reading, taken at most once per sampling: a device does not change within a frame.
struct pad_reading {
  int32_t x, y;
  uint32_t m;
};
constexpr int32_t CACHED_DEVICES = 80;  // players 0-7 plus up to 64 merged devices
struct pad_cache {
  bool have[CACHED_DEVICES] = {};
  pad_reading r[CACHED_DEVICES];
};

pad_reading read_cached(pad_cache* cache, int32_t device) {
  pad_reading r{};
  if (!cache || device < 0 || device >= CACHED_DEVICES) {
    read_device(device, &r.x, &r.y, &r.m);
    return r;
  }
  if (!cache->have[device]) {
    read_device(device, &cache->r[device].x, &cache->r[device].y, &cache->r[device].m);
    cache->have[device] = true;
  }
  return cache->r[device];
}

int32_t clamp255(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

int32_t button_of(int32_t b, const pad_reading& r) {
  const int32_t x = r.x, y = r.y;
  const uint32_t m = r.m;
  if (b <= 3) {
    // Squared length in 32 bits as the device reports it; halves first so it cannot overflow.
    const int64_t len = int64_t(x / 2) * x + int64_t(y / 2) * y;
    if (len <= 0x8000000) {
      static constexpr int32_t bit[4] = {13, 14, 11, 12};
      return (m >> bit[b]) & 1 ? 255 : 0;
    }
    switch (b) {
      case 0: return clamp255(-(x / 128));
      case 1: return clamp255(x / 128);
      case 2: return clamp255(-(y / 128));
      default: return clamp255(y / 128);
    }
  }
  if (b == 4) return (m & 9) ? 255 : 0;
  if (b == 5) return (m & 6) ? 255 : 0;
  if (b == 6) return (m & 0x40) ? 255 : 0;
  return 0;
}

int32_t device_button(int32_t b, int32_t device, pad_cache* cache) {
  if (b < 0 || b > 7) return 0;
  return button_of(b, read_cached(cache, device));
}

int32_t player_button_of(const button_inputs& in, int32_t b, int32_t p, pad_cache* cache) {
  if (p < 0 || p > 7 || b < 0 || b > 7) return 0;
  // Both words come from config.txt: worked out wide, a device past any number is no device.
  const int64_t d = int64_t(p) - in.joystick_index;
  const int64_t n = in.merge_joysticks > 0 ? in.merge_joysticks : 1;
  if (d < 0) return 0;
  if (d > 0) return d + n - 1 <= INT32_MAX ? device_button(b, int32_t(d + n - 1), cache) : 0;
  int32_t best = 0;
  for (int32_t i = 0; i < n && i < 64; i++) {
    const int32_t v = device_button(b, i, cache);
    if (v > best) best = v;
  }
  return best;
}

button_inputs inputs() {
  button_inputs in{};
  machine_hook.button_inputs(&in);
  return in;
}

// Default keys per player 0-1 and button 0-6; 0 ends a list.
constexpr int32_t default_keys[2][7][6] = {
    {{80, 92}, {79, 94}, {82, 96}, {81, 93}, {29, 6, 17, 89, 73}, {27, 25, 90, 76}, {19, 40}},
    {{22}, {9}, {8}, {7}, {225, 43, 26}, {4, 20}, {}},
};

// The entry of the button-key table that binds (p, b), or -1.
int32_t key_entry(int32_t b, int32_t p) {
  if (p == 0 && b <= 5) return b;
  if (p == 0 && b == 6) return 12;
  if (p == 1 && b <= 5) return 6 + b;
  if ((p == 2 || p == 3) && b <= 5) return 13 + 6 * (p - 2) + b;
  return -1;
}

// With taps, a key tapped since the last sample counts as down: a press and release quicker than a
// frame is still one press.
bool key_down(int32_t scancode, bool taps = false) {
  return vell_get_key_state(scancode) != 0 || (taps && vell_key_tapped(scancode));
}

// The keys of players 0-3 as one list for vell_keys_down (bit 8p + b for button b of player p),
// rebuilt only when the bindings change: a bound key replaces its button's defaults.
struct key_table {
  bool built = false;
  bool have_bindings = false;
  int32_t bindings[BUTTON_KEY_COUNT];  // what the list was built from
  vell_key_bit keys[64];
  int32_t count = 0;
  uint32_t bound_players = 0;  // bit p: a key is bound for player p
  bool m_key = false;          // player 0's X also on M without control (no key bound to it)
  bool escape_key = false;     // player 0's pause also on escape while a cart runs (no key bound to it)
};

const key_table& keys_of(const button_inputs& in) {
  static key_table table;
  const bool have = in.button_keys != nullptr;
  if (table.built && have == table.have_bindings &&
      (!have || std::memcmp(table.bindings, in.button_keys, sizeof table.bindings) == 0))
    return table;
  table = key_table{};
  table.built = true;
  table.have_bindings = have;
  if (have) std::memcpy(table.bindings, in.button_keys, sizeof table.bindings);
  auto add = [&](int32_t scancode, int32_t p, int32_t b) {
    table.keys[table.count++] = {int16_t(scancode), uint8_t(8 * p + b)};
  };
  for (int32_t p = 0; p < 4; p++) {
    for (int32_t b = 0; b < 8; b++) {
      const int32_t entry = key_entry(b, p);
      if (entry < 0) continue;
      const int32_t bound = have ? table.bindings[entry] : 0;
      if (bound > 0) {
        table.bound_players |= 1u << p;
        // Any scancode may come from config.txt: only the library's range counts.
        if (bound < VELL_NUM_KEYS) add(bound, p, b);
        continue;
      }
      if (p > 1) continue;
      for (int32_t k : default_keys[p][b]) {
        if (k == 0) break;
        add(k, p, b);
      }
      if (p == 0 && b == 5) table.m_key = true;
      if (p == 0 && b == 6) table.escape_key = true;
    }
  }
  return table;
}

// Which buttons of players 0-3 their keys press (bit 8p + b).
uint32_t keyboard_bits(const key_table& t, const button_inputs& in, bool taps) {
  uint32_t bits = vell_keys_down(t.keys, t.count, taps);
  if (t.m_key && !key_down(VELL_KEY_CONTROL) && key_down(16, taps)) bits |= 1u << 5;
  if (t.escape_key && in.machine_mode == 1 && in.cart_running && !in.pause_menu_open && key_down(41, taps))
    bits |= 1u << 6;
  return bits;
}

int32_t keyboard_value(const button_inputs& in, int32_t b, int32_t p, bool taps = false) {
  if (p > 3) return 0;
  return int32_t((keyboard_bits(keys_of(in), in, taps) >> (8 * p + b)) & 1);
}

bool forced(int32_t b, int32_t p) {
  const uint32_t mask = pstate.button_force_mask[p];
  return mask != 0xffffffffu && (mask >> b) & 1;
}

// Player 0's O, X and pause on the right, left and middle mouse buttons when the cart asks.
uint32_t mouse_bits(int32_t p) {
  if (p != 0 || (pstate.memory[0x5f2d] & 3) != 3) return 0;
  int32_t x, y, buttons;
  vell_get_mouse(&x, &y, &buttons);
  return (buttons & 2 ? 1u << 4 : 0) | (buttons & 1 ? 1u << 5 : 0) | (buttons & 4 ? 1u << 6 : 0);
}

int32_t mouse_value(int32_t b, int32_t p) { return int32_t((mouse_bits(p) >> b) & 1); }

int32_t initial_delay(const button_inputs& in) {
  if (in.pause_menu_open) return 16;
  int32_t d = pstate.memory[0x5f5c];
  if (d == 0) d = 15;
  if (!vell_state.paused.load() && in.fps > 0) return in.fps * d / 30 + 1;
  return d + 1;
}

int32_t repeat_interval(const button_inputs& in) {
  if (in.pause_menu_open) return 4;
  int32_t r = pstate.memory[0x5f5d];
  if (r == 0) r = 4;
  if (!vell_state.paused.load() && in.fps > 0) return in.fps * r / 30;
  return r;
}

// Whether nothing can press a button of player p: no controller, no forced mask, no bound key
// (players 2-7 have no default keys and no mouse).
bool player_idle(const key_table& keys, int32_t p, bool pads) {
  const uint32_t mask = pstate.button_force_mask[p];
  if (pads || p < 2 || (mask != 0xffffffffu && (mask & 0xff) != 0)) return false;
  return p > 3 || !((keys.bound_players >> p) & 1);
}

void sample(const button_inputs& in) {
  if (in.glitch_test > 0) {
    for (auto& row : pstate.button_state)
      for (int32_t b = 0; b < 8; b++) row[b] = b < 6 ? vell_random(2) : 0;
    return;
  }
  const int32_t delay = initial_delay(in);
  const bool pads = controllers_present();
  const key_table& table = keys_of(in);
  const uint32_t keys = keyboard_bits(table, in, true);
  // Bit 8p + b: button b of player p is held. An idle player holds nothing.
  uint64_t held = 0;
  pad_cache cache;
  for (int32_t p = 0; p < 8; p++) {
    if (player_idle(table, p, pads)) continue;
    const uint32_t mask = pstate.button_force_mask[p];
    uint32_t row = (mask != 0xffffffffu ? mask & 0xff : 0) | (p < 4 ? (keys >> (8 * p)) & 0xff : 0) | mouse_bits(p);
    // Devices are read only for buttons nothing else holds.
    if (pads)
      for (int32_t b = 0; b < 8; b++)
        if (!((row >> b) & 1) && player_button_of(in, b, p, &cache) > 128) row |= 1u << b;
    held |= uint64_t(row) << (8 * p);
  }
  // A released button is no longer blocked; a blocked one reads up until then.
  for (int32_t p = 0; p < 8; p++) {
    const uint32_t row = uint32_t(held >> (8 * p)) & 0xff;
    if (row == 0) {
      std::memset(pstate.button_blocked[p], 0, sizeof pstate.button_blocked[p]);
      std::memset(pstate.button_state[p], 0, sizeof pstate.button_state[p]);
      continue;
    }
    for (int32_t b = 0; b < 8; b++) {
      const uint32_t on = (row >> b) & 1;
      const uint32_t blocked = pstate.button_blocked[p][b];
      const uint32_t down = on && !blocked;
      pstate.button_blocked[p][b] = on ? blocked : 0;
      pstate.button_state[p][b] = down;
      if (down && !pstate.button_prev[p][b]) pstate.button_repeat[p][b] = delay;
    }
  }
  vell_take_key_taps();  // seen by this sample: they count once
  pstate.wheel_latch_x = vell_state.wheel_x;
  pstate.wheel_latch_y = vell_state.wheel_y;
  pstate.move_latch_x = vell_state.mouse_total_x;
  pstate.move_latch_y = vell_state.mouse_total_y;
  vell_state.wheel_x = vell_state.wheel_y = 0;
  vell_state.mouse_total_x = vell_state.mouse_total_y = 0;
  if (in.pause_press_pending && *in.pause_press_pending) {
    pstate.button_state[0][6] = 1;
    *in.pause_press_pending = 0;
  }
}

}  // namespace

void set_controller_reader(controller_reader r) { reader = r; }

int32_t controller_button(int32_t b, int32_t device) { return device_button(b, device, nullptr); }

int32_t player_button(int32_t b, int32_t p) {
  if (p < 0 || p > 7 || b < 0 || b > 7 || !controllers_present()) return 0;
  return player_button_of(inputs(), b, p, nullptr);
}

int32_t player_key(int32_t b, int32_t p) {
  if (p < 0 || p > 7 || b < 0 || b > 7) return 0;
  const button_inputs in = inputs();
  if (forced(b, p)) return 1;
  return keyboard_value(in, b, p) | mouse_value(b, p);
}

int32_t is_key_bound(int32_t scancode) {
  const button_inputs in = inputs();
  if (!in.button_keys) return 0;
  for (int32_t i = 0; i < 6; i++)
    if (in.button_keys[i] == scancode) return 1;
  return 0;
}

void read_buttons() { sample(inputs()); }

void update_buttons() {
  const button_inputs in = inputs();
  const bool sampled = in.machine_mode == 1 && in.cart_running && !in.pause_menu_open;
  if (sampled) sample(in);
  for (int32_t p = 0; p < 8; p++) {
    for (int32_t b = 0; b < 8; b++) {
      const uint32_t state = pstate.button_state[p][b] != 0;
      pstate.button_edge[p][b] = (pstate.button_blocked[p][b] == 0) & state &
                                 ((pstate.button_prev[p][b] == 0) | (pstate.button_repeat[p][b] == 1));
      pstate.button_prev[p][b] = pstate.button_state[p][b];
    }
  }
  if (pstate.memory[0x5f5c] != 255) {
    const int32_t interval = repeat_interval(in);
    for (auto& row : pstate.button_repeat)
      for (auto& c : row) c = c <= 0 ? c : c == 1 ? interval : c - 1;
  }
  if (!sampled) sample(in);
}

void block_buttons() {
  const button_inputs in = inputs();
  const int32_t delay = initial_delay(in);
  for (int32_t p = 0; p < 8; p++) {
    for (int32_t b = in.exempt_left_right ? 2 : 0; b < 8; b++) {
      pstate.button_blocked[p][b] = 1;
      pstate.button_state[p][b] = 0;
      pstate.button_repeat[p][b] = delay;
    }
  }
}

uint32_t button_pressed(int32_t b, int32_t p) {
  if (b < 0 || b > 7 || p < 0 || p > 7) return 0;
  if (!pstate.button_prev[p][b] || pstate.button_repeat[p][b] == 1) return pstate.button_state[p][b];
  return 0;
}

uint32_t button_pressed_nok(int32_t b, int32_t p) {
  if (b < 0 || b > 7 || p < 0 || p > 7) return 0;
  return player_button(b, p) ? button_pressed(b, p) : 0;
}

int32_t get_repeat_delay() {
  const button_inputs in = inputs();
  if (in.pause_menu_open) return 15;
  return pstate.memory[0x5f5c] ? pstate.memory[0x5f5c] : 15;
}

int32_t get_repeat_delay_2() {
  const button_inputs in = inputs();
  if (in.pause_menu_open) return 4;
  return pstate.memory[0x5f5d] ? pstate.memory[0x5f5d] : 4;
}

int32_t get_btnp_update_fps() {
  const button_inputs in = inputs();
  if (vell_state.paused.load() || in.pause_menu_open) return 30;
  return in.fps < 1 ? 30 : in.fps;
}
