// Skeletal animation: channel editing and lookup, linear and smooth evaluation, actors, and a
// model skinned by an actor's bone channels.
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "test_support.h"
#include "vell/media/anim.h"
#include "vell/media/model.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

struct channel_ptr {
  vell_anim_channel* c;
  explicit channel_ptr(int32_t size) : c(vell_create_anim_channel(size)) {}
  ~channel_ptr() { vell_destroy_anim_channel(c); }
};

// A channel of the given states (three or four floats each), times and modes.
void fill(vell_anim_channel* c, const std::vector<std::vector<float>>& states, const std::vector<int32_t>& times,
          const std::vector<int32_t>& modes = {}) {
  ASSERT_EQ(vanim_channel_set_num_states(c, int32_t(states.size())), 0);
  for (size_t i = 0; i < states.size(); i++) {
    if (!states[i].empty()) std::memcpy(c->states + i * size_t(c->state_size), states[i].data(), states[i].size() * 4);
    c->times[i] = times[i];
    c->modes[i] = i < modes.size() ? modes[i] : 0;
  }
}

void set_command(vell_anim_channel* c, int32_t i, int32_t command, int32_t bone, float x, float y, float z) {
  uint8_t* s = c->states + int64_t(i) * c->state_size;
  std::memcpy(s, &command, 4);
  std::memcpy(s + 4, &bone, 4);
  const float pos[3] = {x, y, z};
  std::memcpy(s + 12, pos, 12);
}

TEST(AnimChannel, LinearEvaluation) {
  channel_ptr ch(VELL_VECTOR_STATE_SIZE);
  fill(ch.c, {{0, 0, 0}, {10, 20, 30}}, {0, 10});
  struct row {
    int32_t t;
    float x, y, z;
  };
  for (const row& r : std::vector<row>{{5, 5, 10, 15}, {15, 10, 20, 30}, {-5, 0, 0, 0}, {0, 0, 0, 0},
                                       {10, 10, 20, 30}, {1, 1, 2, 3}, {INT32_MIN, 0, 0, 0}, {INT32_MAX, 10, 20, 30}}) {
    float out[3] = {-1, -1, -1};
    vanim_channel_evaluate(ch.c, r.t, out);
    EXPECT_NEAR(out[0], r.x, 1e-5f) << r.t;
    EXPECT_NEAR(out[1], r.y, 1e-5f) << r.t;
    EXPECT_NEAR(out[2], r.z, 1e-5f) << r.t;
  }
  // Times at the ends of the int32 range blend without overflow.
  fill(ch.c, {{0, 0, 0}, {10, 20, 30}}, {INT32_MIN, INT32_MAX});
  float mid[3];
  vanim_channel_evaluate(ch.c, 0, mid);
  EXPECT_NEAR(mid[0], 5.0f, 1e-3f);
  // Two states at one time give the first, unblended.
  fill(ch.c, {{1, 1, 1}, {2, 2, 2}}, {5, 5});
  float same[3];
  vanim_channel_evaluate(ch.c, 5, same);
  EXPECT_EQ(same[0], 1.0f);
  // An empty channel leaves out alone.
  vanim_channel_clear(ch.c);
  float untouched[3] = {7, 7, 7};
  vanim_channel_evaluate(ch.c, 5, untouched);
  EXPECT_EQ(untouched[0], 7.0f);
}

TEST(AnimChannel, SmoothEvaluation) {
  channel_ptr ch(VELL_VECTOR_STATE_SIZE);
  fill(ch.c, {{0, 0, 0}, {4, 8, -4}, {8, 0, 0}, {2, 2, 2}}, {0, 10, 20, 30});
  for (int32_t i = 0; i < 4; i++) {
    float out[3];
    vanim_channel_evaluate_nonlinear(ch.c, ch.c->times[i], out);
    const auto* s = reinterpret_cast<const float*>(ch.c->states + i * 12);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(out[k], s[k], 1e-5f) << "state " << i << " at its own time";
  }
  // Half way the two middle states weigh the same and the outer ones likewise.
  float half[3];
  vanim_channel_evaluate_nonlinear(ch.c, 15, half);
  const float w1 = std::cos(-1.5f * kPi / 2) * (2 - 1.5f) / 2, w0 = std::cos(-0.5f * kPi / 2) * (2 - 0.5f) / 2;
  const float want = (w1 * 0 + w0 * 4 + w0 * 8 + w1 * 2) / (2 * std::fabs(w1) + 2 * w0);
  EXPECT_NEAR(half[0], want, 1e-5f);
  // Outside the times: the first or last state.
  float before[3], after[3];
  vanim_channel_evaluate_nonlinear(ch.c, -100, before);
  vanim_channel_evaluate_nonlinear(ch.c, 100, after);
  EXPECT_EQ(before[1], 0.0f);
  EXPECT_EQ(after[1], 2.0f);
}

