// Note state: pitch steps, effects, filter digits, detune and custom instruments, checked on a
// channel's oscillator after calculate_osc_state.
#include "tests/sound/sound_fixture.h"

namespace {

using st::set_note;

// Keeps one mixer channel for every test. SetUp clears it after the base fixture has made a new
// cart, so owner_cart always points at that test's cart.
struct NoteTest : st::sound_fixture {
  mixer_channel ch{};
  void SetUp() override {
    st::sound_fixture::SetUp();
    ch = {};
    ch.owner_cart = cart;
    ch.pattern_index = -1;
  }
  // Sets only the record, position and slot before computing the oscillator. Other channel fields,
  // such as prev_pitch and inst_ticks, keep whatever earlier calls or the test left in them.
  osc_state at(sfx_record* sfx, int32_t tick_pos, uint32_t slot = 0) {
    ch.sfx = sfx;
    ch.tick_pos = tick_pos;
    ch.slot = slot;
    calculate_osc_state(&ch, &ch.osc);
    return ch.osc;
  }
};

TEST_F(NoteTest, PitchStepsFollowTheNoteTable) {
  struct row {
    int pitch;
    uint32_t reg0;
    int step;
  } rows[] = {{33, 0, 1307}, {45, 0, 2615}, {21, 0, 653}, {0, 0, 194}, {63, 0x10, 0}, {12, 0x20, 0}};
  sfx_record& s = cart->sfx[10];
  s.speed = 1;
  for (const row& r : rows) {
    // Register 0 is rewritten on every row so a transpose bit from one row never leaks into the
    // next.
    set_register(0, r.reg0);
    set_note(s, 0, r.pitch, 0, 5);
    int expected = r.step;
    if (r.reg0 == 0x10) expected = get_dx_for_note_fine(51 * 65536);  // an octave down
    if (r.reg0 == 0x20) expected = get_dx_for_note_fine(12 * 65536);  // another slot's bit
    EXPECT_EQ(at(&s, 0).step, expected) << "pitch " << r.pitch << " reg " << r.reg0;
  }
  set_register(0, 0);
  // With the register cleared, the plain table lookup must agree with the steps the oscillator got
  // above.
  EXPECT_EQ(get_dx_for_note(33), 1307);
  EXPECT_EQ(get_dx_for_note(0), 194);
}

TEST_F(NoteTest, SlideMovesLinearlyFromThePreviousNote) {
  sfx_record& s = cart->sfx[3];
  s.speed = 8;
  set_note(s, 0, 24, 0, 5);
  set_note(s, 1, 36, 0, 5, 1);
  ch.prev_pitch = 24;
  ch.prev_volume = 5;
  // The slide covers 12 semitones in 8 ticks, so each tick adds 12 * 65536 / 8 = 98304, which is 3
  // * 32768.
  for (int f = 0; f < 8; f++) EXPECT_EQ(at(&s, 8 + f).fine_pitch, 24 * 65536 + f * 3 * 32768) << f;
  // On note 0 it starts from pitch 24 at the note's own volume.
  set_note(s, 0, 36, 0, 6, 1);
  osc_state o = at(&s, 0);
  EXPECT_EQ(o.fine_pitch, 24 * 65536);
  // Volume 6 scales to 6 * 256 = 1536.
  EXPECT_EQ(o.amp, 6 * 256);
}

TEST_F(NoteTest, ArpeggiosFollowTheChannelPosition) {
  sfx_record& s = cart->sfx[4];
  s.speed = 4;
  const int pitches[4] = {10, 20, 30, 40};
  for (int i = 0; i < 4; i++) set_note(s, 4 + i, pitches[i], 0, 5, 6);
  const int expect6[4] = {30, 30, 40, 40};
  // Ticks 20 to 23 fall in note 5 at speed 4, inside the group of notes 4 to 7. The expected
  // pitches step through 30, 30, 40, 40, two ticks each.
  for (int t = 0; t < 4; t++) EXPECT_EQ(at(&s, 20 + t).fine_pitch >> 16, expect6[t]) << t;
  s.speed = 12;
  for (int i = 0; i < 4; i++) set_note(s, i, pitches[i], 0, 5, 7);
  // At speed 12 the pitch changes every 8 ticks: ticks 0 to 7 expect 10, and ticks 8 to 11 expect
  // 20.
  for (int t = 0; t < 12; t++) EXPECT_EQ(at(&s, t).fine_pitch >> 16, pitches[t / 8]) << t;
}

TEST_F(NoteTest, FadesAndVibrato) {
  sfx_record& s = cart->sfx[5];
  s.speed = 10;
  set_note(s, 0, 33, 0, 7, 5);
  // The fade out falls linearly from 1792 (volume 7 * 256); at f = 5 it is 5 * 1792 / 10 = 896.
  for (int f = 0; f < 10; f++) EXPECT_EQ(at(&s, f).amp, (10 - f) * 1792 / 10) << f;
  set_note(s, 0, 33, 0, 7, 4);
  for (int f = 0; f < 10; f++) EXPECT_EQ(at(&s, f).amp, 1792 * f / 10) << f;
  const int m[8] = {128, 129, 130, 129, 128, 127, 126, 127};
  set_note(s, 0, 33, 0, 7, 2);
  // The vibrato index moves every two ticks. At t = 4 it reads m[2] = 130, giving (1307 * 130) >>
  // 7 = 1327.
  for (int t = 0; t < 10; t++) EXPECT_EQ(at(&s, t).step, (1307 * m[(t >> 1) & 7]) >> 7) << t;
  set_note(s, 0, 33, 0, 7, 3);  // drop
  for (int f = 0; f < 10; f++) EXPECT_EQ(at(&s, f).step, (10 - f) * 1307 / 10) << f;
}

TEST_F(NoteTest, FilterDigitsGiveDetuneBuzzNoiseAndReverb) {
  struct row {
    int filters, wave;
    uint32_t reg1;
    int detune, buzz, noise, reverb, step2, amp;
  } rows[] = {
      {48, 0, 0, 0, 0, 0, 2, 1307, 1792},          // f = 6: reverb digit 2
      {72, 0, 0, 0, 0, 0, 0, 1307, 1792},          // f = 9: dampen digit only
      {8, 0, 0, 1, 0, 0, 0, 985, 2240},            // detune 1 on the triangle
      {16, 0, 0, 2, 0, 0, 0, 1307 * 384 / 256, 2240},
      {8, 7, 0, 1, 0, 0, 0, 1307 * 250 / 256, 1792},
      {0, 7, 0, 0, 0, 0, 0, 1307 * 254 / 256, 1792},
      {8, 3, 0, 1, 0, 0, 0, 1307 * 255 / 256, 2240},
      {6, 2, 0, 0, 1, 1, 0, 1307, 1792},
      {0, 2, 0x10, 0, 0, 0, 1, 1307, 1792},        // register: at least 1
      {48, 2, 0x10, 0, 0, 0, 2, 1307, 1792},
      {0, 2, 0x01, 0, 0, 0, 2, 1307, 1792},        // register: 2
  };
  sfx_record& s = cart->sfx[6];
  s.speed = 1;
  for (const row& r : rows) {
    s.filters = r.filters;
    // Register 1 is set on every row, so only the rows with 0x10 or 0x01 see a raised reverb.
    set_register(1, r.reg1);
    set_note(s, 0, 33, r.wave, 7);
    osc_state o = at(&s, 0);
    EXPECT_EQ(o.detune, r.detune) << r.filters;
    EXPECT_EQ(o.buzz, r.buzz) << r.filters;
    EXPECT_EQ(o.noise_mode, r.noise) << r.filters;
    EXPECT_EQ(o.reverb, r.reverb) << r.filters;
    EXPECT_EQ(o.step2, r.step2) << r.filters << " wave " << r.wave;
    EXPECT_EQ(o.amp, r.amp) << r.filters << " wave " << r.wave;
  }
}

TEST_F(NoteTest, CustomInstrumentStepsAtItsOwnSpeedAndTransposes) {
  sfx_record& inst = cart->sfx[2];
  inst.speed = 4;
  st::fill_notes(inst, 24, 3, 7);
  sfx_record& s = cart->sfx[12];
  s.speed = 255;
  // Custom flag 128 with wave 2 selects cart->sfx[2] as the instrument. Speed 255 keeps note 0
  // running past all 140 ticks.
  set_note(s, 0, 36, 2, 7, 0, 128);
  // The instrument plays 128 ticks (32 notes of 4), then the note is silent for the rest of it.
  for (int t = 0; t < 140; t++) {
    osc_state o = at(&s, t);
    // at() never advances the instrument clock, so the test moves inst_ticks by hand.
    ch.inst_ticks++;
    if (t < 128) {
      EXPECT_EQ(o.fine_pitch >> 16, 36) << t;
      EXPECT_EQ(o.wave, 3) << t;
      EXPECT_GT(o.amp, 0) << t;
    } else {
      EXPECT_EQ(o.amp, 0) << t;
    }
  }
  st::fill_notes(inst, 36, 3, 7);
  // Resetting the clock reads instrument note 0 again. The result is 36 + 36 - 24 = 48, so the
  // instrument's own pitch above 24 is added.
  ch.inst_ticks = 0;
  EXPECT_EQ(at(&s, 0).fine_pitch >> 16, 48);
}

TEST_F(NoteTest, WaveformInstrumentLoadsItsNotesAsOneCycle) {
  sfx_record& inst = cart->sfx[1];
  inst.loop_start = 128;
  inst.speed = 1;  // bit 0: an octave down
  set_note(inst, 0, 0x3f, 1, 0);   // b0 = 0x7f -> 127 * 128
  set_note(inst, 1, 0, 2, 0);      // b0 = 0x80 -> -128 * 128
  sfx_record& s = cart->sfx[13];
  s.speed = 4;
  set_note(s, 0, 33, 1, 5, 0, 128);
  osc_state o = at(&s, 0);
  EXPECT_EQ(o.wave, 8);
  EXPECT_EQ(o.wavetable[0], 127 * 128);
  EXPECT_EQ(o.wavetable[2], -128 * 128);
  // Speed bit 0 lowers the note an octave: 33 - 12 = 21.
  EXPECT_EQ(o.fine_pitch >> 16, 21);
}

TEST_F(NoteTest, PositionsOutsideTheNotesAreSilent) {
  sfx_record& s = cart->sfx[7];
  s.speed = 2;
  st::fill_notes(s, 33, 3, 7);
  // At speed 2 the 32 notes span ticks 0 to 63, so position 64 is already past the end. INT32_MIN
  // checks the negative extreme.
  for (int32_t pos : {-1, -100, 64, 1000, INT32_MIN}) {
    osc_state o = at(&s, pos);
    EXPECT_EQ(o.amp, 0) << pos;
    EXPECT_EQ(o.step, 0) << pos;
  }
  // Fields beyond their ranges read as the nearest valid value.
  s.notes[0] = {1000, -5, 99, 42, 128};
  osc_state o = at(&s, 0);
  // The clamped fields still give a step inside 8 to 32768.
  EXPECT_GE(o.step, 8);
  EXPECT_LE(o.step, 32768);
}

}  // namespace
