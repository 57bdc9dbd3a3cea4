// Synth graphs: up to 32 oscillator and filter nodes that render into a sound. The records, their
// creation and destruction, and the "VSYN" chunk the pod files carry; generation comes with the
// synthesiser proper.
#pragma once

#include <cstdint>

struct vell_file;
struct vell_sound;

constexpr int VELL_SYNTH_NODES = 32;
constexpr int VELL_SYNTH_PARAMS = 16;
constexpr int VELL_SYNTH_WAVE_TABLE = 64;
constexpr int VELL_SYNTH_SAVED_NODES = 16;   // nodes written by vell_serialise_synth
constexpr int VELL_SYNTH_SAVED_PARAMS = 8;   // parameters written per node

struct synth_param {
  int32_t base;      // 16.16
  int32_t current;
  int32_t source;    // node driving it
  int32_t mod_kind;  // 0 none, 1 add, 2 multiply
};

struct synth_node {
  int32_t node_type;  // 0 empty, 1 oscillator, 2 filter
  int32_t subtype;
  int32_t node_flags;
  synth_param params[VELL_SYNTH_PARAMS];
  int8_t wave_table[VELL_SYNTH_WAVE_TABLE];
  int32_t wave_length;
  int32_t* buffer;    // buffer_length values, null until evaluated
  int32_t node_extra;
};

struct vell_synth {
  int32_t buffer_length;
  int32_t seed;
  synth_node nodes[VELL_SYNTH_NODES];
  vell_sound* rendered_sound;
  int32_t generating;
  int32_t next_node;
  int32_t output_node;
};

vell_synth* vell_create_synth(int32_t n);
void vell_destroy_synth(vell_synth* synth);
void vell_synth_clear_buffers(vell_synth* synth);
// Writes the whole "VSYN" chunk, id included. Returns 0.
int vell_serialise_synth(vell_synth* synth, vell_file* file);