TEST(AnimChannel, InsertDeleteAndLookup) {
  channel_ptr ch(VELL_VECTOR_STATE_SIZE);
  fill(ch.c, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {0, 10, 20});
  struct row {
    int32_t t, index_for_t;
  };
  for (const row& r : std::vector<row>{{-5, 0}, {0, 0}, {9, 0}, {10, 1}, {19, 1}, {20, 2}, {500, 2}})
    EXPECT_EQ(vanim_channel_index_for_t(ch.c, r.t), r.index_for_t) << r.t;

  // At an existing time the new state goes after it, holding a copy of its successor.
  EXPECT_EQ(vanim_channel_insert_state(ch.c, 10), 2);
  EXPECT_EQ(ch.c->count, 4);
  EXPECT_EQ(ch.c->capacity, 4) << "grown to exactly count + 1";
  const std::vector<int32_t> times(ch.c->times, ch.c->times + 4);
  EXPECT_EQ(times, (std::vector<int32_t>{0, 10, 10, 20}));
  EXPECT_EQ(reinterpret_cast<float*>(ch.c->states)[2 * 3], 3.0f);
  EXPECT_EQ(vanim_channel_insert_state(ch.c, -1), 0) << "below the first time";
  EXPECT_EQ(vanim_channel_insert_state(ch.c, 99), 5);
  EXPECT_EQ(ch.c->modes[5], 0);

  vanim_channel_delete(ch.c, 0);
  EXPECT_EQ(ch.c->times[0], 0);
  vanim_channel_delete(ch.c, 100);  // past the end: the last one
  EXPECT_EQ(ch.c->count, 4);
  EXPECT_EQ(ch.c->times[3], 20);
  vanim_channel_delete(ch.c, -1);
  EXPECT_EQ(ch.c->count, 4);
  vanim_channel_clear(ch.c);
  vanim_channel_delete(ch.c, 0);
  EXPECT_EQ(ch.c->count, 0);
  EXPECT_EQ(vanim_channel_insert_state(ch.c, 3), 0);
  EXPECT_EQ(vanim_channel_index_for_t(nullptr, 3), 0);
}

TEST(AnimChannel, CommandLookup) {
  channel_ptr ch(VELL_COMMAND_STATE_SIZE);
  ASSERT_EQ(vanim_channel_set_num_states(ch.c, 5), 0);
  const int32_t commands[5] = {2, 1, 2, 1, 3};
  for (int32_t i = 0; i < 5; i++) {
    set_command(ch.c, i, commands[i], 0, 0, 0, 0);
    ch.c->times[i] = 10 * i;
  }
  struct row {
    int32_t t, command, want;
  };
  const std::vector<row> rows = {
      {20, 2, 2},   // the state at t matches
      {30, 2, 2},   // the nearest earlier one
      {45, 2, 2},
      {0, 1, 1},    // none earlier: the nearest later one
      {-9, 3, 4},
      {30, 7, -1},  // none
  };
  for (const row& r : rows) EXPECT_EQ(vanim_channel_index_for_command(ch.c, r.t, r.command), r.want) << r.t;
  vanim_channel_clear(ch.c);
  EXPECT_EQ(vanim_channel_index_for_command(ch.c, 0, 2), -1);
}

