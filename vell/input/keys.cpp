// Key states, pseudo keys and the typed-key queue (filled by the event pump in vell/input/events.cpp).
#include "vell/input/keys.h"

#include <cstring>

#include "vell/core/vell.h"
#include "vell/input/events.h"

// Per-scancode state: vellkey is the current sample, last_vellkey the previous one, and a nonzero
// block entry makes the key read as up.
uint8_t vellkey[VELL_NUM_KEYS];
uint8_t last_vellkey[VELL_NUM_KEYS];
uint8_t block_vellkey[VELL_NUM_KEYS];
int32_t vellkey_buffer[VELL_KEY_QUEUE_SIZE];
int32_t vellkey_buffer_pos = 0;

namespace {

// Set by vell_mark_key_tap and cleared all at once by vell_take_key_taps.
uint8_t tapped[VELL_NUM_KEYS];

int32_t plain_state(int32_t sc) {
  if (!vellkey[sc] || block_vellkey[sc]) return 0;
  // Returns 3 when the key just went down (it was up in the last sample) or is stored as 3, 1
  // while held, and 0 when up or blocked.
  return (last_vellkey[sc] == 0 || vellkey[sc] == 3) ? 3 : 1;
}

}  // namespace

int32_t vell_key_tapped(int32_t scancode) {
  return scancode >= 0 && scancode < VELL_NUM_KEYS && tapped[scancode] && !block_vellkey[scancode] ? 1 : 0;
}

void vell_mark_key_tap(int32_t scancode) {
  if (scancode >= 0 && scancode < VELL_NUM_KEYS) tapped[scancode] = 1;
}

uint32_t vell_keys_down(const vell_key_bit* keys, int32_t n, bool taps) {
  uint32_t bits = 0;
  for (int32_t i = 0; i < n; i++) {
    const int32_t sc = keys[i].scancode;
    if (sc < 0 || sc >= VELL_NUM_KEYS || block_vellkey[sc]) continue;
    // The bit number is masked to 31 so the shift stays within 32 bits: bit 33 sets bit 1.
    if (vellkey[sc] || (taps && tapped[sc])) bits |= 1u << (keys[i].bit & 31);
  }
  return bits;
}

void vell_take_key_taps() { std::memset(tapped, 0, sizeof tapped); }

int vell_keys_init() {
  std::memset(tapped, 0, sizeof tapped);
  std::memset(vellkey, 0, sizeof vellkey);
  std::memset(last_vellkey, 0, sizeof last_vellkey);
  std::memset(block_vellkey, 0, sizeof block_vellkey);
  return 0;
}

int vell_keys_exit() { return 0; }

int32_t vell_get_key_state(int32_t key) {
  if (key >= 0 && key < VELL_NUM_KEYS) return plain_state(key);
  static constexpr int32_t shift[] = {VELL_SC_LSHIFT, VELL_SC_RSHIFT};
  // Control also reads the GUI keys.
  static constexpr int32_t control[] = {VELL_SC_LCTRL, VELL_SC_RCTRL, VELL_SC_LGUI, VELL_SC_RGUI};
  static constexpr int32_t alt[] = {VELL_SC_LALT, VELL_SC_RALT};
  static constexpr int32_t gui[] = {VELL_SC_LGUI, VELL_SC_RGUI};
  static constexpr int32_t pair2[] = {502, 503};
  // Returns the state of the first key in the list that is not 0.
  auto first = [](const auto& keys) {
    for (int32_t sc : keys)
      if (int32_t s = plain_state(sc)) return s;
    return 0;
  };
  switch (key) {
    case VELL_KEY_SHIFT: return first(shift);
    case VELL_KEY_CONTROL: return first(control);
    case VELL_KEY_ALT: return first(alt);
    case VELL_KEY_GUI: return first(gui);
    case VELL_KEY_PSEUDO2: return first(pair2);
    default: return 0;
  }
}

int32_t vell_get_any_key_down() {
  for (int32_t i = 0; i < VELL_NUM_KEYS; i++)
    if (vellkey[i] && i != VELL_SC_CAPSLOCK) return i;
  return 0;
}

int32_t vell_keypressed() { return vellkey_buffer_pos > 0 ? 1 : 0; }

int vell_queue_key(int32_t code) {
  // A full queue drops the code and returns 0.
  if (vellkey_buffer_pos >= VELL_KEY_QUEUE_SIZE) return 0;
  vellkey_buffer[vellkey_buffer_pos++] = code;
  return 1;
}

int32_t vell_readkey() {
  // A window closed while we wait must not leave the program stuck here.
  while (vellkey_buffer_pos <= 0) {
    if (vell_quit) return 0;
    vell_handle_messages();
  }
  // First in, first out: takes the oldest code and shifts the rest down one place.
  int32_t code = vellkey_buffer[0];
  vellkey_buffer_pos--;
  std::memmove(vellkey_buffer, vellkey_buffer + 1, sizeof(int32_t) * size_t(vellkey_buffer_pos));
  return code;
}
