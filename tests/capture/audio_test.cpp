// Audio export and the WAV capture of the recording: sizes, headers, samples equal to the test's
// own mixer render, the name forms, failures, and the exporter's parameter list.
#include <cstring>

#include "console/capture/audio_export.h"
#include "console/machine/cart.h"
#include "tests/capture/capture_fixture.h"
#include "vell/core/numeric.h"
#include "vell/sound/audio.h"
#include "vell/sound/mixer.h"
#include "vell/sound/playback.h"

namespace fs = std::filesystem;
using namespace capture_test;

namespace {

// Reads a little-endian 32-bit field at byte offset at. Each char becomes uint8_t first so a byte
// of 0x80 or above is not sign-extended into the higher bits: the bytes 01 00 01 00 give
// 0x00010001.
uint32_t le32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

// The mixer's own format words at 22050 Hz mono for a render, as no device sets them headless.
struct offline_format {
  // Sets the requested rate and channel count for as long as the object lives. The destructor puts
  // both back to 0, the values SetUp leaves, so one render's format does not carry into later
  // calls.
  offline_format() {
    vell_state.requested_audio_rate = 22050;
    vell_state.requested_audio_channels = 1;
  }
  ~offline_format() {
    vell_state.requested_audio_rate = 0;
    vell_state.requested_audio_channels = 0;
  }
};

// The mixer as the program's start leaves it headless (channels zeroed, no format words) and a fixed
// generator, so two renders of the same sounds from here give the same samples.
void fresh_mixer() {
  vell_stop_all_sounds();
  // Sound init runs with headless set to 1 and the previous setting is restored afterwards. The
  // fixed seeds are set last, so every call leaves the generator in the same state.
  const int32_t headless = vconfig.headless;
  vconfig.headless = 1;
  vell_sound_init(22050, 1);
  vconfig.headless = headless;
  vell_random_set_seeds(0x2468ace0, 0x13579bdf);
}

// The render the export must equal: the same calls, chunk by chunk.
std::string own_render(int sfx) {
  cart_record* cart = loaded_cart();
  // An effect renders 32 chunks per speed step, with speed 0 treated as 1. Speed 2 gives 64
  // chunks, which is 23424 bytes with the 366-byte chunk the tests expect.
  const int chunks = std::max(cart->sound.sfx[sfx].speed, 1) * 32;
  std::string out;
  // The audio lock is held across the play and mixer calls of the whole render. The format object
  // sets 22050 Hz mono only for this render.
  vell_audio_lock lock;
  const offline_format format;
  // Both running sounds and the song are stopped before playing, so the render holds this effect
  // alone.
  vell_stop_all_sounds();
  vell_stop_mirl6_song(nullptr);
  vell_play_sfx_ex(&cart->sound.sfx[sfx], 0, 0, &cart->sound, -1);
  int16_t chunk[EXPORT_CHUNK_BYTES / 2];
  for (int i = 0; i < chunks; i++) {
    // Each chunk starts from zeros before the mixer callback fills it.
    std::memset(chunk, 0, sizeof chunk);
    vell_mixer_callback_0(nullptr, chunk, EXPORT_CHUNK_BYTES);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk);
  }
  // Stopping after the render leaves nothing playing into the next render or the export.
  vell_stop_all_sounds();
  return out;
}

struct audio_test : capture_fixture {
  void SetUp() override {
    capture_fixture::SetUp();
    // The sound system as the program starts it for an export: console mode, full volume, headless
    // (no device, so no format words), console lines on standard output.
    vell_config_store_word(vconfig.sound_volume, 256);
    vell_config_store_word(vconfig.mixer_console_mode, 1);
    // Zero format words match a headless start; offline_format sets them only inside a render or a
    // recording.
    vell_state.requested_audio_rate = 0;
    vell_state.requested_audio_channels = 0;
    cart_record* cart = loaded_cart();
    // Effect 4 gets speed 1 and 11712 sample bytes; effect 5 gets speed 2 and 23424 bytes. Each
    // first note's values vary with n.
    for (int n = 0; n < CART_SFX_COUNT; n++) {
      cart->sound.sfx[n].speed = n % 3;  // 0 renders as 1
      cart->sound.sfx[n].notes[0] = {24 + n % 24, n % 8, 5, 0, 0};
    }
  }
  void TearDown() override {
    vell_stop_all_sounds();
    // Console mode is switched back off so later tests start without it.
    vell_config_store_word(vconfig.mixer_console_mode, 0);
    capture_fixture::TearDown();
  }
  // The export's output folder is the app-data folder under the temporary home, named after the
  // title the fixture sets.
  std::string out_dir() { return home.str("appdata/Moon Base/"); }
  headless_console console;
};

}  // namespace

