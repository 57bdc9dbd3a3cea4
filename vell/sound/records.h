// A cart's sound as the mixer reads it: sound effects, notes and music patterns, held in a
// cart_sound. The console's cart record holds one (console/machine/cart.h); the mixer plays its
// effects and patterns on the audio thread and knows a cart by the address of its cart_sound.
#pragma once

#include <cstdint>

constexpr int32_t CART_SFX_COUNT = 64;
constexpr int32_t CART_PATTERN_COUNT = 64;
constexpr int32_t SFX_NOTE_COUNT = 32;

struct sfx_note {
  int32_t pitch;     // 0-63
  int32_t waveform;  // 0-7
  int32_t volume;    // 0-7
  int32_t effect;    // 0-7
  int32_t custom;    // 0 or 128: play sound effect `waveform` of the owning cart as the instrument
};

struct sfx_record {
  int32_t filters;      // bits 1-7 of the flag byte
  int32_t editor_mode;  // bit 0 of the flag byte
  int32_t speed;        // ticks per note (the mixer treats < 1 as 1)
  int32_t loop_start;
  int32_t loop_end;
  sfx_note notes[SFX_NOTE_COUNT];
  int32_t reserved[5];  // unused; keeps the record at the 680 bytes the editors' sound snapshots store
};
static_assert(sizeof(sfx_record) == 680);

// One music pattern as a value: a cart keeps patterns in two parallel tables (`music_channels`,
// `music_flags`); console/machine/cart.h reads and writes one pattern across both.
struct music_pattern {
  uint32_t channels[4];  // sound-effect index in bits 0-5, bit 6 set when the channel is silent
  uint32_t flags;        // bit 0 loop start, bit 1 loop back, bit 2 stop, bit 3 kept
};

// Effects 0-7 are also the custom instruments of the cart's notes. Written on the main thread only
// under the audio lock, read by the mixer without it.
struct cart_sound {
  sfx_record sfx[CART_SFX_COUNT];
  uint32_t music_channels[CART_PATTERN_COUNT][4];
  uint32_t music_flags[CART_PATTERN_COUNT];
};
