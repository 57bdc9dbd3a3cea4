// Synth graph generation: small graphs per waveform and filter with hand values, the output node,
// the fades, cycles and bad sources, the private random generator, and failures that end cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/vell/app_hooks.h"
#include "vell/core/mem.h"
#include "vell/core/numeric.h"
#include "vell/sound/sound.h"
#include "vell/sound/synth.h"

namespace {

struct synth_ptr {
  vell_synth* s;
  explicit synth_ptr(int32_t samples) : s(vell_create_synth(samples)) {}
  ~synth_ptr() { vell_destroy_synth(s); }
  vell_synth* operator->() { return s; }
  synth_node& node(int k) { return s->nodes[k]; }
  synth_node& osc(int k, int wave, int32_t amplitude, int32_t shape = 0) {
    synth_node& n = s->nodes[k];
    n.node_type = 1;
    n.subtype = wave;
    n.node_flags = 1;
    n.params[1].base = amplitude;
    n.params[2].base = shape;
    return n;
  }
  std::vector<int16_t> render() {
    vell_synth_generate(s, nullptr, 0);
    vell_sound* snd = s->rendered_sound;
    if (!snd || !snd->sample_block) return {};
    std::vector<int16_t> out(snd->sample_count);
    std::memcpy(out.data(), snd->sample_block, out.size() * 2);
    return out;
  }
};

void link(synth_node& n, int param, int source, int kind) {
  n.params[param].source = source;
  n.params[param].mod_kind = kind;
}

TEST(SynthGenerate, SquareOfEqualHalvesWithFades) {
  synth_ptr s(1024);  // 4096 values
  s.osc(0, 2, 0x10000, 0x8000);
  const std::vector<int16_t> out = s.render();
  ASSERT_EQ(out.size(), 1024u);
  for (int i = 256; i < 512; i++) ASSERT_EQ(out[size_t(i)], 32767) << i;
  for (int i = 512; i < 768; i++) ASSERT_EQ(out[size_t(i)], -32767) << i;
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[128], 32767 * 128 / 256);
  EXPECT_EQ(out[1023], 0);
  EXPECT_EQ(out[1023 - 128], -32767 * 128 / 256);
  EXPECT_EQ(s->generating, 0);
  EXPECT_EQ(s->output_node, 0);
  for (const synth_node& n : s->nodes) EXPECT_EQ(n.buffer, nullptr);  // freed without flag bit 0
}

TEST(SynthGenerate, WaveformsByHand) {
  {
    // Sine: a quarter of the way through its one cycle it is at its peak.
    synth_ptr s(1024);
    s.osc(0, 3, 0x4000);
    const auto out = s.render();
    EXPECT_NEAR(out[256], 16384, 16);
    EXPECT_NEAR(out[767], -16384, 16);  // the last sample before the fade-out
    EXPECT_NEAR(out[512], 0, 80);
  }
  {
    // Skewed triangle with its top at a quarter: rising to sample 256, falling after.
    synth_ptr s(1024);
    s.osc(0, 1, 0x4000, 0x4000);
    const auto out = s.render();
    for (int i = 300; i < 700; i++) ASSERT_LE(out[size_t(i + 1)], out[size_t(i)]) << i;
    EXPECT_NEAR(out[256], 16384, 64);
  }
  {
    // Wave table: a constant table gives a constant; its length 0 means 64.
    synth_ptr s(1024);
    synth_node& n = s.osc(0, 5, 0x4000);
    std::memset(n.wave_table, 60, sizeof n.wave_table);
    const auto out = s.render();
    for (int i = 256; i < 768; i++) ASSERT_EQ(out[size_t(i)], 8192) << i;
    EXPECT_EQ(s.node(0).wave_length, 64);
  }
  {
    // Pitch table: an entry of 0 is ratio 1.0, of 12 an octave (twice); the multiplier 0 is 1.
    synth_ptr s(1024);
    synth_node& n = s.osc(0, 6, 0x4000);
    n.wave_length = 2;
    n.wave_table[0] = 0;
    n.wave_table[1] = 12;
    const auto out = s.render();
    EXPECT_EQ(out[300], 16384);
    EXPECT_NEAR(out[700], 32767, 8);
  }
  {
    // Sampler: plays the buffer of its P2 source.
    synth_ptr s(1024);
    synth_node& a = s.osc(0, 5, 0x4000);
    std::memset(a.wave_table, 60, sizeof a.wave_table);
    synth_node& b = s.osc(1, 7, 0x10000);
    b.params[2].source = 0;
    const auto out = s.render();
    EXPECT_EQ(s->output_node, 1);
    EXPECT_EQ(out[500], 8192);
  }
  {
    // A triangle whose rise is too short to divide by starts at the rise's end value.
    synth_ptr s(256);
    s.osc(0, 1, 0x10000, 2);
    vell_synth_generate(s.s, nullptr, 1);
    ASSERT_NE(s.node(0).buffer, nullptr);
    EXPECT_EQ(s.node(0).buffer[0], 0x10000);
  }
  {
    // Unknown waveform (feedback) and zero divisors of the triangle stay in range.
    for (int32_t k : {0, 1, 3, 4, 0x10000, 0x10003, 0x10004, -5, INT32_MAX, INT32_MIN}) {
      synth_ptr s(256);
      s.osc(0, 1, 0x8000, k);
      s.osc(1, 9, INT32_MAX, k);
      link(s.node(1), 1, 0, 2);
      const auto out = s.render();
      ASSERT_EQ(out.size(), 256u);
    }
  }
}

