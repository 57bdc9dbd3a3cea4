// Skeletal animations: actors made of keyframe channels (three vector channels, one channel per
// bone, a command channel), as the pod files create them. Evaluation comes with the animation code
// proper.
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
