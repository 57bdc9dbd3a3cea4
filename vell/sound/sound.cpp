// Library sound records: creation with their sample block, access to the samples, destruction.
#include "vell/sound/sound.h"

#include "vell/core/vell.h"
#include "vell/core/mem.h"

int64_t vell_sound_block_bytes(int64_t sample_count, int64_t bits_per_sample) {
  if (sample_count < 0 || bits_per_sample < 0) return -1;
  // Integer division: 12-bit samples count as 1 byte, and widths below 8 give 0 bytes. For
  // example, 1000 samples at 16 bits is 2000 bytes.
  int64_t bytes = sample_count * (bits_per_sample / 8);
  return bytes > VELL_MAX_BLOCK ? -1 : bytes;
}

vell_sound* vell_create_sound(int32_t sample_count, int32_t bits_per_sample) {
  int64_t bytes = vell_sound_block_bytes(sample_count, bits_per_sample);
  if (bytes < 0) return nullptr;
  // calloc leaves every other field zero, including looping.
  auto* s = static_cast<vell_sound*>(vell_calloc(int32_t(sizeof(vell_sound))));
  if (!s) return nullptr;
  s->sample_count = uint32_t(sample_count);
  s->bits_per_sample = uint32_t(bits_per_sample);
  s->frequency = 22050;
  s->channel_count = 1;
  s->playback_volume = 256;
  s->playing_channel = -1;
  // If this allocation fails, the sound still exists with a null block; play_samples points at the
  // same block.
  s->sample_block = static_cast<uint8_t*>(vell_malloc(int32_t(bytes)));
  s->play_samples = s->sample_block;
  vell_items_created++;
  return s;
}

void vell_destroy_sound(vell_sound* s) {
  if (!s) return;
  // Channels that still hold the sound are not cleared here; vell_sound_forget does that.
  vell_free(s->sample_block);
  vell_free(s);
  vell_items_created--;
}

// Hands out the block itself; vell_sound_release does nothing.
uint8_t* vell_sound_lock(vell_sound* s) { return s ? s->sample_block : nullptr; }

void vell_sound_release(vell_sound*) {}

void vsound_set_frequency(vell_sound* s, uint32_t frequency) {
  if (s) s->frequency = frequency;
}
