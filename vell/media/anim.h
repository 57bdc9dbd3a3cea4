// Skeletal animations: actors made of keyframe channels (three vector channels, one channel per
// bone, a command channel). The records here; editing and evaluating channels in
// vell/media/anim_eval.cpp.
#pragma once

#include <cstdint>

struct vell_anim_channel {
  int32_t count;       // states
  int32_t capacity;
  int32_t state_size;  // bytes a state
  uint8_t* states;     // capacity * state_size bytes
  int32_t* times;      // ascending
  int32_t* modes;      // 1: hold until the next state
};

constexpr int VELL_VECTOR_STATE_SIZE = 12;   // three floats
constexpr int VELL_BONE_STATE_SIZE = 16;     // yaw, pitch, roll, length
constexpr int VELL_COMMAND_STATE_SIZE = 24;  // command, integer, unused word, three floats

struct vell_actor {
  char name[32];
  int32_t word;                   // 0 for a new actor
  int32_t words[4];               // -1 for a new actor
  vell_anim_channel* vector_channels[3];
  vell_anim_channel** bone_channels;  // bone_channel_count entries, each may be null
  vell_anim_channel* command_channel;
  int32_t tail_words[3];          // tail_words[1] is the bone-channel count
  char second_name[32];           // kept from the pod file
};

struct vell_anim {
  int32_t actor_count;
  vell_actor* actors;
  int32_t words[2];               // set by the pod file
  int32_t actor_capacity;
};

inline int32_t& vactor_bone_channel_count(vell_actor* a) { return a->tail_words[1]; }

vell_anim* vell_create_anim();
void vell_destroy_anim(vell_anim* anim);
void vell_clear_anim(vell_anim* anim);
// The new actor's index, or -1 when the actor array cannot grow.
int32_t vanim_new_actor(vell_anim* anim);
void vanim_delete_actor(vell_anim* anim, int32_t i);
// Gives the actor n bone-channel slots (new ones null); 0, or -1 when that cannot be allocated.
int vactor_set_num_bone_channels(vell_actor* actor, int32_t n);

vell_anim_channel* vell_create_anim_channel(int32_t state_size);
void vell_destroy_anim_channel(vell_anim_channel* channel);
// 0, or -1 when the arrays cannot grow (the channel is unchanged then).
int vanim_channel_set_num_states(vell_anim_channel* channel, int32_t n);
void vanim_channel_clear(vell_anim_channel* channel);

// Removes state i (past the end: the last one; negative: nothing).
void vanim_channel_delete(vell_anim_channel* channel, int32_t i);
// A state at time t after every state at or before t; its data is what the slot held. The new
// index, or -1 when the arrays cannot grow.
int32_t vanim_channel_insert_state(vell_anim_channel* channel, int32_t t);
// The last state at or before t; 0 below two states or at or before the first time.
int32_t vanim_channel_index_for_t(const vell_anim_channel* channel, int32_t t);
// For command states: the state at t when its command matches, else the nearest earlier match,
// else the nearest later one; -1 when none.
int32_t vanim_channel_index_for_command(const vell_anim_channel* channel, int32_t t, int32_t command);
// Three-float states at t: blended linearly, or smoothly over four neighbours. An empty channel
// leaves out alone.
void vanim_channel_evaluate(const vell_anim_channel* channel, int32_t t, float* out);
void vanim_channel_evaluate_nonlinear(const vell_anim_channel* channel, int32_t t, float* out);
// first = (1, 1, 1), second = third = 0, then each vector channel with states evaluated linearly.
void vactor_evaluate(const vell_actor* actor, int32_t t, float* first, float* second, float* third);
// A bone data block for a model of bone_count bones: the bone channels that fit, then the root
// record after them from the command channel's command-2 state.
void vactor_evaluate_bones(const vell_actor* actor, int32_t t, float* out, int32_t bone_count);
