// The print engine's sound code: builds a sound effect into a live cart slot and plays it.
#include "console/print/print_sound.h"

#include <cstring>

#include "console/machine/cart.h"
#include "console/gfx/gfx_state.h"
#include "console/services.h"
#include "console/print/print.h"
#include "vell/sound/audio.h"
#include "vell/core/vell.h"

void print_play_sfx(int32_t slot, const print_sfx_notes* notes) {
  cart_record* cart = pstate.live_cart;
  if (!cart) return;
  sfx_record& sfx = cart->sfx[slot & 63];
  if (notes) {
    // The mixer may be reading this slot: change it under the audio lock.
    vell_audio_lock lock;
    std::memset(&sfx, 0, sizeof sfx);
    sfx.speed = notes->speed;
    sfx.loop_start = notes->loop_start;
    sfx.loop_end = notes->loop_end;
    sfx.filters = notes->filters;
    for (int32_t i = 0; i < SFX_NOTE_COUNT; i++) {
      const print_sfx_note& n = notes->note[i];
      sfx.notes[i] = {n.pitch, n.waveform, n.volume, n.effect, 0};
    }
  }
  // A stopped cart leaves the sound silenced; playing lifts it, as the sfx function does.
  if (!mirl6_cart_running() && vell_state.audio_silenced.load()) {
    vmusic_stop(nullptr, 0);
    vell_stop_all_sounds();
    vell_state.audio_silenced = 0;
  }
  vell_play_sfx_ex(&sfx, 0, 0, cart, -1);
}
