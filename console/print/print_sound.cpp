// The print engine's sound code: parses a definition, builds it into a live cart slot and plays it.
#include "console/print/print_sound.h"

#include <algorithm>
#include <cstring>

#include "console/machine/cart.h"
#include "console/gfx/gfx_state.h"
#include "console/print/print.h"
#include "vell/sound/audio.h"
#include "vell/core/vell.h"
#include "console/machine/runner_state.h"
#include "vell/sound/playback.h"

namespace {

bool sound_end(uint8_t b) { return b == 0 || b == ' ' || b == '\n'; }

}  // namespace

int32_t print_sound_code(print_state* s, int32_t i) {
  int32_t slot;
  bool define = true;
  if (print_byte(s, i) >= '0' && print_byte(s, i) <= '9') {
    slot = print_byte(s, i++) - '0';
    if (print_byte(s, i) >= '0' && print_byte(s, i) <= '9') slot = std::min(10 * slot + (print_byte(s, i++) - '0'), 63);
    define = !sound_end(print_byte(s, i));
  } else {
    slot = 63;
    for (int32_t candidate = 63; candidate >= 60; candidate--) {
      bool busy = false;
      const sfx_record* record = pstate.live_cart ? &pstate.live_cart->sound.sfx[candidate] : nullptr;
      for (int ch = 0; ch < 4; ch++) busy = busy || (record && vell_get_mirl6_channel_sfx(ch) == record);
      if (!busy) {
        slot = candidate;
        break;
      }
    }
  }
  sfx_record notes{};
  if (define) {
    notes.speed = 4;
    for (;;) {  // settings; a letter whose digit is missing is read as a note
      const uint8_t b = print_byte(s, i);
      if (b == 's' && print_byte(s, i + 1)) {
        notes.speed = print_digit(print_byte(s, i + 1));
        i += 2;
      } else if (b == 'l' && print_byte(s, i + 1) && print_byte(s, i + 2)) {
        notes.loop_start = print_digit(print_byte(s, i + 1));
        notes.loop_end = print_digit(print_byte(s, i + 2));
        i += 3;
      } else if (b == 'z' && print_byte(s, i + 1)) {
        // The record holds what the flag byte can: a digit past 127 would leave a bit no save keeps.
        notes.filters = (2 * print_digit(print_byte(s, i + 1))) & 0xfe;
        i += 2;
      } else {
        break;
      }
    }
    if (sound_end(print_byte(s, i))) {  // settings alone: a beep
      notes.speed = 16;
      notes.notes[0] = {46, 0, 5, 0, 0};
    } else {
      int32_t octave = 3, volume = 5, instrument = 5, effect = 0, count = 0;
      static const char scale[] = "c d ef g a b";
      while (count < 32 && !sound_end(print_byte(s, i))) {
        const uint8_t b = print_byte(s, i++);
        if (b == 'i' || b == 'v' || b == 'x') {
          if (sound_end(print_byte(s, i))) break;  // a modifier without its digit ends the notes
          const int32_t d = print_digit(print_byte(s, i++));
          if (b == 'i') instrument = d & 15;
          if (b == 'v') volume = d & 7;
          if (b == 'x') effect = d & 7;
        } else if (b == '<' || b == '>') {
          volume = std::clamp(volume + (b == '<' ? -1 : 1), 0, 7);
        } else if (b == '[' || b == ']') {
          octave = std::clamp(octave + (b == '[' ? -1 : 1), 0, 5);
        } else if (b == '.') {
          count++;
        } else {
          const char* found = std::strchr(scale, b);
          int32_t position = b && found ? int32_t(found - scale) : 0;
          if (print_byte(s, i) == '#') position++, i++;
          if (print_byte(s, i) == '-') position--, i++;
          if (print_byte(s, i) >= '0' && print_byte(s, i) <= '5') octave = print_byte(s, i++) - '0';
          notes.notes[count++] = {std::clamp(position + 12 * octave, 0, 63), instrument & 7, volume, effect, 0};
        }
      }
    }
  }
  print_play_sfx(slot, define ? &notes : nullptr);
  // The byte that ended the sequence goes with it, except a line break, which still breaks the line
  // (and the zero that ends the text).
  if (print_byte(s, i) == ' ') i++;
  return i;
}

void print_play_sfx(int32_t slot, const sfx_record* notes) {
  cart_record* cart = pstate.live_cart;
  if (!cart) return;
  sfx_record& sfx = cart->sound.sfx[slot & 63];
  if (notes) {
    // The mixer may be reading this slot: change it under the audio lock.
    vell_audio_lock lock;
    sfx = *notes;
  }
  // A stopped cart leaves the sound silenced; playing lifts it, as the sfx function does.
  if (!mirl6_cart_running() && vell_state.audio_silenced.load()) {
    vmusic_stop(nullptr, 0);
    vell_stop_all_sounds();
    vell_state.audio_silenced = 0;
  }
  vell_play_sfx_ex(&sfx, 0, 0, &cart->sound, -1);
}
