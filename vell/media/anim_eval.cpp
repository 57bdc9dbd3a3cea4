// Keyframe channels: deleting and inserting states, finding the state at a time, and evaluating
// vector, bone and command channels into the values and bone data blocks models use.
#include <cmath>
#include <cstring>
#include <numbers>

#include "vell/media/anim.h"

namespace {

constexpr int32_t kRootCommand = 2;

// The first n floats of state i, copied out: a state size that is no multiple of 4 leaves them
// unaligned.
struct floats4 {
  float v[4];
};
floats4 state_at(const vell_anim_channel* c, int32_t i, int n) {
  floats4 s{};
  std::memcpy(s.v, c->states + int64_t(i) * c->state_size, size_t(n) * 4);
  return s;
}

int32_t command_of(const vell_anim_channel* c, int32_t i) {
  int32_t word;
  std::memcpy(&word, c->states + int64_t(i) * c->state_size, 4);
  return word;
}

// The first state whose time is after t (binary search; any order of times stays in bounds).
int32_t first_after(const vell_anim_channel* c, int32_t t) {
  int32_t lo = 0, hi = c->count;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (c->times[mid] <= t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The blend of state i towards i + 1 at t, or -1 where state i stands alone: the last state,
// before the first time, or two states at one time (whose blend would divide by zero).
float blend_fraction(const vell_anim_channel* c, int32_t i, int32_t t) {
  if (i >= c->count - 1 || t < c->times[0] || c->times[i + 1] == c->times[i]) return -1.0f;
  return float(double(int64_t(t) - c->times[i]) / double(int64_t(c->times[i + 1]) - c->times[i]));
}

void lerp(const float* a, const float* b, float f, int n, float* out) {
  for (int k = 0; k < n; k++) out[k] = a[k] * (1.0f - f) + b[k] * f;
}

}  // namespace

void vanim_channel_delete(vell_anim_channel* c, int32_t i) {
  if (!c || i < 0 || c->count <= 0) return;
  if (i < c->count - 1) {
    const int32_t later = c->count - 1 - i;
    std::memmove(c->states + int64_t(i) * c->state_size, c->states + int64_t(i + 1) * c->state_size,
                 size_t(later) * size_t(c->state_size));
    std::memmove(c->times + i, c->times + i + 1, size_t(later) * 4);
    std::memmove(c->modes + i, c->modes + i + 1, size_t(later) * 4);
  }
  c->count--;
}

int32_t vanim_channel_insert_state(vell_anim_channel* c, int32_t t) {
  if (!c || c->count == INT32_MAX) return -1;
  const int32_t at = first_after(c, t), old = c->count;
  if (vanim_channel_set_num_states(c, old + 1) != 0) return -1;
  const int32_t later = old - at;
  std::memmove(c->states + int64_t(at + 1) * c->state_size, c->states + int64_t(at) * c->state_size,
               size_t(later) * size_t(c->state_size));
  std::memmove(c->times + at + 1, c->times + at, size_t(later) * 4);
  std::memmove(c->modes + at + 1, c->modes + at, size_t(later) * 4);
  c->times[at] = t;
  c->modes[at] = 0;
  return at;
}

int32_t vanim_channel_index_for_t(const vell_anim_channel* c, int32_t t) {
  if (!c || c->count < 2 || t <= c->times[0]) return 0;
  const int32_t i = first_after(c, t) - 1;
  return i < 0 ? 0 : i;
}

int32_t vanim_channel_index_for_command(const vell_anim_channel* c, int32_t t, int32_t command) {
  if (!c || c->count <= 0 || c->state_size < 4) return -1;
  const int32_t i = vanim_channel_index_for_t(c, t);
  for (int32_t j = i; j >= 0; j--)
    if (command_of(c, j) == command) return j;
  for (int32_t j = i + 1; j < c->count; j++)
    if (command_of(c, j) == command) return j;
  return -1;
}

void vanim_channel_evaluate(const vell_anim_channel* c, int32_t t, float* out) {
  if (!c || c->count <= 0 || c->state_size < 12) return;
  const int32_t i = vanim_channel_index_for_t(c, t);
  const float f = blend_fraction(c, i, t);
  if (f < 0.0f) std::memcpy(out, state_at(c, i, 3).v, 12);
  else lerp(state_at(c, i, 3).v, state_at(c, i + 1, 3).v, f, 3, out);
}

void vanim_channel_evaluate_nonlinear(const vell_anim_channel* c, int32_t t, float* out) {
  if (!c || c->count <= 0 || c->state_size < 12) return;
  const int32_t i = vanim_channel_index_for_t(c, t);
  const float f = blend_fraction(c, i, t);
  if (f < 0.0f) {
    std::memcpy(out, state_at(c, i, 3).v, 12);
    return;
  }
  // Four neighbours weighted by a cosine window two states wide on each side.
  float sum[3] = {}, weight = 0.0f;
  for (int32_t n = -1; n <= 2; n++) {
    const float d = float(n) - f;
    const float w = std::cos(d * std::numbers::pi_v<float> / 2) * (2.0f - std::fabs(d)) / 2.0f;
    int32_t k = i + n;
    k = k < 0 ? 0 : k >= c->count ? c->count - 1 : k;
    const floats4 s = state_at(c, k, 3);
    for (int j = 0; j < 3; j++) sum[j] += w * s.v[j];
    weight += std::fabs(w);
  }
  for (int j = 0; j < 3; j++) out[j] = weight != 0.0f ? sum[j] / weight : 0.0f;
}

void vactor_evaluate(const vell_actor* a, int32_t t, float* first, float* second, float* third) {
  float* outs[3] = {first, second, third};
  for (int k = 0; k < 3; k++) {
    const float v = k == 0 ? 1.0f : 0.0f;
    outs[k][0] = outs[k][1] = outs[k][2] = v;
    if (a && a->vector_channels[k] && a->vector_channels[k]->count > 0)
      vanim_channel_evaluate(a->vector_channels[k], t, outs[k]);
  }
}

void vactor_evaluate_bones(const vell_actor* a, int32_t t, float* out, int32_t bone_count) {
  if (!a || !out || bone_count < 0) return;
  int32_t channels = a->bone_channels ? a->tail_words[1] : 0;
  if (channels > bone_count) channels = bone_count;
  for (int32_t k = 0; k < channels; k++) {
    const vell_anim_channel* c = a->bone_channels[k];
    if (!c || c->count <= 0 || c->state_size < 16) continue;
    float* dst = &out[int64_t(k) * 4];
    const int32_t i = c->count == 1 ? 0 : vanim_channel_index_for_t(c, t);
    const float f = c->modes[i] == 1 ? -1.0f : blend_fraction(c, i, t);
    if (f < 0.0f) std::memcpy(dst, state_at(c, i, 4).v, 16);
    else lerp(state_at(c, i, 4).v, state_at(c, i + 1, 4).v, f, 4, dst);
  }
  const vell_anim_channel* cmd = a->command_channel;
  if (!cmd || cmd->count <= 0 || cmd->state_size < 24) return;
  const int32_t i = cmd->count == 1 ? (command_of(cmd, 0) == kRootCommand ? 0 : -1)
                                    : vanim_channel_index_for_command(cmd, t, kRootCommand);
  if (i < 0) return;
  const uint8_t* s = cmd->states + int64_t(i) * cmd->state_size;
  float* root = &out[int64_t(bone_count) * 4];
  std::memcpy(root, s + 12, 12);  // words 3-5: the root position
  std::memcpy(root + 3, s + 4, 4);  // word 1: the root bone
}