TEST(wav_header, fields_follow_the_data_size_and_refuse_what_does_not_fit) {
  uint8_t h[WAV_HEADER_BYTES];
  // 187392 is 366 × 32 × 16. The header keeps the WAV layout: PCM, one channel, 22050 Hz, a byte
  // rate of 44100 (two bytes a sample), block align 2, 16 bits. The RIFF size is the data size
  // plus 36.
  ASSERT_TRUE(make_wav_header(187392, h));
  const std::string s(reinterpret_cast<char*>(h), sizeof h);
  EXPECT_EQ(s.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(s, 4), 187392u + 36u);
  EXPECT_EQ(s.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(s, 16), 16u);
  EXPECT_EQ(le32(s, 20), 0x00010001u);
  EXPECT_EQ(le32(s, 24), 22050u);
  EXPECT_EQ(le32(s, 28), 44100u);
  EXPECT_EQ(le32(s, 32), 0x00100002u);
  EXPECT_EQ(s.substr(36, 4), "data");
  EXPECT_EQ(le32(s, 40), 187392u);
  // The RIFF size field holds data + 36 in 32 bits, so UINT32_MAX - 36 is the largest data size
  // accepted and one more is refused.
  EXPECT_TRUE(make_wav_header(int64_t(UINT32_MAX) - 36, h));
  EXPECT_FALSE(make_wav_header(int64_t(UINT32_MAX) - 35, h));
}

TEST_F(audio_test, numbered_export_writes_64_wavs_of_the_rendered_samples) {
  // The reference renders and the export each start from a fresh mixer with the same seeds, so
  // their samples can be compared byte for byte.
  fresh_mixer();
  std::vector<std::string> renders;
  for (int n = 0; n < 64; n++) renders.push_back(own_render(n));
  fresh_mixer();
  testing::internal::CaptureStdout();
  EXPECT_EQ(do_export("sfx_%d.wav"), 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  // Effect 63 has speed 63 % 3 = 0, rendered as 1, hence 32 ticks.
  EXPECT_NE(printed.find("sfx 63 :: ticks 32\n"), std::string::npos);
  EXPECT_NE(printed.find("wrote 64 files\n"), std::string::npos);
  EXPECT_EQ(files_below(out_dir()).size(), 64u);
  int audible = 0;
  for (int n = 0; n < 64; n++) {
    const std::string wav = mirl6_test::read_file(out_dir() + "sfx_" + std::to_string(n) + ".wav");
    // For n = 5 this is speed 2: 23424 data bytes and a 23468-byte file.
    const uint32_t bytes = 366u * 32u * uint32_t(std::max(n % 3, 1));
    ASSERT_EQ(wav.size(), 44u + bytes) << n;
    EXPECT_EQ(le32(wav, 4), bytes + 36);
    EXPECT_EQ(le32(wav, 40), bytes);
    EXPECT_TRUE(wav.compare(44, std::string::npos, renders[size_t(n)]) == 0) << n;
    audible += wav.find_first_not_of('\0', 44) != std::string::npos;
  }
  EXPECT_EQ(audible, 64) << "every sound effect has an audible note";
  // The test expects audio_silenced to still be 0 once the export is done.
  EXPECT_EQ(vell_state.audio_silenced.load(), 0);
}

TEST_F(audio_test, name_forms_one_file_each) {
  const struct {
    const char* name;
    const char* file;
    const char* summary;
    size_t size;
  } cases[] = {
      {"sound.wav", "sound.wav", "wrote 1 file \n", 44 + 366 * 32},
      {"a%s%d.wav", "a%s%d.wav", "wrote 1 file \n", 44 + 366 * 32},  // '%' is a character here
      {"x.raw.wav", "x.raw.wav", "wrote 1 file \n", 44 + 366 * 32},  // the WAV alone
      {"x_%d.raw", "x_63.raw", "wrote 64 files\n", 366 * 32},
  };
  // Each single-file case is 11756 bytes: a 44-byte header and 32 chunks. The raw form writes 64
  // headerless files and is checked through the last, x_63.raw.
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(do_export(c.name), 0) << c.name;
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find(c.summary), std::string::npos) << printed;
    EXPECT_EQ(fs::file_size(out_dir() + c.file), c.size) << c.name;
  }
  const std::string wav = mirl6_test::read_file(out_dir() + "x.raw.wav");
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
}

TEST_F(audio_test, export_refuses_other_names_and_reports_a_failed_write) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(do_export("sound.ogg"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "export is unavailable\n");
  testing::internal::CaptureStdout();
  // The missing folder is not created, so opening the output fails. With a raw name no "wrote"
  // line is printed either.
  EXPECT_NE(export_sfx(home.str("missing/s_%d.wav").c_str(), -1), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("could not open file"), std::string::npos);
  testing::internal::CaptureStdout();
  EXPECT_NE(export_sfx(home.str("missing/s.raw").c_str(), -1), 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("could not open file"), std::string::npos);
  EXPECT_EQ(printed.find("wrote"), std::string::npos);
  EXPECT_FALSE(fs::exists(home.path / "missing"));
}

