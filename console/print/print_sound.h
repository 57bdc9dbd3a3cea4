// The print engine's sound code handing a sound effect to the player: a definition is built into a
// slot of the live cart's sound effects, then the slot is played on any free channel.
#pragma once

#include <cstdint>

struct print_state;
struct sfx_record;

// Code 7: plays a sound effect, or builds one into a live cart slot and plays it. i indexes the
// byte after the code; returns the index behind the sequence.
int32_t print_sound_code(print_state* s, int32_t i);
// notes null: play the slot as it is; else the slot becomes a copy of notes first.
void print_play_sfx(int32_t slot, const sfx_record* notes);
