// Golden renders: fixture effects and music rendered with a seeded generator through the callback's
// mixing step, equal sample for sample to the WAVs in tests/fixtures/sound/. A missing file fails.
// MIRL6_SOUND_GOLDEN_WRITE=1 writes the WAVs instead (check them by ear and eye first);
// MIRL6_SOUND_SPECTROGRAMS=1 draws each render's spectrogram into build/sound-golden/.
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "tests/sound/sound_fixture.h"
#include "tools/sound_files.h"

namespace {

using st::set_note;

struct GoldenRender : st::sound_fixture {
  // Renders seconds of audio in 1024-sample buffers and compares it with the named WAV.
  void check(const std::string& name, double seconds) {
    const int32_t total = int32_t(seconds * 22050);
    std::vector<int16_t> mix;
    while (int32_t(mix.size()) < total) {
      auto part = render(std::min<int32_t>(1024, total - int32_t(mix.size())));
      mix.insert(mix.end(), part.begin(), part.end());
    }
    int peak = 0;
    for (int16_t v : mix) peak = std::max(peak, std::abs(int(v)));
    EXPECT_GT(peak, 1000) << name << " renders silence";
    const std::string wav = std::string(MIRL6_SOURCE_DIR) + "/tests/fixtures/sound/" + name + ".wav";
    if (const char* w = std::getenv("MIRL6_SOUND_GOLDEN_WRITE"); w && *w == '1') {
      ASSERT_TRUE(sound_files::write_wav(wav, mix));
    }
    if (const char* s = std::getenv("MIRL6_SOUND_SPECTROGRAMS"); s && *s == '1') {
      const std::string dir = std::string(MIRL6_BINARY_DIR) + "/sound-golden";
      mkdir(dir.c_str(), 0755);
      EXPECT_TRUE(sound_files::write_spectrogram(dir + "/" + name + ".png", mix));
    }
    std::vector<int16_t> expected;
    ASSERT_TRUE(sound_files::read_wav(wav, &expected)) << "missing golden render " << wav;
    ASSERT_EQ(expected.size(), mix.size()) << name;
    for (size_t i = 0; i < mix.size(); i++) ASSERT_EQ(mix[i], expected[i]) << name << " sample " << i;
  }

