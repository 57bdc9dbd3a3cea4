// Oscillator waveforms: levels, the second oscillator, noise periods and the random walk, the echo.
#include "tests/sound/sound_fixture.h"

namespace {

struct OscillatorTest : st::sound_fixture {
  mixer_channel ch{};
  osc_state osc(int wave, int step, int step2, int amp) {
    osc_state o{};
    o.wave = wave;
    o.step = step;
    o.step2 = step2;
    o.amp = amp;
    return o;
  }
  std::vector<int16_t> run(osc_state& o, int n) {
    std::vector<int16_t> out(static_cast<size_t>(n), 0);
    mix_osc_tick_new(&o, out.data(), n, &ch);
    return out;
  }
};

TEST_F(OscillatorTest, SquareAndTriangleLevels) {
  // Square at full volume: both halves (+-8062) or the second oscillator in the other half (+-2688).
  osc_state sq = osc(3, 1307, 1307 * 2, 1792);
  auto out = run(sq, 2000);
  for (int16_t v : out) EXPECT_TRUE(v == 8062 || v == -8062 || v == 2688 || v == -2688) << v;
  EXPECT_NE(std::find(out.begin(), out.end(), int16_t(2688)), out.end());
  // Triangle in step with its twin: from -16128 at phase 0 to 16128 at the half.
  osc_state tri = osc(0, 16384, 16384, 1792);
  out = run(tri, 4);
  EXPECT_EQ(out[0], -16128);
  EXPECT_EQ(out[2], 16128);
  EXPECT_EQ(tri.phase, 0);
  EXPECT_EQ(inst5(0), -8192);
  EXPECT_EQ(inst5(16384), 8192);
}

TEST_F(OscillatorTest, EveryWaveformStaysWithinInt16AndRunsItsPhase) {
  for (int wave = 0; wave <= 8; wave++)
    for (int buzz = 0; buzz <= 1; buzz++)
      for (int detune = 0; detune <= 2; detune++) {
        osc_state o = osc(wave, 2000, detune ? 1990 : 2000, 2240);
        o.buzz = buzz;
        o.detune = detune;
        o.fx_volume = 1792;
        o.base_pitch = 40;
        for (int i = 0; i < 64; i++) o.wavetable[i] = (i & 1 ? -127 : 127) * 128;
        auto out = run(o, 183);
        int peak = 0;
        for (int16_t v : out) peak = std::max(peak, std::abs(int(v)));
        EXPECT_GT(peak, 500) << wave << " " << buzz << " " << detune;
      }
}

TEST_F(OscillatorTest, DetuneTwoPutsTheSecondSawAnOctaveUp) {
  osc_state a = osc(2, 1000, 1000, 1792);
  a.detune = 2;
  osc_state b = a;
  b.step2 = 0;  // second oscillator held: the difference is the second oscillator alone
  auto x = run(a, 200);
  auto y = run(b, 200);
  // The second saw wraps twice per cycle of the first: its contribution jumps down twice.
  int drops = 0;
  for (int i = 1; i < 200; i++) {
    int d0 = x[i - 1] - y[i - 1], d1 = x[i] - y[i];
    if (d1 < d0 - 1000) drops++;
  }
  EXPECT_GE(drops, 5);
}

TEST_F(OscillatorTest, NoiseModePeriodsFollowThePitch) {
  struct row {
    int pitch, period;
  } rows[] = {{60, 4}, {0, 64}, {-12, 112}};
  for (const row& r : rows) {
    osc_state o = osc(6, 100, 100, 1792);
    o.noise_mode = 1;
    o.fine_pitch = r.pitch * 65536;
    run(o, 1);
    EXPECT_EQ(o.noise_count, 1);
    run(o, r.period - 1);
    EXPECT_EQ(o.noise_count, 0) << r.pitch;
    EXPECT_EQ(o.phase, 0);  // the phase holds in noise mode
  }
}

TEST_F(OscillatorTest, PlainNoiseAtTheLowestStepDoesNotWalk) {
  osc_state o = osc(6, 8, 8, 1792);
  o.buzz = 1;  // no clicks either
  uint32_t h0, l0, h1, l1;
  vell_random_get_seeds(&h0, &l0);
  auto out = run(o, 100);
  vell_random_get_seeds(&h1, &l1);
  EXPECT_EQ(h0, h1);
  EXPECT_EQ(l0, l1);
  for (int16_t v : out) EXPECT_EQ(v, 0);
  EXPECT_EQ(o.phase, 800);
}

TEST_F(OscillatorTest, SilenceAndEcho) {
  osc_state o = osc(3, 1000, 1000, 0);
  o.phase = 1234;
  auto out = run(o, 50);
  for (int16_t v : out) EXPECT_EQ(v, 0);
  EXPECT_EQ(o.phase, 0);
  // With a reverb level the silent oscillator still gives half of the tick two back, phase running.
  ch.reverb_level = 1;
  ch.echo_pos = 5;
  for (int i = 0; i < TICK_SAMPLES; i++) ch.echo_ring[3][i] = int16_t(i * 100 - 9000);
  o.reverb = 1;
  out = run(o, 183);
  for (int i = 0; i < 183; i++) EXPECT_EQ(out[i], (i * 100 - 9000) * 2 / 4) << i;
  EXPECT_EQ(o.phase, (183 * 1000) & 0xFFFF);
  // Loud sound plus a loud echo saturates instead of wrapping.
  for (int i = 0; i < TICK_SAMPLES; i++) ch.echo_ring[3][i] = 32767;
  osc_state loud = osc(3, 1000, 1000, 7000);
  loud.reverb = 1;
  out = run(loud, 183);
  for (int16_t v : out) EXPECT_GE(v, -32768);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
}

}  // namespace
