// Ticks: effect lengths and loops, the end of an effect, the crossfade, pattern lengths and the
// music pattern advance.
#include "tests/sound/sound_fixture.h"

namespace {

struct TickTest : st::sound_fixture {
  int16_t buf[TICK_SAMPLES];
  // Ticks until the effect on channel 0 ends (at most limit).
  int ticks_until_end(int limit = 100000) {
    int n = 0;
    while (ms0[0].sfx && n < limit) {
      mix_sfx_tick(&ms0[0], buf);
      n++;
    }
    return n;
  }
};

TEST_F(TickTest, EffectLengths) {
  struct row {
    int speed, loop_start, loop_end, silent_from, ticks;
  } rows[] = {{1, 0, 0, 32, 32}, {16, 0, 0, 32, 512}, {4, 4, 0, 32, 16}, {4, 16, 8, 32, 128},
              {2, 0, 0, 10, 20}, {3, 128, 0, 32, 1}};
  for (const row& r : rows) {
    sfx_record& s = cart->sfx[9];
    s = {};
    s.speed = r.speed;
    s.loop_start = r.loop_start;
    s.loop_end = r.loop_end;
    for (int i = 0; i < r.silent_from; i++) st::set_note(s, i, 30, 3, 5);
    ms0[0] = {};
    vell_play_sfx_ex(&s, 0, 0, cart, 0);
    EXPECT_EQ(ticks_until_end(), r.ticks) << r.speed << " " << r.loop_start << " " << r.loop_end;
  }
}

TEST_F(TickTest, LoopsUntilReleasedThenEndsAtTheLastNote) {
  sfx_record& s = cart->sfx[8];
  s.speed = 4;
  s.loop_start = 8;
  s.loop_end = 16;
  st::fill_notes(s, 30, 3, 5);
  vell_play_sfx(&s, cart);
  ASSERT_EQ(ms0[0].sfx, &s);
  int max_pos = 0;
  for (int t = 0; t < 1000; t++) {
    mix_sfx_tick(&ms0[0], buf);
    max_pos = std::max(max_pos, ms0[0].tick_pos);
  }
  EXPECT_EQ(ms0[0].sfx, &s);
  EXPECT_LE(max_pos, 64);
  vell_release_looping_mirl6_channel(0);
  const int pos = ms0[0].tick_pos;
  EXPECT_EQ(ticks_until_end(), 128 - pos);
}

TEST_F(TickTest, SlidesAndReverbKeepAnEffectGoing) {
  sfx_record& s = cart->sfx[7];
  s.speed = 2;
  for (int i = 0; i < 10; i++) st::set_note(s, i, 30, 3, 5);
  st::set_note(s, 10, 30, 3, 0, 1);  // a silent slide target
  vell_play_sfx_ex(&s, 0, 0, cart, 0);
  EXPECT_EQ(ticks_until_end(), 22);
  // With a reverb level the silent notes play on to the end, so the echo dies away.
  st::set_note(s, 10, 0, 0, 0);
  ms0[0] = {};
  vell_play_sfx_ex(&s, 0, 0, cart, 0);
  ms0[0].reverb_level = 1;
  EXPECT_EQ(ticks_until_end(), 64);
}

TEST_F(TickTest, CrossfadeStartsAtThePreviousSoundAndEndsInTheNew) {
  sfx_record& s = cart->sfx[6];
  s.speed = 1;
  st::set_note(s, 0, 30, 3, 7);
  st::set_note(s, 1, 30, 3, 0);
  st::set_note(s, 2, 30, 3, 5);
  vell_play_sfx_ex(&s, 0, 0, cart, 0);
  mix_sfx_tick(&ms0[0], buf);
  const int16_t last_level = buf[100];
  mix_sfx_tick(&ms0[0], buf);
  EXPECT_NE(buf[0], 0);
  EXPECT_EQ(std::abs(buf[0]), std::abs(last_level));
  for (int i = 64; i < TICK_SAMPLES; i++) ASSERT_EQ(buf[i], 0) << i;
}

TEST_F(TickTest, PatternLengths) {
  cart->sfx[3].speed = 10;
  cart->sfx[7].speed = 20;
  uint32_t words[4] = {0x41, 3, 7, 0x42};
  EXPECT_EQ(get_pattern_ticks_length(cart, words), 320);
  cart->sfx[3].loop_end = 8;
  cart->sfx[7].loop_end = 8;
  cart->sfx[7].speed = 12;
  EXPECT_EQ(get_pattern_ticks_length(cart, words), 384);
  cart->sfx[3].loop_start = 128;
  cart->sfx[7].loop_start = 128;
  EXPECT_EQ(get_pattern_ticks_length(cart, words), 0);
  uint32_t off[4] = {0x41, 0x42, 0x43, 0x44};
  EXPECT_EQ(get_pattern_ticks_length(cart, off), 0);
  EXPECT_EQ(get_pattern_ticks_length(nullptr, words), 0);
}

struct AdvanceTest : TickTest {
  // Music on pattern n with every column playing a 1-tick effect; returns the next pattern.
  int advance_from(int n) {
    for (int p = 0; p < 64; p++)
      for (int c = 0; c < 4; c++) cart->music_channels[p][c] = 1;
    cart->sfx[1].speed = 1;
    st::fill_notes(cart->sfx[1], 30, 3, 5);
    vell_play_mirl6_song(cart, n, 0);
    mixer_channel& ch = ms0[4];
    for (int t = 0; t < 32; t++) mix_sfx_tick(&ch, buf);
    return ch.is_music ? ch.pattern_index : -100 + ch.pattern_index;
  }
};

TEST_F(AdvanceTest, LoopBackAndStopFlags) {
  cart->music_flags[5] = 2;
  cart->music_flags[2] = 1;
  EXPECT_EQ(advance_from(5), 2);
  EXPECT_EQ(advance_from(3), 4);
  cart->music_flags[2] = 0;
  EXPECT_EQ(advance_from(5), 0);
  cart->music_flags[5] = 3;
  EXPECT_EQ(advance_from(5), 5);
  cart->music_flags[5] = 4;
  EXPECT_EQ(advance_from(5), -101);  // stopped, pattern -1
  EXPECT_EQ(vell_state.song_state[1], -1);
  cart->music_flags[5] = 0;
  EXPECT_EQ(advance_from(63), -100 + 64);  // past the last pattern
}

TEST_F(AdvanceTest, ReachingAnEmptyOrZeroLengthPatternStopsTheMusic) {
  cart->music_flags[5] = 0;
  for (int c = 0; c < 4; c++) cart->music_channels[6][c] = 0x41 + uint32_t(c);
  advance_from(5);  // sets every pattern to sfx 1 first; put 6 back
  for (int c = 0; c < 4; c++) cart->music_channels[6][c] = 0x41 + uint32_t(c);
  vell_play_mirl6_song(cart, 5, 0);
  for (int t = 0; t < 32; t++) mix_sfx_tick(&ms0[4], buf);
  EXPECT_EQ(ms0[4].is_music, 0u);
  EXPECT_EQ(ms0[4].pattern_index, 6);
  // A pattern of waveform instruments only has no length: reached by the advance it stops too.
  cart->sfx[2].loop_start = 128;
  for (int c = 0; c < 4; c++) cart->music_channels[6][c] = 2;
  vell_play_mirl6_song(cart, 5, 0);
  for (int t = 0; t < 40; t++) mix_sfx_tick(&ms0[4], buf);
  EXPECT_EQ(ms0[4].is_music, 0u);
}

TEST_F(AdvanceTest, AColumnOffPlaysSilenceForThePatternLength) {
  for (int p = 0; p < 64; p++) cart->music_channels[p][2] = 0x43;
  advance_from(0);
  // advance_from wrote column 2 too: write it off again and restart.
  for (int p = 0; p < 64; p++) cart->music_channels[p][2] = 0x43;
  vell_play_mirl6_song(cart, 0, 0);
  EXPECT_EQ(ms0[6].is_music, 1u);
  EXPECT_EQ(ms0[6].sfx, nullptr);
  for (int t = 0; t < 32; t++) {
    mix_sfx_tick(&ms0[4], buf);
    mix_sfx_tick(&ms0[6], buf);
  }
  EXPECT_EQ(ms0[6].pattern_index, ms0[4].pattern_index);
  EXPECT_EQ(vell_get_mirl6_song_ticks(), ms0[4].tick_pos);
}

}  // namespace