  // An effect of 32 notes: pitch, waveform, volume and effect from the note index.
  void effect(int n, int speed, int filters, const std::function<sfx_note(int)>& note) {
    sfx_record& s = cart->sfx[n];
    s.speed = speed;
    s.filters = filters;
    for (int i = 0; i < 32; i++) s.notes[i] = note(i);
  }
};

TEST_F(GoldenRender, EveryWaveformAndEffect) {
  // Four notes of each waveform, the effects cycling 0-7 across them.
  effect(8, 5, 0, [](int i) { return sfx_note{24 + (i * 5) % 30, i / 4, 7 - (i % 3), i % 8, 0}; });
  vell_play_sfx(&cart->sfx[8], cart);
  check("waveforms", 160 * 183 / 22050.0 + 0.05);
}

TEST_F(GoldenRender, FilterBitsOnFourChannels) {
  const int filters[4] = {2 | 4 | (1 << 3), 2 << 3 | (1 * 3) << 3, (2 * 3 + 1 * 9) << 3, (2 * 9) << 3};
  for (int c = 0; c < 4; c++) {
    effect(10 + c, 6, filters[c], [c](int i) { return sfx_note{20 + c * 7 + (i % 5), (i / 4 + c * 2) % 8, 5, i % 3 == 2 ? 2 : 0, 0}; });
    // Silence in the second half so the reverb tails can be heard.
    for (int i = 20; i < 32; i++) cart->sfx[10 + c].notes[i].volume = 0;
    vell_play_sfx_ex(&cart->sfx[10 + c], 0, 0, cart, c);
  }
  check("filters", 1.0);
}

TEST_F(GoldenRender, NoiseKinds) {
  effect(14, 4, 0, [](int i) { return sfx_note{i * 2, 6, 6, i % 8 == 5 ? 5 : 0, 0}; });
  effect(15, 4, 2, [](int i) { return sfx_note{60 - i * 2, 6, 6, 0, 0}; });
  effect(16, 4, 4, [](int i) { return sfx_note{10 + i, 6, 6, 0, 0}; });
  vell_play_sfx_ex(&cart->sfx[14], 0, 0, cart, 0);
  vell_play_sfx_ex(&cart->sfx[15], 0, 0, cart, 1);
  vell_play_sfx_ex(&cart->sfx[16], 0, 0, cart, 2);
  set_register(3, 0x02);  // channel 1: strong lowpass, so its noise is smoothed instead
  check("noise", 0.8);
}

TEST_F(GoldenRender, CustomAndWaveformInstruments) {
  // sfx 0: an ordinary instrument (a short arpeggio with vibrato, looping); sfx 1: a waveform.
  effect(0, 2, 0, [](int i) { return sfx_note{24 + (i % 4) * 4, i % 2 ? 2 : 3, 6, i < 4 ? 6 : 2, 0}; });
  cart->sfx[0].loop_start = 4;
  cart->sfx[0].loop_end = 12;
  effect(1, 0, 0, [](int i) { return sfx_note{(i * 2) & 63, i & 7, i & 7, (i >> 1) & 7, i & 1 ? 128 : 0}; });
  cart->sfx[1].loop_start = 128;
  effect(2, 3, 8, [](int i) { return sfx_note{24, 4, 5, i % 4 == 3 ? 5 : 3, 0}; });  // drop and fade out
  effect(20, 8, 0, [](int i) {
    return sfx_note{28 + (i % 8), i < 12 ? 0 : i < 24 ? 1 : 2, 6, i % 6 == 5 ? 1 : 0, i % 3 == 2 ? 0 : 128};
  });
  vell_play_sfx_ex(&cart->sfx[20], 0, 0, cart, 0);
  check("instruments", 1.4);
}

TEST_F(GoldenRender, RegistersOnFourSlots) {
  for (int c = 0; c < 4; c++) {
    effect(24 + c, 5, 0, [c](int i) { return sfx_note{30 + (i % 6) * 2 - c, c == 3 ? 1 : 3, 6, i % 4 == 3 ? 4 : 0, 0}; });
    vell_play_sfx_ex(&cart->sfx[24 + c], 0, 0, cart, c);
  }
  set_register(0, 0x01 | 0x20);  // slot 0 half speed, slot 1 an octave down
  set_register(1, 0x04 | 0x80);  // slot 2 reverb 2, slot 3 reverb at least 1
  set_register(2, 0x08 | 0x20);  // slot 3 strong distortion, slot 1 light distortion
  set_register(3, 0x11 | 0x40);  // slot 0 lowpass 15, slot 2 lowpass 8
  check("registers", 0.9);
}

TEST_F(GoldenRender, MusicAdvancesAndAnEffectSilencesItsColumn) {
  effect(30, 3, 0, [](int i) { return sfx_note{36 + (i % 4) * 3, 3, 5, 0, 0}; });
  effect(31, 3, 24, [](int i) { return sfx_note{24 + (i % 8), 0, i % 2 ? 3 : 6, 0, 0}; });
  effect(32, 6, 0, [](int i) { return sfx_note{48 - i, 1, 5, i % 16 == 0 ? 0 : 1, 0}; });
  effect(33, 3, 0, [](int i) { return sfx_note{20, 6, i % 4 == 0 ? 6 : 0, 0, 0}; });
  const uint32_t patterns[4][4] = {{30, 31, 0x42, 33}, {30, 32, 31, 0x44}, {31, 30, 33, 0x44}, {0x41, 31, 30, 33}};
  for (int p = 0; p < 4; p++)
    for (int c = 0; c < 4; c++) cart->music_channels[p][c] = patterns[p][c];
  cart->music_flags[1] = 1;  // loop start
  cart->music_flags[2] = 2;  // loop back to 1 once ...
  cart->music_flags[3] = 4;  // ... never reached: the loop goes on
  vell_play_mirl6_song(cart, 0, 300);
  effect(34, 4, 0, [](int i) { return sfx_note{50 - i % 5, 4, 4, 0, 0}; });
  for (int i = 12; i < 32; i++) cart->sfx[34].notes[i].volume = 0;
  std::vector<int16_t> head;
  for (int k = 0; k < 4; k++) {
    // The fade in moves with the frames of the host.
    vt::fake_clock::now += 100;
    vell_update_music_fading();
    auto part = render(2205);
    head.insert(head.end(), part.begin(), part.end());
  }
  vell_play_sfx_ex(&cart->sfx[34], 0, 0, cart, 1);
  // The rest of the render is checked with the head: render the head again into the golden file.
  std::vector<int16_t> tail;
  const int32_t total = int32_t(2.5 * 22050);
  while (int32_t(head.size() + tail.size()) < total) {
    auto part = render(1024);
    tail.insert(tail.end(), part.begin(), part.end());
  }
  EXPECT_GT(vell_state.song_state[0].load(), 2);
  head.insert(head.end(), tail.begin(), tail.end());
  head.resize(size_t(total));
  const std::string wav = std::string(MIRL6_SOURCE_DIR) + "/tests/fixtures/sound/music.wav";
  if (const char* w = std::getenv("MIRL6_SOUND_GOLDEN_WRITE"); w && *w == '1') {
    ASSERT_TRUE(sound_files::write_wav(wav, head));
  }
  if (const char* s = std::getenv("MIRL6_SOUND_SPECTROGRAMS"); s && *s == '1') {
    const std::string dir = std::string(MIRL6_BINARY_DIR) + "/sound-golden";
    mkdir(dir.c_str(), 0755);
    EXPECT_TRUE(sound_files::write_spectrogram(dir + "/music.png", head));
  }
  std::vector<int16_t> expected;
  ASSERT_TRUE(sound_files::read_wav(wav, &expected)) << "missing golden render " << wav;
  ASSERT_EQ(expected.size(), head.size());
  for (size_t i = 0; i < head.size(); i++) ASSERT_EQ(head[i], expected[i]) << "music sample " << i;
}

}  // namespace
