// Channel rendering: carry-over of a tick between buffers, the history, the time stamp, and the
// registers' half speed, reverb, distortion and lowpass.
#include "tests/sound/sound_fixture.h"

namespace {

// Fixture whose ch is channel 0 of ms0; play sets the effect's speed, fills its notes through
// st::fill_notes with 33, the waveform and 5, and requires vell_play_sfx_ex to put the effect on
// channel 0 (return value 0).
struct ChannelTest : st::sound_fixture {
  mixer_channel& ch = ms0[0];
  void play(int sfx, int wave = 3, int speed = 4) {
    cart->sfx[sfx].speed = speed;
    st::fill_notes(cart->sfx[sfx], 33, wave, 5);
    ASSERT_EQ(vell_play_sfx_ex(&cart->sfx[sfx], 0, 0, cart, 0), 0);
  }
};

TEST_F(ChannelTest, LeftoverSamplesComeFirstAndTheHistoryRecordsEachRun) {
  play(1);
  // Leaves 74 samples of the current tick unplayed, so the buffer opens with those 74 and
  // synthesises new ticks for the remaining 950.
  ch.tick_used = TICK_SAMPLES - 74;
  mix_sfx_channel(&ch, 1024);
  EXPECT_EQ(ch.history_count, 8);
  // The last tick is cut off after 35 samples, and its other 148 carry into the next call; 35 +
  // 148 gives the full length of one tick.
  EXPECT_EQ(ch.tick_used, 35);  // 148 samples stay for the next buffer
  EXPECT_EQ(ch.tick_pos, 6);
  // A buffer that ended on a tick's end records an entry before its first tick.
  ch.tick_used = TICK_SAMPLES;
  mix_sfx_channel(&ch, TICK_SAMPLES);
  // Three entries: one made before the first new tick (still tick 6), then tick 7, which plays
  // note 1 of sfx 1.
  EXPECT_EQ(ch.history_count, 3);
  EXPECT_EQ(ch.history[0].tick_pos, 6);
  EXPECT_EQ(ch.history[1].tick_pos, 7);
  EXPECT_EQ(ch.history[1].sfx, &cart->sfx[1]);
  EXPECT_EQ(ch.history[1].note_index, 1);
}

TEST_F(ChannelTest, AFreshChannelStartsWithTheZeroTick) {
  play(1);
  mix_sfx_channel(&ch, 200);
  // A channel that was just started plays one tick of silence before its first synthesised tick.
  for (int i = 0; i < TICK_SAMPLES; i++) ASSERT_EQ(ch.samples[i], 0) << i;
  EXPECT_NE(ch.samples[TICK_SAMPLES + 10], 0);
}

TEST_F(ChannelTest, TheTimeStampFollowsTheBufferClockWithinTwoHundredMs) {
  play(1);
  ch.callback_time = int32_t(vt::fake_clock::now);
  mix_sfx_channel(&ch, 2205);  // 100 ms
  EXPECT_EQ(ch.callback_time, int32_t(vt::fake_clock::now) + 75);
  // The clock jumps 500 ms ahead of the stamp; even a zero-length mix pulls the stamp up to 200 ms
  // behind now.
  vt::fake_clock::now += 500;
  mix_sfx_channel(&ch, 0);
  EXPECT_EQ(ch.callback_time, int32_t(vt::fake_clock::now) - 200);
}

TEST_F(ChannelTest, DistortionAndLowpassTables) {
  // Each row gives a register value, an input sample and the sample mixer_distort must produce;
  // register 0x02 passes the sample through, while 0x01 and 0x10 shape it differently.
  struct row {
    uint32_t reg;
    int16_t in, out;
  } rows[] = {{0x01, 1234, 0}, {0x01, 5000, 4096}, {0x01, -5000, -4096}, {0x01, -32768, -32768},
              {0x10, 5000, 4096}, {0x10, -5000, -8192}, {0x10, -1, -4089}, {0x02, 5000, 5000}};
  for (const row& r : rows) {
    int16_t x = r.in;
    mixer_distort(&x, 1, r.reg, 0);
    EXPECT_EQ(x, r.out) << r.reg << " " << r.in;
  }
  int16_t y[3] = {16000, 16000, 16000};
  // The filter starts from 0, so y[0] = (16000*1 + 0*15)/16 = 1000, and each later sample mixes
  // 1/16 of the input with 15/16 of the previous output.
  mixer_lowpass(y, 3, 0, 15);
  EXPECT_EQ(y[0], 1000);
  EXPECT_EQ(y[1], (16000 * 1 + 1000 * 15) / 16);
}

TEST_F(ChannelTest, DampenAndReverbLevelsFromDigitsAndRegisters) {
  // Each row gives the effect's filters, registers 3 and 1, and the dampen and reverb levels
  // expected on channel 0; reg3 0x10 alone leaves the filter digits unchanged, while 0x01 raises
  // dampen to 12 and 0x11 raises it to 15.
  struct row {
    int filters;
    uint32_t reg3, reg1;
    int dampen, reverb;
  } rows[] = {{72, 0, 0, 8, 0},       {144, 0, 0, 12, 0},     {72, 0x10, 0, 8, 0},   {144, 0x10, 0, 12, 0},
              {0, 0x01, 0, 12, 0},    {0, 0x11, 0, 15, 0},    {0, 0, 0x10, 0, 1},    {24, 0, 0, 0, 1},
              {0, 0, 0x01, 0, 2},     {0, 0x02, 0x20, 0, 0}};
  for (const row& r : rows) {
    // Replaying sfx 2 and setting tick_used to TICK_SAMPLES makes a new tick start within the 10
    // samples, and that tick reads the filters and registers set here.
    play(2);
    cart->sfx[2].filters = r.filters;
    set_register(3, r.reg3);
    set_register(1, r.reg1);
    ch.tick_used = TICK_SAMPLES;
    mix_sfx_channel(&ch, 10);
    EXPECT_EQ(ch.dampen_level, r.dampen) << r.filters << " " << r.reg3;
    EXPECT_EQ(ch.reverb_level, r.reverb) << r.filters << " " << r.reg1;
  }
  // Noise with the noise-mode bit under a strong lowpass: smoothed noise instead of the filter.
  play(3, 6);
  cart->sfx[3].filters = 2;
  set_register(3, 0x01);
  ch.tick_used = TICK_SAMPLES;
  mix_sfx_channel(&ch, 10);
  EXPECT_EQ(ch.dampen_level, 0);
  EXPECT_EQ(ch.osc.noise_mode, 2);
}

TEST_F(ChannelTest, OutsideConsoleModeChannelsAnswerToTheirSlotBits) {
  vell_config_store_word(vconfig.mixer_console_mode, 0);
  cart->sfx[4].speed = 4;
  st::fill_notes(cart->sfx[4], 33, 3, 5);
  EXPECT_EQ(vell_play_sfx_ex(&cart->sfx[4], 0, 0, cart, 9), 9);
  // Bit 0x02 of register 1 gives channel 9 reverb 2, whereas in the table above channel 0 got
  // reverb 2 from bit 0x01.
  set_register(1, 0x02);
  ms0[9].tick_used = TICK_SAMPLES;
  mix_sfx_channel(&ms0[9], 10);
  EXPECT_EQ(ms0[9].reverb_level, 2);
}

TEST_F(ChannelTest, HalfSpeedPlaysEachRenderedSampleTwice) {
  play(5);
  // The copy is taken before half speed is switched on, so both start from the same state.
  mixer_channel copy = ch;
  set_register(0, 0x01);
  update_mix_channel(&ch, 1024);
  set_register(0, 0);
  // Sample i of the half-speed buffer must equal sample i/2 of the copy; for example, samples 6
  // and 7 both equal copy sample 3.
  mix_sfx_channel(&copy, 513);
  for (int i = 0; i < 1024; i++) ASSERT_EQ(ch.samples[i], copy.samples[i / 2]) << i;
  EXPECT_EQ(ch.tick_pos, copy.tick_pos);
}

TEST_F(ChannelTest, SampledSoundsCopyLoopAndEnd) {
  vell_config_store_word(vconfig.mixer_console_mode, 0);
  vell_sound_inited = 1;
  vell_sound* s = vell_create_sound(100, 16);
  auto* v = reinterpret_cast<int16_t*>(vell_sound_lock(s));
  for (int i = 0; i < 100; i++) v[i] = int16_t(i + 1);
  s->looping = 1;
  vell_play_sound(s);
  ASSERT_EQ(s->playing_channel, 8);
  update_mix_channel(&ms0[8], 1024);
  // The looping 100-sample sound repeats through 1024 samples, which leaves sound_pos at 1024 mod
  // 100 = 24.
  for (int i = 0; i < 1024; i++) ASSERT_EQ(ms0[8].samples[i], i % 100 + 1) << i;
  EXPECT_EQ(ms0[8].sound_pos, 24);
  s->looping = 0;
  // With looping off, only positions 24..99 remain, so samples 0..75 hold the values 25..100, the
  // rest is silence and the channel lets go of the sound.
  update_mix_channel(&ms0[8], 1024);
  EXPECT_EQ(ms0[8].samples[75], 100);
  EXPECT_EQ(ms0[8].samples[76], 0);
  EXPECT_EQ(ms0[8].sound, nullptr);
  // 8-bit samples are widened and read within their block.
  vell_sound* b = vell_create_sound(10, 8);
  std::memset(vell_sound_lock(b), 0x40, 10);
  vell_play_sound(b);
  ASSERT_EQ(b->playing_channel, 8);
  update_mix_channel(&ms0[8], 64);
  // An 8-bit byte of 0x40 becomes 0x40*256, and the channel reads only the sound's 10 bytes.
  EXPECT_EQ(ms0[8].samples[9], 0x40 * 256);
  EXPECT_EQ(ms0[8].samples[10], 0);
  vell_destroy_sound(b);
  vell_destroy_sound(s);
  // Destroying the sounds leaves no channel pointing at them.
  for (const mixer_channel& c : ms0) EXPECT_EQ(c.sound, nullptr);
  vell_sound_inited = 0;
}

}  // namespace