TEST(SynthGenerate, NoiseUsesItsOwnGenerator) {
  auto noise = [](int32_t seed, int32_t shape) {
    synth_ptr s(2048);
    s->seed = seed;
    s.osc(0, 4, 0x8000, shape);
    if (shape) s.node(0).params[0].base = 0x10000;  // the walk's step
    uint32_t h0, l0, h1, l1;
    vell_random_get_seeds(&h0, &l0);
    auto out = s.render();
    vell_random_get_seeds(&h1, &l1);
    EXPECT_EQ(h0, h1);
    EXPECT_EQ(l0, l1);
    return out;
  };
  vell_random_set_seeds(1, 2);
  const auto a = noise(7, 0);
  vell_rand();
  vell_rand();
  EXPECT_EQ(noise(7, 0), a);  // the library generator's state does not matter
  EXPECT_NE(noise(8, 0), a);
  int peak = 0;
  for (int16_t v : a) peak = std::max(peak, std::abs(int(v)));
  EXPECT_GT(peak, 8000);
  const auto walk = noise(7, 0x1000);  // the filtered random walk
  EXPECT_EQ(noise(7, 0x1000), walk);
}

// A synth with node 0 holding x as its buffer and node 1 a filter reading it (evaluated by hand).
struct filter_bench {
  synth_ptr s{0};
  std::vector<int32_t> out;
  filter_bench(const std::vector<int32_t>& x, int subtype, std::initializer_list<int32_t> params) {
    s->buffer_length = int32_t(x.size());
    synth_node& src = s.node(0);
    src.node_type = 1;
    src.buffer = static_cast<int32_t*>(synth_vell_calloc(int64_t(x.size()) * 4));
    std::memcpy(src.buffer, x.data(), x.size() * 4);
    synth_node& f = s.node(1);
    f.node_type = 2;
    f.subtype = subtype;
    int k = 0;
    for (int32_t p : params) f.params[k++].base = p;
    link(f, 0, 0, 0);
    evaluate_synth_node(s.s, &f);
    out.assign(f.buffer, f.buffer + x.size());
  }
};

TEST(SynthFilters, ByHand) {
  std::vector<int32_t> impulse(64, 0);
  impulse[0] = 0x10000;
  {
    // Delay: P1 40 halves to 20, then d = 10; gains halve with feedback 0x8000; at most 3 echoes.
    filter_bench f(impulse, 2, {0, 40, 0x8000, 3});
    EXPECT_EQ(f.out[0], 0x10000);
    EXPECT_EQ(f.out[10], 0x8000);
    EXPECT_EQ(f.out[20], 0x4000);
    EXPECT_EQ(f.out[30], 0);
    EXPECT_EQ(f.out[5], 0);
  }
  {
    // Reduce: clipped to P2..P1, then quantised in steps of 16384 / q.
    filter_bench f({-0x30000, -100, 9000, 0x30000, 20000}, 3, {0, 0x20000, -0x20000, 8});
    EXPECT_EQ(f.out[0], -0x20000);
    EXPECT_EQ(f.out[1], 0);
    EXPECT_EQ(f.out[2], 16384 / 2);
    EXPECT_EQ(f.out[3], 0x20000);
    EXPECT_EQ(f.out[4], 16384);
  }
  {
    // Low/high-pass: identity with P1 1.0 and P2 0; P2 1.0 lets a step decay by 3/4 a value.
    std::vector<int32_t> step(8, 0x10000);
    filter_bench same(step, 1, {0, 0x10000, 0});
    EXPECT_EQ(same.out, step);
    filter_bench decay(step, 1, {0, 0x10000, 0x10000});
    EXPECT_EQ(decay.out[0], 0x10000);
    EXPECT_EQ(decay.out[1], 0xC000);
    EXPECT_EQ(decay.out[2], 0x9000);
    // P1 below 1.0 smooths: each value moves only part of the way.
    filter_bench smooth(impulse, 1, {0, 0x8000, 0});
    EXPECT_LT(smooth.out[0], 0x10000);
    EXPECT_GT(smooth.out[1], 0);
  }
  {
    // Mix: P4 1.0 sums the inputs; P6 makes the halves equal (loopable).
    synth_ptr s(128);
    s.osc(0, 3, 0x4000);
    synth_node& m = s.node(1);
    m.node_type = 2;
    m.subtype = 4;
    link(m, 0, 0, 1);
    m.params[4].base = 0x10000;
    m.params[6].base = 1;
    vell_synth_generate(s.s, nullptr, 1);
    const int32_t* y = s.node(1).buffer;
    ASSERT_NE(y, nullptr);
    for (int i = 0; i < 256; i++) ASSERT_EQ(y[i], y[256 + i]) << i;
    // No fades on a loopable mix: the first sample is not forced to 0.
    const auto* samples = reinterpret_cast<const int16_t*>(s->rendered_sound->sample_block);
    EXPECT_NE(samples[10], 0);
  }
}

