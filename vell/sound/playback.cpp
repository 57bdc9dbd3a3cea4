// Sound-effect playback on the 16 channel records: start (with the channel choice of console mode
// and library mode), stop, loop release and the queries of stat() and the print engine.
#include "vell/sound/playback.h"

#include <algorithm>
#include <cstring>

#include "vell/sound/op_lock.h"
#include "vell/core/vell.h"

namespace {

// Static storage returned by pointer; each call to vell_get_mirl6_mixer_state overwrites it.
mixer_state_record hist0;

bool console_mode() { return vell_config_load_word(vconfig.mixer_console_mode) != 0; }

bool is_free(const mixer_channel& c) { return !c.sound && !c.sfx && !c.is_music; }

// Prefers a free channel among 8-15. Otherwise it takes over the non-music effect with the
// smallest speed value. It returns -1 when every such channel holds only library sounds or music.
int32_t choose_library_channel() {
  for (int32_t c = 8; c < 16; c++)
    if (is_free(ms0[c])) return c;
  int32_t best = -1;
  for (int32_t c = 8; c < 16; c++) {
    const mixer_channel& ch = ms0[c];
    if (ch.sfx && !ch.is_music && (best < 0 || ch.sfx->speed < ms0[best].sfx->speed)) best = c;
  }
  return best;
}

// Console channels 0-3, each paired with k+4. Preference order: the whole pair is free; then k is
// free, its partner has no sound or effect, and k is not in the host music mask; then k is free
// and unmasked; last, an effect is taken over, where on equal speed the later channel wins.
int32_t choose_console_channel() {
  const uint32_t mask = vell_host_music_channel_mask();
  for (int32_t k = 0; k < 4; k++)
    if (is_free(ms0[k]) && is_free(ms0[k + 4])) return k;
  for (int32_t k = 0; k < 4; k++)
    if (is_free(ms0[k]) && !ms0[k + 4].sound && !ms0[k + 4].sfx && !(mask & (1u << k))) return k;
  for (int32_t k = 0; k < 4; k++)
    if (is_free(ms0[k]) && !(mask & (1u << k))) return k;
  int32_t best = -1;
  for (int32_t k = 0; k < 4; k++) {
    const mixer_channel& ch = ms0[k];
    if (ch.sfx && (!(mask & (1u << k)) || is_free(ms0[k + 4])) && (best < 0 || ch.sfx->speed <= ms0[best].sfx->speed))
      best = k;
  }
  return best;
}

}  // namespace

// tick_pos, slot and the other fields stay as they were; with sound and sfx null, the mixer has
// nothing to read.
void vell_clear_channel(mixer_channel* ch) {
  ch->sound = nullptr;
  ch->owner_cart = nullptr;
  ch->sfx = nullptr;
  ch->is_music = 0;
  ch->ticks_played = 0;
  ch->loop_enabled = 0;
}

int vell_play_sfx_ex(sfx_record* sfx, int offset, int length, cart_sound* owner, int channel) {
  sound_op_lock lock;
  if (length == 0) length = -1;
  if (channel < -1 || channel > 15) return -1;
  if (!sfx) {
    if (channel >= 0)
      vell_clear_channel(&ms0[channel]);
    else
      for (int32_t c = 0; c < (console_mode() ? 4 : 16); c++) vell_clear_channel(&ms0[c]);
    return -1;
  }
  int32_t c = channel;
  if (c < 0) c = console_mode() ? choose_console_channel() : choose_library_channel();
  if (c < 0) return -1;
  mixer_channel& ch = ms0[c];
  const int32_t s = sfx_speed(sfx);
  ch.sfx = sfx;
  // Channels 0, 4, 8 and 12 share slot 0, and so on for the other slots.
  ch.slot = uint32_t(c) & 3;
  ch.ticks_played = 0;
  // Starting note times ticks per note: offset 3 at speed 4 gives tick 12.
  ch.tick_pos = int32_t(uint32_t(offset) * uint32_t(s));
  ch.owner_cart = owner;
  // A length of -1 becomes 0xFFFFFFFF, and the product wraps in 32 bits, giving a very large tick
  // count (every note).
  ch.ticks_left = uint32_t(length) * uint32_t(s);
  ch.is_music = 0;
  ch.loop_enabled = 1;
  return c;
}

