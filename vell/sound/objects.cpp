// Library sounds on channels 8-15, the queries over all channels and the recording of the mixed
// output into a growable buffer.
#include "vell/core/vell.h"
#include "vell/files/disk.h"
#include "vell/sound/audio.h"
#include "vell/sound/mixer.h"
#include "vell/sound/op_lock.h"
#include "vell/sound/playback.h"
#include "vell/sound/sound.h"

// Made by the first vell_audio_rec with 352000 bytes and kept for later recordings; vell_audio_end
// hands out this same buffer without giving up ownership.
vell_file* vell_audio_buffer = nullptr;

namespace {

// A channel counts as free only when it holds no library sound, no sound effect and no music.
bool is_free(const mixer_channel& c) { return !c.sound && !c.sfx && !c.is_music; }

// The channel number is range-checked and must still hold this sound, so a channel that has since
// been taken by something else is not cut off.
void stop_where_playing(vell_sound* s) {
  if (s->playing_channel >= 0 && s->playing_channel < MIXER_CHANNELS && ms0[s->playing_channel].sound == s) {
    vell_clear_channel(&ms0[s->playing_channel]);
    s->playing_channel = -1;
  }
}

}  // namespace

void vell_stop_sound(vell_sound* s) {
  if (!s || !vell_sound_inited) return;
  sound_op_lock lock;
  stop_where_playing(s);
}

void vell_sound_forget(vell_sound* s) {
  if (!s) return;
  sound_op_lock lock;
  // Whatever started it, no channel may go on reading a block about to be freed.
  for (mixer_channel& ch : ms0)
    if (ch.sound == s) vell_clear_channel(&ch);
  // Reset so that vell_sound_is_playing reports 0 even if no channel held the sound.
  s->playing_channel = -1;
}

void vell_play_sound(vell_sound* s) {
  if (!s || !vell_sound_inited) return;
  sound_op_lock lock;
  // A sound that is already playing restarts from the beginning instead of playing twice.
  stop_where_playing(s);
  int32_t c = -1;
  for (int32_t k = 8; k < 16 && c < 0; k++)
    if (is_free(ms0[k])) c = k;
  // With 8-15 all busy, only 12-15 can be taken over: the library sound with the fewest samples
  // loses its channel (e.g. 500, 200, 900, 300 samples takes channel 13). If none of them holds a
  // library sound, or the shortest one loops, nothing plays.
  if (c < 0) {
    for (int32_t k = 12; k < 16; k++)
      if (ms0[k].sound && (c < 0 || int32_t(ms0[k].sound->sample_count) < int32_t(ms0[c].sound->sample_count))) c = k;
    if (c < 0 || ms0[c].sound->looping) return;
  }
  s->playing_channel = c;
  ms0[c].sound = s;
  ms0[c].sound_pos = 0;
}

int vell_sound_is_playing(vell_sound* s) {
  // The record's channel number is checked before ms0 is indexed, and the lock is taken only for
  // the comparison.
  if (!s || s->playing_channel < 0 || s->playing_channel > 15) return 0;
  sound_op_lock lock;
  return ms0[s->playing_channel].sound == s ? 1 : 0;
}

void vsound_set_volume(vell_sound* s, uint32_t volume) {
  if (s && vell_sound_inited) s->playback_volume = volume;
}

int vell_get_sound_position(vell_sound*) { return 0; }
void vell_set_sound_position(vell_sound*, int) {}
int vell_sound_status(vell_sound*) { return 0; }

// A channel flagged as music but holding neither a library sound nor an effect does not count.
int vell_any_sound_is_playing() {
  sound_op_lock lock;
  for (const mixer_channel& ch : ms0)
    if (ch.sound || ch.sfx) return 1;
  return 0;
}

void vell_audio_rec() {
  sound_op_lock lock;
  if (!vell_audio_buffer) vell_audio_buffer = vell_create_buffer(352000);
  if (!vell_audio_buffer) return;
  // Every recording starts from an empty buffer. If the buffer cannot be created, recording stays
  // off.
  vell_audio_buffer->size = 0;
  vell_audio_buffer->position = 0;
  vell_state.recording = 1;
}

vell_file* vell_audio_end() {
  sound_op_lock lock;
  // Clearing the flag means a second call returns null until the next vell_audio_rec.
  if (!vell_state.recording) return nullptr;
  vell_state.recording = 0;
  return vell_audio_buffer;
}