TEST_F(audio_test, recording_between_rec_and_end_is_written_exactly) {
  // Sets the format words as an open device would, for the length of the test.
  const offline_format format;  // the format of an open device
  {
    vell_audio_lock lock;
    vell_play_sfx_ex(&loaded_cart()->sound.sfx[5], 0, 0, &loaded_cart()->sound, -1);
  }
  int16_t chunk[EXPORT_CHUNK_BYTES / 2];
  // Recording runs from vell_audio_rec to save_stream_wav. The chunks mixed before and after check
  // that only the ten chunks between them reach the file.
  vell_mixer_callback_0(nullptr, chunk, EXPORT_CHUNK_BYTES);  // before the start: not recorded
  vell_audio_rec();
  std::string mixed;
  for (int i = 0; i < 10; i++) {
    vell_mixer_callback_0(nullptr, chunk, EXPORT_CHUNK_BYTES);
    mixed.append(reinterpret_cast<const char*>(chunk), sizeof chunk);
  }
  ASSERT_EQ(save_stream_wav(0), 0);
  vell_mixer_callback_0(nullptr, chunk, EXPORT_CHUNK_BYTES);  // after the end: not recorded
  const std::string wav = mirl6_test::read_file(desk.str("Moon Base_0.wav"));
  // The header's data size must equal the ten mixed chunks and the samples must be the same bytes.
  // The last check makes sure the recording is not silence.
  ASSERT_EQ(wav.size(), 44u + mixed.size());
  EXPECT_EQ(le32(wav, 40), mixed.size());
  EXPECT_EQ(wav.substr(44), mixed);
  EXPECT_NE(mixed.find_first_not_of('\0'), std::string::npos);
}

TEST_F(audio_test, audio_end_without_a_recording_writes_nothing) {
  testing::internal::CaptureStdout();
  // Without vell_audio_rec first, save_stream_wav returns 1, prints the message and writes no
  // file.
  EXPECT_EQ(save_stream_wav(0), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "no recording in progress\n");
  EXPECT_TRUE(files_below(desk.path).empty());
}

TEST(integer_format, exactly_one_percent_that_is_d) {
  const struct {
    const char* s;
    int want;
  } cases[] = {{"sfx_%d.wav", 1}, {"%d", 1}, {"%d%d", 0}, {"%s", 0}, {"a%", 0}, {"none", 0}, {"%%d", 0}, {"%dx%", 0}};
  // Only a single % followed by d gives 1. "%%d" has two signs and "%dx%" has a trailing one, so
  // both give 0.
  for (const auto& c : cases) EXPECT_EQ(is_integer_format_string(c.s), c.want) << c.s;
}

TEST(extract_parameters, words_switches_and_values) {
  headless_console console;
  // A switch is - and a lowercase letter that takes the next token as its value. It stores the
  // number the token starts with, and for p and e also the token text in p_text and e_text.
  param_list0* p = extract_parameters("game.qv -f -p 123abc,two -e -9x  three -i");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->count, 3);  // commas part words too
  EXPECT_STREQ(p->words[0], "game.qv");
  EXPECT_STREQ(p->words[1], "two");
  EXPECT_STREQ(p->words[2], "three");
  // -f is followed by another switch, so it reads 1; a switch never given reads -1.
  EXPECT_EQ(p->value[int('f')], 1);
  EXPECT_EQ(p->value[int('p')], 123);
  EXPECT_STREQ(p->p_text, "123abc");
  EXPECT_EQ(p->value[int('e')], -9);
  EXPECT_STREQ(p->e_text, "-9x");
  EXPECT_EQ(p->value[int('i')], -1);  // waits for a value that never comes
  EXPECT_EQ(p->value[int('x')], -1);
  EXPECT_EQ(p->value[int('t')], -1);

  std::string many;
  // Seventy words and a 2000-character one: only the first 64 words are kept.
  for (int i = 0; i < 70; i++) many += "w" + std::to_string(i) + " ";
  many += std::string(2000, 'z');
  p = extract_parameters(many.c_str());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->count, 64);
  EXPECT_STREQ(p->words[63], "w63");
  // A value beyond the int32 range is clamped to INT32_MAX.
  p = extract_parameters("-n 99999999999");
  EXPECT_EQ(p->value[int('n')], INT32_MAX);

  // A digit or uppercase letter after -, a lone - before a space, and a trailing - each print "bad
  // argument" and give null. Empty input still gives a list.
  for (const char* bad : {"-1", "- x", "-A", "x -"}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(extract_parameters(bad), nullptr) << bad;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "bad argument\n");
  }
  EXPECT_NE(extract_parameters(""), nullptr);
}
