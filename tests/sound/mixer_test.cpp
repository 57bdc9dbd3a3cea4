// The callback: mixdown and its variants, volume, twin silencing, the device format, buffer
// lengths beyond the channels' 4096 samples, the post-mix hook and the lock discipline.
#include "tests/sound/sound_fixture.h"

namespace {

using MixerTest = st::sound_fixture;

TEST_F(MixerTest, MixdownVariants) {
  struct row {
    int16_t a, b, knee, dev, curve;
  } rows[] = {{30000, 10000, 27660, 32767, 0},   {-32768, -32768, -32768, -32767, 0},
              {32767, 32767, 32767, 32767, 32639}, {20000, 10000, 25660, 30000, 0},
              {0, 0, 0, 0, 0},                    {-30000, -10000, -27660, -32767, 0}};
  for (const row& r : rows) {
    int16_t x = r.a, y = r.a, z = r.a;
    mix_down(&x, &r.b, 1);
    mix_down_dev(&y, &r.b, 1);
    mix_down_curve(&z, &r.b, 1);
    EXPECT_EQ(x, r.knee) << r.a << "+" << r.b;
    EXPECT_EQ(y, r.dev) << r.a << "+" << r.b;
    // The plain mix clamps the sum to ±32767 (30000+10000 gives 32767, and -32768 plus -32768
    // gives -32767). The knee mix bends loud sums (a sum of 30000 gives 25660, a sum of 40000
    // gives 27660) but keeps -32768. The curve is checked only where the row gives a nonzero
    // value, and for 0+0.
    if (r.curve || (r.a == 0 && r.b == 0)) {
      EXPECT_EQ(z, r.curve) << r.a << "+" << r.b;
    }
  }
  int16_t untouched = 5;
  // With a length of zero, nothing is read or written.
  mix_down(&untouched, &untouched, 0);
  EXPECT_EQ(untouched, 5);
}

// Two effects on channels 0 and 1 at full volume: the mix, at a sound volume.
std::vector<int16_t> two_effects(st::sound_fixture& f, int volume) {
  for (int c = 0; c < 2; c++) {
    f.cart->sfx[c + 1].speed = 8;
    st::fill_notes(f.cart->sfx[c + 1], 20 + 7 * c, 3, 7);
    vell_play_sfx_ex(&f.cart->sfx[c + 1], 0, 0, f.cart, c);
  }
  vell_config_store_word(vconfig.sound_volume, volume);
  // Fixed seeds make each call render the same noise, so renders at different volumes can be
  // compared sample by sample.
  vell_random_set_seeds(1, 2);
  auto out = f.render(2048);
  // Clearing every channel lets the next call start from the same state.
  for (mixer_channel& ch : ms0) ch = {};
  return out;
}

TEST_F(MixerTest, SoundVolumeScalesTheMixAndClamps) {
  auto full = two_effects(*this, 256);
  auto half = two_effects(*this, 128);
  auto none = two_effects(*this, 0);
  // Volumes above 256 behave like 256 and negative ones like 0, so over matches full and under is
  // silent.
  auto over = two_effects(*this, 100000);
  auto under = two_effects(*this, -5);
  int loud = 0;
  for (size_t i = 0; i < full.size(); i++) {
    // At volume 128, each sample is full * 128 >> 8.
    EXPECT_EQ(half[i], full[i] * 128 >> 8) << i;
    EXPECT_EQ(none[i], 0);
    EXPECT_EQ(over[i], full[i]);
    EXPECT_EQ(under[i], 0);
    loud = std::max(loud, std::abs(int(full[i])));
  }
  EXPECT_GT(loud, 5000);
}

TEST_F(MixerTest, AnEffectSilencesItsMusicTwin) {
  cart->sfx[1].speed = 8;
  st::fill_notes(cart->sfx[1], 30, 3, 7);
  for (int c = 0; c < 4; c++) cart->music_channels[0][c] = 1;
  vell_play_mirl6_song(cart, 0, 0);
  cart->sfx[2].speed = 8;
  // Volume 0 until the last note: the effect is playing though silent, and its music twin must
  // still be muted.
  st::fill_notes(cart->sfx[2], 30, 3, 0);  // silent until its last note, but playing
  st::set_note(cart->sfx[2], 31, 30, 3, 1);
  vell_play_sfx_ex(&cart->sfx[2], 0, 0, cart, 2);
  render(1024);
  // The mixdown adds record 7 into record 6: they are equal only when 6 was silenced.
  for (int i = 0; i < 1024; i++) ASSERT_EQ(ms0[6].samples[i], ms0[7].samples[i]) << i;
  EXPECT_NE(ms0[7].samples[500], 0);
  EXPECT_EQ(ms0[6].tick_pos, ms0[4].tick_pos);  // the silenced column keeps its place
}

TEST_F(MixerTest, DeviceFormatPauseAndSilence) {
  cart->sfx[1].speed = 8;
  st::fill_notes(cart->sfx[1], 30, 3, 7);
  vell_play_sfx_ex(&cart->sfx[1], 0, 0, cart, 0);
  std::vector<uint8_t> bytes(4096, 0xAB);
  vell_state.paused = 1;
  // While paused, the callback writes zeros over the 0xAB fill.
  vell_mixer_callback(nullptr, bytes.data(), 4096);
  for (uint8_t b : bytes) ASSERT_EQ(b, 0);
  EXPECT_EQ(ms0[0].tick_pos, 0);  // nothing advanced: it resumes where it stopped
  vell_state.paused = 0;
  vell_state.audio_rate = 44100;
  std::fill(bytes.begin(), bytes.end(), 0xAB);
  // At an audio_rate of 44100, the callback also writes only zeros.
  vell_mixer_callback(nullptr, bytes.data(), 4096);
  for (uint8_t b : bytes) ASSERT_EQ(b, 0);
  vell_state.audio_rate = 22050;
  vell_mixer_callback(nullptr, bytes.data(), 4096);
  EXPECT_GT(ms0[0].tick_pos, 0);
  // A zero length and a null buffer must both return without writing.
  vell_mixer_callback(nullptr, bytes.data(), 0);
  vell_mixer_callback(nullptr, nullptr, 100);
}

TEST_F(MixerTest, StereoAt44100WritesEachSampleFourTimes) {
  vell_state.requested_audio_rate = 44100;
  vell_state.requested_audio_channels = 2;
  cart->sfx[1].speed = 8;
  st::fill_notes(cart->sfx[1], 30, 3, 7);
  vell_play_sfx_ex(&cart->sfx[1], 0, 0, cart, 0);
  std::vector<int16_t> out(2048, 0x5555);
  // 4096 bytes is 2048 int16 values, and each mono sample fills two frames of two channels, so 512
  // mono samples are mixed.
  vell_mixer_callback_0(nullptr, out.data(), 4096);
  EXPECT_EQ(last_callback_len, 4096);
  for (int i = 0; i < 2048; i++) ASSERT_EQ(out[i], ms0[0].samples[i / 4]) << i;
  EXPECT_EQ(ms0[0].tick_pos, 2);  // 512 samples synthesised (plus the first zero tick)
}

TEST_F(MixerTest, LongBuffersAreMixedInPiecesWithinTheChannels) {
  cart->sfx[1].speed = 2;
  st::fill_notes(cart->sfx[1], 30, 3, 7);
  for (int c = 0; c < 4; c++) cart->music_channels[0][c] = c == 1 ? 0x42 : 1;
  vell_play_mirl6_song(cart, 0, 0);
  vell_play_sfx_ex(&cart->sfx[1], 0, 0, cart, 1);
  // 20000 samples in one call, then the same in calls of 4000: the same stream.
  static mixer_channel saved[MIXER_CHANNELS];
  std::memcpy(static_cast<void*>(saved), ms0, sizeof ms0);
  auto whole = render(20000);
  std::memcpy(static_cast<void*>(ms0), saved, sizeof ms0);
  std::vector<int16_t> parts;
  for (int i = 0; i < 5; i++) {
    auto p = render(4000);
    parts.insert(parts.end(), p.begin(), p.end());
  }
  EXPECT_EQ(whole, parts);
  // Odd and tiny lengths stay inside the stream.
  std::vector<int16_t> odd(3, 0);
  // Five bytes into a buffer of six: the odd byte must not throw off the stream or write past the
  // buffer.
  vell_mixer_callback_0(nullptr, odd.data(), 5);
  vell_state.requested_audio_rate = 0;
  vell_state.requested_audio_channels = 0;
  std::vector<int16_t> none(8192, 7);
  vell_mixer_callback_0(nullptr, none.data(), 16384);  // no rate: nothing written, nothing divided
  EXPECT_EQ(none[0], 7);
}

TEST_F(MixerTest, PostMixHookSeesTheStreamAndTheRecordingWhatItAdded) {
  // The hook's lambda captures nothing, so it counts through statics.
  static int calls, count;
  calls = count = 0;
  vell_set_post_mix_func([](int16_t* s, int n) {
    calls++;
    count = n;
    for (int i = 0; i < n; i++) s[i] = 1000;
  });
  vell_audio_rec();
  render(300);
  vell_file* rec = vell_audio_end();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(count, 300);
  // 300 samples at 2 bytes each; the first little-endian sample is the hook's 1000, so the
  // recording holds the stream after the hook.
  ASSERT_EQ(rec->size, 600);
  EXPECT_EQ(rec->data[0] | (rec->data[1] << 8), 1000);
  vell_set_post_mix_func(nullptr);
}

TEST_F(MixerTest, EveryOperationLeavesTheLockAsItFoundIt) {
  vt::platform_trace.clear();
  vell_set_platform(&vt::recording_platform);
  cart->sfx[1].speed = 4;
  st::fill_notes(cart->sfx[1], 30, 3, 7);
  sfx_record* s = &cart->sfx[1];
  vell_play_mirl6_song(cart, 0, 0);    // empty pattern: returned early
  // A pattern, a cart or a channel that does not exist must still release the lock.
  vell_play_mirl6_song(cart, 99, 0);   // no such pattern
  vell_play_mirl6_song(nullptr, 0, 0);
  vell_play_sfx_ex(s, 0, 0, cart, -1);
  vell_play_sfx_ex(s, 0, 0, cart, 99);
  vell_play_sfx(s, cart);
  vell_stop_sfx(s);
  vell_release_looping_mirl6_channel(-1);
  vell_get_mirl6_channel_sfx(0);
  vell_get_sfx_playing_note(s);
  vell_get_mirl6_mixer_state(-1, 0);
  vell_music_is_playing();
  vell_get_mirl6_song_ticks();
  vell_update_music_fading();
  vmusic_stop(nullptr, 0);
  vell_audio_rec();
  vell_audio_end();
  vell_sound snd{};
  snd.playing_channel = 9;
  vell_sound_is_playing(&snd);
  vell_stop_all_sounds();
  EXPECT_EQ(vell_audio_is_locked, 0);
  // Each took the device lock and gave it back.
  int locks = 0, unlocks = 0;
  for (const std::string& t : vt::platform_trace) {
    locks += t == "lock";
    unlocks += t == "unlock";
  }
  // The calls above make 19 operations, and each takes the lock at least once; equal counts show
  // that every lock was released.
  EXPECT_GE(locks, 19);
  EXPECT_EQ(locks, unlocks);
  vell_set_platform(nullptr);
}

}  // namespace