TEST(Actor, NewActorsDeletingAndDefaults) {
  vell_anim* a = vell_create_anim();
  for (int i = 0; i < 3; i++) EXPECT_EQ(vanim_new_actor(a), i);
  vanim_delete_actor(a, 0);
  ASSERT_EQ(a->actor_count, 2);
  EXPECT_EQ(std::string(a->actors[0].name), "actor2");
  EXPECT_EQ(std::string(a->actors[1].name), "actor1");
  vanim_delete_actor(a, 5);
  vanim_delete_actor(nullptr, 0);
  EXPECT_EQ(a->actor_count, 2);

  vell_actor* act = &a->actors[0];
  float first[3] = {9, 9, 9}, second[3] = {9, 9, 9}, third[3] = {9, 9, 9};
  fill(act->vector_channels[1], {{1, 2, 3}}, {0});
  vactor_evaluate(act, 50, first, second, third);
  EXPECT_EQ(std::vector<float>(first, first + 3), (std::vector<float>{1, 1, 1}));
  EXPECT_EQ(std::vector<float>(second, second + 3), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(std::vector<float>(third, third + 3), (std::vector<float>{0, 0, 0}));
  vell_clear_anim(a);
  EXPECT_EQ(a->actor_count, 0);
  vell_destroy_anim(a);
}

TEST(Actor, BoneEvaluation) {
  vell_anim* a = vell_create_anim();
  const int32_t index = vanim_new_actor(a);  // before reading actors, which it moves
  vell_actor* act = &a->actors[index];
  ASSERT_EQ(vactor_set_num_bone_channels(act, 3), 0);
  for (int k = 0; k < 3; k++) act->bone_channels[k] = vell_create_anim_channel(VELL_BONE_STATE_SIZE);
  fill(act->bone_channels[0], {{0, 0, 0, 1}, {2, 4, 6, 3}}, {0, 10});
  fill(act->bone_channels[1], {{5, 5, 5, 5}, {7, 7, 7, 7}}, {0, 10}, {1, 0});  // holds until t = 10
  fill(act->bone_channels[2], {{1, 1, 1, 1}, {9, 9, 9, 9}}, {4, 4});           // one time: no blend
  fill(act->command_channel, {{}, {}}, {0, 20});
  set_command(act->command_channel, 0, 1, 3, 0, 0, 0);
  set_command(act->command_channel, 1, 2, -1, 4, 5, 6);

  struct row {
    int32_t t;
    float bone0, bone1, bone2;
  };
  // At t = 4 both of bone 2's states stand at t: the first is copied, never a 0 / 0 blend.
  for (const row& r : std::vector<row>{{5, 1, 5, 9}, {9, 1.8f, 5, 9}, {10, 2, 7, 9}, {-3, 0, 5, 1}, {4, 0.8f, 5, 1}}) {
    float block[16];
    for (float& f : block) f = -1;
    vactor_evaluate_bones(act, r.t, block, 3);
    EXPECT_NEAR(block[0], r.bone0, 1e-5f) << r.t;
    EXPECT_NEAR(block[4], r.bone1, 1e-5f) << r.t;
    EXPECT_EQ(block[8], r.bone2) << r.t;
    EXPECT_EQ(block[12], 4.0f) << "the command-2 state, the nearest later one, gives the root";
    int32_t root;
    std::memcpy(&root, &block[15], 4);
    EXPECT_EQ(root, -1);
  }
  // A model of one bone: only bone 0 is written, the root record right after it.
  float small[8];
  for (float& f : small) f = -1;
  vactor_evaluate_bones(act, 10, small, 1);
  EXPECT_EQ(small[0], 2.0f);
  EXPECT_EQ(std::vector<float>(small + 4, small + 7), (std::vector<float>{4, 5, 6}));
  // No command-2 state: the root record stays.
  set_command(act->command_channel, 1, 1, 0, 0, 0, 0);
  vactor_evaluate_bones(act, 10, small, 1);
  EXPECT_EQ(small[4], 4.0f);
  vell_destroy_anim(a);
}

// An actor's bone channel turns the model's first bone: the chain (0,0,0) -> (1,0,0) -> (1,1,0)
// with bone 0's yaw at pi/2 puts the vertex at (1,1,0) on (0,1,1).
TEST(Actor, SkinsAModel) {
  vell_model* m = vell_create_model();
  vmodel_new_vertex(m, 0, 0, 0);
  vmodel_new_vertex(m, 1, 0, 0);
  vmodel_new_vertex(m, 1, 1, 0);
  const int32_t b0 = vmodel_new_polygon(m, 2), b1 = vmodel_new_polygon(m, 2);
  m->polygons[b0].vertices[1] = 1;
  m->polygons[b1].vertices[0] = 1;
  m->polygons[b1].vertices[1] = 2;
  m->bone_vertices[2].bone_a = 1;
  vmodel_decorate(m);

  vell_anim* a = vell_create_anim();
  const int32_t index = vanim_new_actor(a);  // before reading actors, which it moves
  vell_actor* act = &a->actors[index];
  ASSERT_EQ(vactor_set_num_bone_channels(act, 2), 0);
  for (int k = 0; k < 2; k++) act->bone_channels[k] = vell_create_anim_channel(VELL_BONE_STATE_SIZE);
  fill(act->bone_channels[0], {{0, 0, 0, 1}, {kPi, 0, 0, 1}}, {0, 100});
  fill(act->bone_channels[1], {{0, kPi / 2, 0, 1}}, {0});

  std::vector<float> block(size_t(m->bone_data_size) / 4);
  vmodel_calculate_bone_vertices(m, block.data());  // the rest pose's root record
  vactor_evaluate_bones(act, 50, block.data(), m->bone_count);
  vmodel_calculate_matrices(m, block.data());
  float out[9];
  vmodel_evaluate_bone_vertices(m, out);
  EXPECT_NEAR(out[6], 0.0f, 1e-5f);
  EXPECT_NEAR(out[7], 1.0f, 1e-5f);
  EXPECT_NEAR(out[8], 1.0f, 1e-5f);
  vell_destroy_anim(a);
  vell_destroy_model(m);
}

}  // namespace