void vell_play_sfx(sfx_record* sfx, cart_sound* owner) {
  sound_op_lock lock;
  // Stops earlier copies first, so the effect plays on one channel only. A null sfx stops every
  // non-music channel and returns.
  vell_stop_sfx(sfx);
  if (!sfx) return;
  int length;
  // Bit 7 of loop_start plays every note. loop_start 8 with loop_end 0 plays 8 notes. A real loop
  // plays until released. Anything else plays 32 notes.
  if (sfx->loop_start & 128)
    length = 0;
  else if (sfx->loop_start >= 1 && sfx->loop_end == 0)
    length = sfx->loop_start;
  else if (sfx->loop_start < sfx->loop_end)
    length = -1;
  else
    length = 32;
  vell_play_sfx_ex(sfx, 0, length, owner, -1);
}

void vell_stop_sfx(sfx_record* sfx) {
  sound_op_lock lock;
  for (mixer_channel& ch : ms0)
    if (sfx ? ch.sfx == sfx : !ch.is_music) vell_clear_channel(&ch);
}

void vell_release_looping_mirl6_channel(int channel) {
  if (channel < -1 || channel > 15) return;
  sound_op_lock lock;
  for (int32_t c = 0; c < 16; c++)
    if (channel == -1 || channel == c) ms0[c].loop_enabled = 0;
}

void vell_stop_all_sounds() {
  sound_op_lock lock;
  for (mixer_channel& ch : ms0) vell_clear_channel(&ch);
}

int vell_sfx_is_playing(sfx_record* sfx) {
  sound_op_lock lock;
  if (!sfx) return 0;
  for (const mixer_channel& ch : ms0)
    if (ch.sfx == sfx) return 1;
  return 0;
}

int vell_get_sfx_playing_note(sfx_record* sfx) {
  sound_op_lock lock;
  if (!sfx) return -1;
  for (const mixer_channel& ch : ms0)
    if (ch.sfx == sfx) return ch.tick_pos / sfx_speed(sfx);
  return -1;
}

sfx_record* vell_get_mirl6_channel_sfx(int channel) {
  if (channel < 0 || channel > 15) return nullptr;
  sound_op_lock lock;
  return ms0[channel].sfx;
}

mixer_state_record* vell_get_mirl6_mixer_state(int c, int t) {
  sound_op_lock lock;
  hist0 = {};
  if (c == -1) {
    // On equal ticks the later channel wins.
    for (int32_t k = 0; k < 16; k++)
      if (ms0[k].sfx && ms0[k].is_music && (c < 0 || int32_t(ms0[k].ticks_played) >= int32_t(ms0[c].ticks_played)))
        c = k;
  }
  if (c < 0 || c > 15 || ms0[c].history_count <= 0) return &hist0;
  const mixer_channel& ch = ms0[c];
  const int32_t chn = vell_state.requested_audio_channels, rate = vell_state.requested_audio_rate;
  // The callback length is in bytes with two bytes per sample per channel; for example, 4096 bytes
  // in stereo is 1024 samples, or 23 ms at 44100 Hz.
  const int64_t samples = chn ? last_callback_len / (2 * chn) : last_callback_len;
  // A buffer shorter than a millisecond (or no device rate) counts as one.
  const int64_t d = std::max<int64_t>(rate > 0 ? samples * 1000 / rate : 0, 1);
  const int32_t count = std::min(ch.history_count, MIXER_HISTORY);
  // Spreads the time since the last callback across the history. For example, 10 ms into a 23 ms
  // callback with 8 entries gives index 10*7/23=3.
  int64_t index = std::max<int64_t>(0, int64_t(t) - ch.callback_time) * (count - 1) / d;
  index = std::clamp<int64_t>(index, 0, count - 1);
  hist0 = ch.history[index];
  return &hist0;
}
