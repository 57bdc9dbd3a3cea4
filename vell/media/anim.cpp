// Animation records: actors, their keyframe channels and the growth of both.
#include "vell/media/anim.h"

#include <cstdio>
#include <cstring>

#include "vell/core/vell.h"
#include "vell/core/mem.h"

namespace {

// Frees every channel the actor owns and nulls each pointer, so a partly built actor (as
// vanim_new_actor leaves on failure) is handled too: its null slots reach
// vell_destroy_anim_channel, which returns on null. The bone count is reset last so it matches the
// freed array.
void destroy_actor_channels(vell_actor* a) {
  for (auto*& c : a->vector_channels) {
    vell_destroy_anim_channel(c);
    c = nullptr;
  }
  if (a->bone_channels) {
    for (int32_t i = 0; i < vactor_bone_channel_count(a); i++) vell_destroy_anim_channel(a->bone_channels[i]);
    vell_free(a->bone_channels);
    a->bone_channels = nullptr;
  }
  vactor_bone_channel_count(a) = 0;
  vell_destroy_anim_channel(a->command_channel);
  a->command_channel = nullptr;
}

}  // namespace

// calloc zeroes count, capacity and the actors pointer, so the first vanim_new_actor grows from
// nothing; vell_destroy_anim balances the created-items count.
vell_anim* vell_create_anim() {
  auto* a = static_cast<vell_anim*>(vell_calloc(int32_t(sizeof(vell_anim))));
  if (a) vell_items_created++;
  return a;
}

void vell_clear_anim(vell_anim* anim) {
  // Pops actors from the end and frees each one's channels; the actors array and its capacity stay
  // for reuse.
  if (!anim) return;
  while (anim->actor_count > 0) destroy_actor_channels(&anim->actors[--anim->actor_count]);
}

void vell_destroy_anim(vell_anim* anim) {
  if (!anim) return;
  vell_clear_anim(anim);
  vell_free(anim->actors);
  vell_free(anim);
  vell_items_created--;
}

int32_t vanim_new_actor(vell_anim* anim) {
  if (!anim) return -1;
  // Capacity goes 0, 4, 12, 28, 60 as the list fills.
  if (anim->actor_count >= anim->actor_capacity) {
    // Room for more than one, so a long actor list does not copy itself once per actor.
    int64_t cap = int64_t(anim->actor_capacity) * 2 + 4;
    int64_t bytes = cap * int64_t(sizeof(vell_actor));
    // The size is checked in 64 bits before it is narrowed for vell_realloc.
    if (bytes > VELL_MAX_BLOCK) return -1;
    auto* grown = static_cast<vell_actor*>(vell_realloc(anim->actors, int32_t(bytes)));
    if (!grown) return -1;
    anim->actors = grown;
    anim->actor_capacity = int32_t(cap);
  }
  int32_t i = anim->actor_count;
  vell_actor* a = &anim->actors[i];
  // The slot may hold a deleted actor's copied record: zeroing it makes bone_channels null and the
  // bone count 0 before channels are made. Index 3 is named "actor3".
  std::memset(a, 0, sizeof *a);
  std::snprintf(a->name, sizeof a->name, "actor%d", i);
  for (int32_t& w : a->words) w = -1;
  a->vector_channels[0] = vell_create_anim_channel(VELL_VECTOR_STATE_SIZE);
  a->vector_channels[1] = vell_create_anim_channel(VELL_VECTOR_STATE_SIZE);
  a->vector_channels[2] = vell_create_anim_channel(VELL_VECTOR_STATE_SIZE);
  a->command_channel = vell_create_anim_channel(VELL_COMMAND_STATE_SIZE);
  // The count covers the new actor only while all four channels exist; on failure whichever were
  // created are freed, and the grown array is kept.
  anim->actor_count++;
  if (!a->vector_channels[0] || !a->vector_channels[1] || !a->vector_channels[2] || !a->command_channel) {
    anim->actor_count--;
    destroy_actor_channels(a);
    return -1;
  }
  return i;
}

