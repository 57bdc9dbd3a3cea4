// The print engine's sound code handing a sound effect to the player: a definition is built into a
// slot of the live cart's sound effects, then the slot is played on any free channel.
#pragma once

#include <cstdint>

struct print_sfx_note {
  int32_t pitch, waveform, volume, effect;
};

struct print_sfx_notes {
  int32_t speed = 0, loop_start = 0, loop_end = 0, filters = 0;
  print_sfx_note note[32] = {};
};

// notes null: play the slot as it is.
void print_play_sfx(int32_t slot, const print_sfx_notes* notes);