TEST(SynthGenerate, OutputNodeSourcesAndCycles) {
  {
    // An oscillator pulled in by a mix is not the output; an unrelated later node is.
    synth_ptr s(256);
    s.osc(0, 3, 0x4000);
    synth_node& m = s.node(2);
    m.node_type = 2;
    m.subtype = 4;
    link(m, 0, 0, 1);
    m.params[4].base = 0x10000;
    s.render();
    EXPECT_EQ(s->output_node, 2);
    s.osc(5, 2, 0x1000, 0x8000);
    s.render();
    EXPECT_EQ(s->output_node, 5);
  }
  {
    // Two nodes modulating each other, and a node naming itself: evaluated once, no loop.
    synth_ptr s(256);
    s.osc(0, 3, 0x4000);
    s.osc(1, 2, 0x4000, 0x8000);
    link(s.node(0), 1, 1, 2);
    link(s.node(1), 1, 0, 2);
    link(s.node(1), 2, 1, 1);
    const auto out = s.render();
    EXPECT_EQ(out.size(), 256u);
  }
  {
    // A source outside 0..31 counts as absent: the same sound as no modulation.
    synth_ptr plain(256), bad(256);
    plain.osc(0, 3, 0x4000);
    bad.osc(0, 3, 0x4000);
    link(bad.node(0), 1, 32, 2);
    link(bad.node(0), 2, -1, 1);
    EXPECT_EQ(bad.render(), plain.render());
  }
}

TEST(SynthGenerate, TargetsSlicesAndFailures) {
  synth_ptr s(2048);
  s.osc(0, 2, 0x10000, 0x8000);
  // A target of 8 bits is left alone; a short one is written to its end only.
  vell_sound* narrow = vell_create_sound(512, 8);
  vell_synth_generate(s.s, narrow, 0);
  for (int i = 0; i < 512; i++) ASSERT_EQ(narrow->sample_block[i], 0);
  vell_destroy_sound(narrow);
  vell_sound* shorter = vell_create_sound(300, 16);
  vell_synth_generate(s.s, shorter, 0);
  EXPECT_EQ(reinterpret_cast<int16_t*>(shorter->sample_block)[299], 32767);
  vell_destroy_sound(shorter);
  EXPECT_EQ(s->rendered_sound, nullptr);

  // One node a slice, only while generating.
  vell_synth_generate_slice(s.s, nullptr, 0);
  EXPECT_EQ(s->next_node, 0);
  s->generating = 1;
  for (int k = 0; k < 31; k++) vell_synth_generate_slice(s.s, nullptr, 1);
  EXPECT_EQ(s->generating, 1);
  EXPECT_NE(s.node(0).buffer, nullptr);
  vell_synth_generate_slice(s.s, nullptr, 1);
  EXPECT_EQ(s->generating, 0);
  EXPECT_NE(s.node(0).buffer, nullptr);  // kept with flag bit 0
  ASSERT_NE(s->rendered_sound, nullptr);

  // Buffers too big to allocate end the generation with nothing held.
  synth_ptr huge(0x10000000);
  huge.osc(0, 3, 0x4000);
  huge.osc(1, 3, 0x4000);
  const int32_t before = vell_items_created;
  vell_synth_generate(huge.s, nullptr, 0);
  EXPECT_EQ(huge->generating, 0);
  EXPECT_EQ(huge->rendered_sound, nullptr);
  EXPECT_EQ(vell_items_created, before);
  for (const synth_node& n : huge->nodes) EXPECT_EQ(n.buffer, nullptr);
}

}  // namespace
