// Fuzz target: any bytes as a script of sound operations on the live cart: pokes into its sound
// effects and patterns (0x3100-0x42ff), raw record fields, the audio registers, sfx and music starts
// and stops, loop releases, fades, volumes, queries, and mixing at varied buffer lengths and device
// formats. Nothing may read or write outside a record or a buffer, divide by zero or hang.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "console/machine/cart.h"
#include "console/machine/mem.h"
#include "console/machine/state.h"
#include "tests/fuzz/fuzz_bytes.h"
#include "vell/core/vell.h"
#include "vell/sound/audio.h"
#include "vell/sound/mixer.h"
#include "vell/sound/playback.h"

namespace {

std::vector<int16_t> stream(12000);

// Mixed samples (at the mixer's 22050 Hz) one input may ask for: two of the channels' buffers, so a
// long buffer still goes in pieces and a sound effect at speed 1 plays all 32 notes. Every sample
// renders sixteen channels and mixes them down, so unbounded mixes made most inputs long.
constexpr int32_t kMixBudget = 2 * MIXER_BUFFER;
int32_t mix_left = 0;

// Mixes len stream bytes, cut to what is left of the budget; once it is spent only empty buffers go.
void mix(int32_t len) {
  if (len > 0 && mix_left == 0) return;
  const int32_t rate = vell_state.requested_audio_rate, chn = vell_state.requested_audio_channels;
  const int32_t frame_bytes = chn > 0 ? 2 * chn : 1;
  const int32_t bytes_per_sample = rate == 44100 ? 2 * frame_bytes : frame_bytes;
  len = std::min(len, mix_left * bytes_per_sample);
  mix_left -= len / bytes_per_sample;
  vell_mixer_callback_0(nullptr, stream.data(), len);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  if (!pstate.live_cart) pstate.live_cart = vell_create_mirl6_cart();
  cart_record* cart = pstate.live_cart;
  fuzz_bytes in{data, size};
  vconfig.headless = 0;
  vell_sound_init(22050, 1);
  static const int32_t formats[4][2] = {{22050, 1}, {44100, 2}, {22050, 2}, {0, 0}};
  const uint8_t f = in.byte();
  vell_state.requested_audio_rate = formats[f & 3][0];
  vell_state.requested_audio_channels = formats[f & 3][1];
  vell_config_store_word(vconfig.mixer_console_mode, (f >> 2) & 1);
  vell_config_store_word(vconfig.sound_volume, 256);
  vell_config_store_word(vconfig.music_volume, 256);
  for (int i = 0; i < 4; i++) audio_register_store(pstate, i, 0);
  pstate.music_channel_mask = 0;
  mix_left = kMixBudget;

  for (int ops = 0; in.more() && ops < 200; ops++) {
    switch (in.byte() % 16) {
      case 0: {
        const int32_t addr = 0x3100 + in.u16() % 0x1200;
        vell_audio_lock lock;
        mirl6_poke(&pstate, cart, addr, in.byte());
        break;
      }
      case 1: {
        // A field as a loader might leave it, whatever its range.
        sfx_record& s = cart->sound.sfx[in.byte() % 64];
        const int32_t v = in.i32();
        vell_audio_lock lock;
        switch (in.byte() % 8) {
          case 0: s.speed = v; break;
          case 1: s.loop_start = v; break;
          case 2: s.loop_end = v; break;
          case 3: s.filters = v; break;
          case 4: s.notes[v & 31].pitch = in.i32(); break;
          case 5: s.notes[v & 31].waveform = in.i32(); break;
          case 6: s.notes[v & 31].effect = in.i32(); break;
          default: cart->sound.music_channels[v & 63][v >> 8 & 3] = uint32_t(in.i32()); break;
        }
        break;
      }
      case 2: audio_register_store(pstate, in.byte() & 3, in.byte()); break;
      case 3: {
        sfx_record* s = &cart->sound.sfx[in.byte() % 64];
        const int offset = int8_t(in.byte()), length = int8_t(in.byte()), channel = int(in.byte() % 20) - 2;
        vell_play_sfx_ex(in.byte() & 1 ? s : nullptr, offset, length, &cart->sound, channel);
        break;
      }
      case 4: vell_play_sfx(&cart->sound.sfx[in.byte() % 64], &cart->sound); break;
      case 5: vell_stop_sfx(in.byte() & 1 ? &cart->sound.sfx[in.byte() % 64] : nullptr); break;
      case 6: {
        const int n = int8_t(in.byte());
        const int fade = in.u16() % 3000;
        pstate.music_channel_mask = in.byte() & 15;
        if (n < 0)
          vmusic_stop(nullptr, fade);
        else
          vell_play_mirl6_song(&cart->sound, n, fade);
        break;
      }
      case 7: vell_release_looping_mirl6_channel(int(in.byte() % 20) - 2); break;
      case 8: vell_stop_all_sounds(); break;
      case 9:
      case 10: {
        // Mostly short buffers (ticks and their parts), now and then one past the channels' 4096.
        mix(in.byte() * 7);
        break;
      }
      case 11: {
        mix(in.u16() % (2 * int(stream.size())));
        break;
      }
      case 12: {
        const int c = int(in.byte() % 20) - 2;
        vell_get_mirl6_mixer_state(c, in.i32());
        vell_get_mirl6_channel_sfx(c);
        vell_get_sfx_playing_note(&cart->sound.sfx[in.byte() % 64]);
        vell_music_is_playing();
        vell_get_mirl6_song_ticks();
        vell_update_music_fading();
        break;
      }
      case 13: {
        const int32_t v = in.i32();
        vell_config_store_word(in.byte() & 1 ? vconfig.sound_volume : vconfig.music_volume, v);
        break;
      }
      case 14: vell_config_store_word(vconfig.mixer_console_mode, in.byte() & 1); break;
      default: vell_stop_mirl6_song(in.byte() & 1 ? &cart->sound : nullptr); break;
    }
  }
  vell_stop_all_sounds();
  vmusic_stop(nullptr, 0);
  return 0;
}
