// Synth graphs: up to 32 oscillator and filter nodes that render into a sound. The records, their
// creation and destruction, and the "VSYN" chunk the pod files carry (synth.cpp); generation
// (synth_gen.cpp).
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

// ---- Generation (vell/sound/synth_gen.cpp) ---------------------------------------------------------
// Generation runs on the main thread with a generator of its own seeded with `seed`: the library
// generator, which the audio thread steps, is never touched. A failed allocation ends it cleanly.

// Renders the whole graph into target (null: the synth's own rendered_sound). Bit 0 of flags keeps
// the node buffers. Returns 0.
int vell_synth_generate(vell_synth* synth, vell_sound* target, int32_t flags);
// One node a call, only while `generating` is set.
void vell_synth_generate_slice(vell_synth* synth, vell_sound* target, int32_t flags);
// Renders a node (and the nodes it reads first) into its buffer. A node under evaluation, or a
// source outside 0..31, counts as absent.
void evaluate_synth_node(vell_synth* synth, synth_node* node);
void apply_synth_filter(vell_synth* synth, synth_node* node);
void apply_synth_filter_lphp(vell_synth* synth, synth_node* node);
void apply_synth_filter_delay(vell_synth* synth, synth_node* node);
void apply_synth_filter_reduce(vell_synth* synth, synth_node* node);
void apply_synth_filter_mix(vell_synth* synth, synth_node* node);
// `current` of P0-P7 at a value index (P0 and P7 doubled in oscillators, P1 halved in delays).
void evaluate_all_p(vell_synth* synth, synth_node* node, int32_t index);
int32_t fmul_i(int32_t a, int32_t b);  // 16.16 product over 64 bits, wrapped
void* synth_vell_calloc(int64_t size);  // zero-filled; null for a size of 0 or too big