void vanim_delete_actor(vell_anim* anim, int32_t i) {
  if (!anim || i < 0 || i >= anim->actor_count) return;
  destroy_actor_channels(&anim->actors[i]);
  anim->actor_count--;
  // The last actor is moved into the freed slot, so order is not kept: deleting index 1 of 5 moves
  // actor 4 to index 1. The old last slot is no longer counted, so its pointers have one owner.
  if (i != anim->actor_count) anim->actors[i] = anim->actors[anim->actor_count];
}

int vactor_set_num_bone_channels(vell_actor* a, int32_t n) {
  // The byte size of n pointers is checked in 64 bits before any channel is touched.
  if (!a || n < 0 || int64_t(n) * int64_t(sizeof(void*)) > VELL_MAX_BLOCK) return -1;
  int32_t old = vactor_bone_channel_count(a);
  // When shrinking, channels past n are destroyed before the slot array is resized.
  for (int32_t i = n; i < old; i++) vell_destroy_anim_channel(a->bone_channels[i]);
  if (n == 0) {
    vell_free(a->bone_channels);
    a->bone_channels = nullptr;
  } else {
    auto** grown = static_cast<vell_anim_channel**>(vell_realloc(a->bone_channels, n * int32_t(sizeof(void*))));
    if (!grown) return -1;
    for (int32_t i = old; i < n; i++) grown[i] = nullptr;
    a->bone_channels = grown;
  }
  vactor_bone_channel_count(a) = n;
  return 0;
}

// calloc leaves count, capacity and all three arrays empty; a state size below 1 yields null.
vell_anim_channel* vell_create_anim_channel(int32_t state_size) {
  if (state_size < 1) return nullptr;
  auto* c = static_cast<vell_anim_channel*>(vell_calloc(int32_t(sizeof(vell_anim_channel))));
  if (c) c->state_size = state_size;
  return c;
}

void vell_destroy_anim_channel(vell_anim_channel* c) {
  if (!c) return;
  vell_free(c->states);
  vell_free(c->times);
  vell_free(c->modes);
  vell_free(c);
}

int vanim_channel_set_num_states(vell_anim_channel* c, int32_t n) {
  if (!c || n < 0) return -1;
  // Only growth reallocates; a smaller n just lowers count and keeps the arrays and their
  // capacity.
  if (n > c->capacity) {
    int64_t state_bytes = int64_t(n) * c->state_size;
    // times and modes take 4 bytes per state next to the state bytes.
    if (state_bytes > VELL_MAX_BLOCK || int64_t(n) * 4 > VELL_MAX_BLOCK) return -1;
    // Each pointer is stored as soon as its realloc succeeds; capacity and count change only at
    // the end, so a failed later realloc leaves them as they were.
    auto* states = static_cast<uint8_t*>(vell_realloc(c->states, int32_t(state_bytes)));
    if (!states) return -1;
    c->states = states;
    auto* times = static_cast<int32_t*>(vell_realloc(c->times, n * 4));
    if (!times) return -1;
    c->times = times;
    auto* modes = static_cast<int32_t*>(vell_realloc(c->modes, n * 4));
    if (!modes) return -1;
    c->modes = modes;
    // Zeroes only the new tail: capacity 2, n 5, state size 12 clears bytes 24 to 59 of states and
    // entries 2 to 4 of times and modes.
    std::memset(states + int64_t(c->capacity) * c->state_size, 0, size_t(state_bytes - int64_t(c->capacity) * c->state_size));
    std::memset(times + c->capacity, 0, size_t(n - c->capacity) * 4);
    std::memset(modes + c->capacity, 0, size_t(n - c->capacity) * 4);
    c->capacity = n;
  }
  c->count = n;
  return 0;
}

// Keeps the arrays and capacity; only the count drops.
void vanim_channel_clear(vell_anim_channel* c) {
  if (c) c->count = 0;
}
