// Sound-effect playback and music: the channel choice in both modes, starts, stops and queries,
// the fades on the fake clock, library sounds and the recording.
#include "tests/sound/sound_fixture.h"

namespace {

using PlaybackTest = st::sound_fixture;

// Puts an effect of the given speed on a channel as if it were playing there.
void busy(int c, sfx_record* s, int speed, bool music = false) {
  s->speed = speed;
  ms0[c].sfx = s;
  ms0[c].is_music = music;
}

TEST_F(PlaybackTest, ConsoleModeChannelChoice) {
  sfx_record* x = &cart->sfx[1];
  EXPECT_EQ(vell_play_sfx_ex(x, 0, 0, cart, -1), 0);
  EXPECT_EQ(vell_play_sfx_ex(x, 0, 0, cart, -1), 1);
  vell_stop_all_sounds();

  // Music with its third column off: channel 2 is taken (second pass), not channel 0.
  for (int c : {4, 5, 7}) busy(c, &cart->sfx[9], 16, true);
  ms0[6].is_music = 1;
  EXPECT_EQ(vell_play_sfx_ex(x, 0, 0, cart, -1), 2);
  vell_stop_all_sounds();

  // Mask 3 with music on 4 and 5, channels 2 and 3 busy at equal speeds: the tie goes to 3.
  vt::music_channel_mask = 3;
  busy(4, &cart->sfx[9], 16, true);
  busy(5, &cart->sfx[9], 16, true);
  busy(2, &cart->sfx[10], 10);
  busy(3, &cart->sfx[11], 10);
  EXPECT_EQ(vell_play_sfx_ex(x, 0, 0, cart, -1), 3);
  // Every channel reserved and its twin busy, none playing an effect: nothing to be had.
  vell_stop_all_sounds();
  vt::music_channel_mask = 15;
  for (int c = 4; c < 8; c++) busy(c, &cart->sfx[9], 16, true);
  vell_sound s{};
  for (int c = 0; c < 4; c++) ms0[c].sound = &s;
  EXPECT_EQ(vell_play_sfx_ex(x, 0, 0, cart, -1), -1);
  vell_stop_all_sounds();
}

TEST_F(PlaybackTest, LibraryModeChannelChoice) {
  vell_config_store_word(vconfig.mixer_console_mode, 0);
  const int speeds[8] = {5, 3, 3, 9, 7, 7, 7, 7};
  for (int c = 8; c < 16; c++) busy(c, &cart->sfx[c], speeds[c - 8]);
  EXPECT_EQ(vell_play_sfx_ex(&cart->sfx[1], 0, 0, cart, -1), 9);
  // A channel playing only a sampled sound is never taken.
  vell_stop_all_sounds();
  vell_sound s{};
  for (int c = 8; c < 16; c++) ms0[c].sound = &s;
  EXPECT_EQ(vell_play_sfx_ex(&cart->sfx[1], 0, 0, cart, -1), -1);
  vell_stop_all_sounds();
}

TEST_F(PlaybackTest, StartsStopsAndQueries) {
  sfx_record* s = &cart->sfx[4];
  s->speed = 16;
  EXPECT_EQ(vell_play_sfx_ex(s, 8, 3, cart, 2), 2);
  EXPECT_EQ(ms0[2].tick_pos, 128);
  EXPECT_EQ(ms0[2].ticks_left, 48u);
  EXPECT_EQ(ms0[2].slot, 2u);
  EXPECT_EQ(vell_get_sfx_playing_note(s), 8);
  EXPECT_EQ(vell_sfx_is_playing(s), 1);
  EXPECT_EQ(vell_get_mirl6_channel_sfx(2), s);
  for (int c : {-1, 16, 1000, INT32_MIN}) {
    EXPECT_EQ(vell_get_mirl6_channel_sfx(c), nullptr) << c;
    EXPECT_EQ(vell_play_sfx_ex(s, 0, 0, cart, c == -1 ? 17 : c), -1);
  }
  vell_release_looping_mirl6_channel(16);
  EXPECT_EQ(ms0[2].loop_enabled, 1u);
  vell_release_looping_mirl6_channel(2);
  EXPECT_EQ(ms0[2].loop_enabled, 0u);

  // A stop of a record also silences a music channel playing it.
  busy(5, s, 16, true);
  vell_stop_sfx(s);
  EXPECT_EQ(ms0[2].sfx, nullptr);
  EXPECT_EQ(ms0[5].sfx, nullptr);
  EXPECT_EQ(ms0[5].is_music, 0u);
  EXPECT_EQ(vell_get_sfx_playing_note(s), -1);
  EXPECT_EQ(vell_get_mirl6_mixer_state(-1, 0)->sfx, nullptr);

  // Lengths chosen by vell_play_sfx.
  struct row {
    int loop_start, loop_end;
    uint32_t ticks_left;
  } rows[] = {{4, 0, 4}, {8, 16, 0xffffffffu}, {16, 8, 32}, {128, 0, 0xffffffffu}};
  s->speed = 1;
  for (const row& r : rows) {
    s->loop_start = r.loop_start;
    s->loop_end = r.loop_end;
    vell_play_sfx(s, cart);
    EXPECT_EQ(ms0[0].ticks_left, r.ticks_left) << r.loop_start << " " << r.loop_end;
  }
  // Stop with a null record: every non-music channel.
  busy(6, s, 1, true);
  vell_play_sfx_ex(nullptr, 0, 0, nullptr, -1);
  EXPECT_EQ(ms0[0].sfx, nullptr);
  EXPECT_EQ(ms0[6].sfx, s);
  vell_stop_sfx(nullptr);
  EXPECT_EQ(ms0[6].sfx, s);
}

TEST_F(PlaybackTest, MixerStateSpreadsTheHistoryOverTheBuffer) {
  cart->sfx[1].speed = 1;
  st::fill_notes(cart->sfx[1], 30, 3, 5);
  cart->music_channels[0][0] = 1;
  vell_play_mirl6_song(cart, 0, 0);
  ms0[4].callback_time = 0;
  render(2205);
  const mixer_channel& ch = ms0[4];
  ASSERT_GT(ch.history_count, 2);
  const int t0 = ch.callback_time;
  EXPECT_EQ(vell_get_mirl6_mixer_state(4, t0 - 50)->tick_pos, ch.history[0].tick_pos);
  EXPECT_EQ(vell_get_mirl6_mixer_state(4, t0 + 1000)->tick_pos, ch.history[ch.history_count - 1].tick_pos);
  EXPECT_EQ(vell_get_mirl6_mixer_state(-1, t0 + 1000)->tick_pos, ch.history[ch.history_count - 1].tick_pos);
  // A buffer under a millisecond long counts as one: no division by zero.
  render(10);
  EXPECT_NE(vell_get_mirl6_mixer_state(4, ms0[4].callback_time + 5), nullptr);
  vell_state.requested_audio_rate = 0;
  EXPECT_NE(vell_get_mirl6_mixer_state(4, 0), nullptr);
}

TEST_F(PlaybackTest, MusicFadesOnTheClock) {
  cart->sfx[1].speed = 8;
  st::fill_notes(cart->sfx[1], 30, 3, 5);
  cart->music_channels[3][0] = 1;
  vell_play_mirl6_song(cart, 3, 1000);
  EXPECT_EQ(fade_vol, 0);
  EXPECT_EQ(vell_music_is_playing(), 1);
  EXPECT_EQ(vell_music_get_fading_state(), 1);
  EXPECT_EQ(vell_mirl6_song_is_playing(cart), 3);
  vt::fake_clock::now += 500;
  vell_update_music_fading();
  EXPECT_EQ(fade_vol, 0x8000);
  vt::fake_clock::now += 600;
  vell_update_music_fading();
  EXPECT_EQ(fade_vol, 0x10000);
  EXPECT_EQ(vell_music_get_fading_state(), 0);

  vmusic_stop(nullptr, 500);
  vt::fake_clock::now += 250;
  vell_update_music_fading();
  EXPECT_EQ(fade_vol, 0x8000);
  EXPECT_EQ(vell_music_get_fading_state(), 2);
  EXPECT_EQ(ms0[4].is_music, 1u);
  vt::fake_clock::now += 250;
  vell_update_music_fading();
  EXPECT_EQ(fade_vol, 0);
  EXPECT_EQ(ms0[4].is_music, 0u);
  EXPECT_EQ(vell_music_is_playing(), 0);

  // A stop during a fade in is at once; sound effects are left alone by the per-frame step.
  vell_play_mirl6_song(cart, 3, 1000);
  vell_play_sfx_ex(&cart->sfx[1], 0, 0, cart, 0);
  vmusic_stop(nullptr, 0);
  EXPECT_EQ(ms0[4].is_music, 0u);
  vell_update_music_fading();
  EXPECT_EQ(ms0[0].sfx, &cart->sfx[1]);
}

TEST_F(PlaybackTest, LongFadesDoNotOverflow) {
  cart->sfx[1].speed = 8;
  st::fill_notes(cart->sfx[1], 30, 3, 5);
  cart->music_channels[3][0] = 1;
  vell_play_mirl6_song(cart, 3, 100000);  // past 32767 ms a 32-bit sum would wrap
  vt::fake_clock::now += 50000;
  vell_update_music_fading();
  EXPECT_EQ(fade_vol, 0x8000);
  vt::fake_clock::now += 49999;
  vell_update_music_fading();
  EXPECT_EQ(fade_vol, 0xFFFF);
  vmusic_stop(nullptr, -5);  // a negative length stops at once
  EXPECT_EQ(fade_vol, 0);
  EXPECT_EQ(vell_music_is_playing(), 0);
}

TEST_F(PlaybackTest, MusicStartsAndStops) {
  // Every column off: no length, nothing starts.
  vell_play_mirl6_song(cart, 0, 0);
  EXPECT_EQ(vell_music_is_playing(), 0);
  EXPECT_EQ(vell_audio_is_locked, 0);
  for (int n : {-1, 64, 1000}) {
    vell_play_mirl6_song(cart, n, 0);
    EXPECT_EQ(vell_audio_is_locked, 0) << n;
  }
  cart->sfx[2].speed = 4;
  st::fill_notes(cart->sfx[2], 30, 3, 5);
  cart->music_channels[1][0] = 2;
  cart->music_channels[1][1] = 2;
  vell_play_mirl6_song(cart, 1, 0);
  EXPECT_EQ(ms0[4].sfx, &cart->sfx[2]);
  EXPECT_EQ(ms0[6].sfx, nullptr);
  EXPECT_EQ(ms0[6].is_music, 1u);
  EXPECT_EQ(ms0[4].ticks_left, 128u);
  EXPECT_EQ(fade_vol, 0x10000);
  // Another cart's stop leaves this music alone; this cart's stops it.
  cart_sound* other = st::new_cart();
  vell_stop_mirl6_song(other);
  EXPECT_EQ(ms0[4].is_music, 1u);
  st::free_cart(other);
  EXPECT_EQ(ms0[4].is_music, 1u);
  st::free_cart(cart);
  cart = nullptr;
  for (int c = 4; c < 8; c++) EXPECT_EQ(ms0[c].is_music, 0u);
  EXPECT_EQ(vell_music_is_playing(), 0);
}

TEST_F(PlaybackTest, LibrarySounds) {
  vell_sound_inited = 1;
  vell_sound* a = vell_create_sound(100, 16);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->playing_channel, -1);
  EXPECT_EQ(a->frequency, 22050u);
  EXPECT_EQ(vell_sound_block_bytes(100, 12), 100);
  // Channels 8-15 busy with sounds of these lengths: the shortest of 12-15 is replaced.
  const uint32_t lengths[8] = {5, 5, 5, 5, 900, 300, 300, 700};
  vell_sound held[8] = {};
  for (int c = 8; c < 16; c++) {
    held[c - 8].sample_count = lengths[c - 8];
    ms0[c].sound = &held[c - 8];
  }
  vell_play_sound(a);
  EXPECT_EQ(a->playing_channel, 13);
  EXPECT_EQ(vell_sound_is_playing(a), 1);
  EXPECT_EQ(vell_any_sound_is_playing(), 1);
  vell_stop_sound(a);
  EXPECT_EQ(vell_sound_is_playing(a), 0);
  ms0[13].sound = &held[5];
  held[5].looping = 1;
  vell_play_sound(a);
  EXPECT_EQ(a->playing_channel, -1);
  vell_stop_all_sounds();
  vell_play_sound(a);
  vell_play_sound(a);
  EXPECT_EQ(a->playing_channel, 8);
  vell_destroy_sound(a);
  EXPECT_EQ(ms0[8].sound, nullptr);
  EXPECT_EQ(vell_any_sound_is_playing(), 0);
  vell_sound_inited = 0;
}

TEST_F(PlaybackTest, RecordingAndModuleMusicObjects) {
  EXPECT_EQ(vell_audio_end(), nullptr);
  vell_audio_rec();
  render(22050);
  vell_file* f = vell_audio_end();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->size, 44100);
  EXPECT_EQ(vell_audio_end(), nullptr);
  vell_audio_rec();
  EXPECT_EQ(vell_audio_end()->size, 0);

  vmusic* m = vell_create_music();
  EXPECT_EQ(vmusic_load(m, "/no/such/module.xm"), 1);
  EXPECT_EQ(vmusic_load(nullptr, "x"), 1);
  vmusic_play(m, 0, 0, 0);  // no module: nothing
  EXPECT_EQ(vell_get_current_music(), nullptr);
  disable_music(nullptr);
  vell_destroy_music(m);
  vell_destroy_music(nullptr);
}

}  // namespace
