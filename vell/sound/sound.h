// Library sounds: a block of samples with its format, as pods and the synth graph make them.
// Playing them on the mixer's channels 8-15 comes with the mixer.
#pragma once

#include <cstdint>

struct vell_sound {
  uint32_t sample_count;
  uint32_t bits_per_sample;
  uint32_t frequency;        // 22050 at creation
  uint32_t channel_count;    // 1 at creation
  uint8_t* sample_block;     // sample_count * (bits_per_sample / 8) bytes, zeroed
  uint8_t* play_samples;     // what the mixer reads: the same block
  uint32_t looping;
  uint32_t playback_volume;  // 256 at creation
  int32_t playing_channel;   // -1 when idle
};

// The sample block's size in bytes for a count and a sample width, or -1 when it is too big.
int64_t vell_sound_block_bytes(int64_t sample_count, int64_t bits_per_sample);

// NULL when the record cannot be allocated, or for a negative count or width; a sound whose
// block alone could not be allocated exists with a null block.
vell_sound* vell_create_sound(int32_t sample_count, int32_t bits_per_sample);
void vell_destroy_sound(vell_sound* sound);
uint8_t* vell_sound_lock(vell_sound* sound);
void vell_sound_release(vell_sound* sound);
void vsound_set_frequency(vell_sound* sound, uint32_t frequency);
