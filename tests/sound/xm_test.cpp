// Module files and the module player: hand values of the pitch function, files written and read
// back (and read by an independent player, openmpt123, when installed), refusals of bad files, one
// effect at a time, and the golden render of our tune through the player and through the mixer.
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/sound/sound_fixture.h"
#include "tests/sound/xm_tune.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tools/sound_files.h"
#include "vell/sound/sound.h"

namespace {

using xt::cell;

// Saves into an in-memory file and copies its bytes out. A failed save is recorded as a test
// failure, but whatever bytes were written are still returned.
std::vector<uint8_t> save_bytes(xm_module* m) {
  vell_file* f = vell_create_buffer(0);
  EXPECT_EQ(vell_save_xm_to_file(m, f), 0);
  std::vector<uint8_t> out(f->data, f->data + f->size);
  vell_fclose(f);
  return out;
}

// An empty vector passes a null pointer with size 0, so the loader sees an empty file rather than
// a pointer into an empty vector. The caller owns a non-null result and frees it with
// vell_destroy_xm.
xm_module* load_bytes(std::vector<uint8_t> bytes) {
  vell_file* f = vell_fopen_memory(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
  xm_module* m = vell_load_xm_from_file(f);
  vell_fclose(f);
  return m;
}

// A module file written byte by byte, as another tracker might lay it out.
struct xm_bytes {
  std::vector<uint8_t> b;
  void u8(int v) { b.push_back(uint8_t(v)); }
  // Low byte first, so 0x0104 is written as 04 01.
  void u16(int v) { u8(v & 0xff), u8(v >> 8 & 0xff); }
  // Low half first: 276 becomes 14 01 00 00.
  void u32(uint32_t v) { u16(int(v & 0xffff)), u16(int(v >> 16)); }
  // Writes exactly n bytes, padding with zeros or truncating. For example, "hand built" with n =
  // 20 gives its 10 characters and 10 zeros.
  void text(const std::string& s, size_t n) {
    for (size_t i = 0; i < n; i++) u8(i < s.size() ? s[i] : 0);
  }
};

// The defaults make a file the loader accepts; each refusal case below changes a single field.
struct fixture_options {
  int channels = 2, song_length = 2, rows = 4, bpm = 125, tempo = 6;
  // Written as every pattern's header length. A value of 8 makes the loader warn but still load.
  uint32_t pattern_header = 9;
  int order1 = 1, envelope_points = 2, envelope_x1 = 10, volume = 40;
  uint32_t loop_start = 1, loop_length = 2;
  int cut = 0;  // bytes dropped from the end
};

// Two patterns, one instrument with an 8-bit sample of deltas 1, 1, 1.
std::vector<uint8_t> hand_module(const fixture_options& o = {}) {
  xm_bytes x;
  // The id text, name, marker byte, tracker name and version take 17 + 20 + 1 + 20 + 2 = 60 bytes.
  x.text("Extended Module: ", 17);
  x.text("hand built", 20);
  x.u8(0x1a);
  x.text("someone else", 20);
  x.u16(0x0104);
  // The header size, counted from this field, ends the module header at 60 + 276 = 336, where the
  // first pattern starts. The tests index b[336] and bytes[336 + 7] from there.
  x.u32(276);
  // In order: song length, restart position 0, channels, 2 patterns, 1 instrument, flags 1, tempo
  // and BPM.
  x.u16(o.song_length), x.u16(0), x.u16(o.channels), x.u16(2), x.u16(1), x.u16(1), x.u16(o.tempo), x.u16(o.bpm);
  std::vector<int> orders(256, 0);
  // Only order 1 is set. Since only patterns 0 and 1 exist, an order1 of 2 names a missing
  // pattern.
  orders[1] = o.order1;
  for (int v : orders) x.u8(v);
  for (int p = 0; p < 2; p++) {
    // Row 0 of channel 0: note, instrument; the rest empty.
    std::vector<uint8_t> packed = {0x83, uint8_t(49 + p), 1};
    // Every other cell is a lone 0x80 flag. With 4 rows and 2 channels that is 8 cells, packed
    // into 3 + 7 = 10 bytes.
    for (int k = 1; k < o.rows * o.channels; k++) packed.push_back(0x80);
    // The packed size sits 4 + 1 + 2 = 7 bytes into the pattern header, which is the offset the
    // truncation test overwrites.
    x.u32(o.pattern_header), x.u8(0), x.u16(o.rows), x.u16(int(packed.size()));
    for (uint8_t v : packed) x.u8(v);
  }
  // After the instrument's size, name, type and sample count (29 bytes), the 40 is the sample
  // header size.
  x.u32(263);
  x.text("beep", 22);
  x.u8(0);
  x.u16(1);
  x.u32(40);
  // 96 bytes of sample numbers per note, all zero.
  x.text("", 96);
  // Point 0 is at (0, 64) and point 1 at (envelope_x1, 54); the other points are zero. An
  // envelope_x1 of 0 gives two equal x values.
  for (int k = 0; k < 12; k++) x.u16(k == 1 ? o.envelope_x1 : 0), x.u16(k < 2 ? 64 - 10 * k : 0);
  for (int k = 0; k < 12; k++) x.u16(0), x.u16(0);
  // The volume point count, then zero panning points.
  x.u8(o.envelope_points), x.u8(0);
  for (int k = 0; k < 6; k++) x.u8(0);
  // These fields bring the count to 241 bytes; the 4 zero bytes, the 2-byte fadeout and the 22
  // zero bytes below pad it to the declared 263.
  x.u8(1), x.u8(0);  // volume envelope on
  for (int k = 0; k < 4; k++) x.u8(0);
  x.u16(0);
  x.text("", 22);
  // Sample length 3, then loop start and length, all counted in bytes because the data is 8-bit.
  x.u32(3), x.u32(o.loop_start), x.u32(o.loop_length);
  // Volume, finetune byte 0, type 1 (a forward loop on 8-bit data), panning 128, relative note 0
  // and a reserved byte.
  x.u8(o.volume), x.u8(0), x.u8(1), x.u8(128), x.u8(0), x.u8(0);
  x.text("beep sample", 22);
  // The deltas 1, 1, 1 accumulate to 1, 2, 3.
  x.u8(1), x.u8(1), x.u8(1);
  // With cut = 1 the last sample byte is missing, so the data is shorter than the declared length.
  x.b.resize(x.b.size() - size_t(o.cut));
  return x.b;
}

// What openmpt123 --info says of a file; empty when the program is missing.
std::string openmpt_info(const std::string& path) {
  // The shell returns nonzero when the program is not on the path. The empty result is what the
  // caller treats as "skip".
  if (std::system("command -v openmpt123 >/dev/null 2>&1") != 0) return {};
  mirl6_test::temp_dir dir;
  const std::string out = dir.str("info.txt");
  // The program's output goes to the file out, which is read back as the result.
  mirl6_test::run_program({"openmpt123", "--info", path}, {}, out, true, std::chrono::seconds(30));
  return mirl6_test::read_file(out);
}

// Matches the first occurrence of key anywhere in the text. It returns what follows the next
// colon, less leading spaces, up to the end of the line; "Title: lantern walk\n" gives "lantern
// walk". A missing key returns a marker, so the comparison fails with a readable value.
std::string info_field(const std::string& info, const std::string& key) {
  const size_t at = info.find(key);
  if (at == std::string::npos) return "<missing " + key + ">";
  size_t from = info.find(':', at) + 1;
  while (from < info.size() && info[from] == ' ') from++;
  return info.substr(from, info.find('\n', from) - from);
}

// Title and counts as an independent reader sees them.
void expect_openmpt_agrees(const std::string& path, const std::string& title, int orders, int patterns, int channels) {
  const std::string info = openmpt_info(path);
  // GTEST_SKIP returns only from this helper. Both callers call it as their last step, so nothing
  // after it runs unchecked.
  if (info.empty()) GTEST_SKIP() << "openmpt123 is not installed (tools/install-deps.sh test installs it)";
  EXPECT_EQ(info_field(info, "Title"), title) << info;
  EXPECT_EQ(info_field(info, "Orders"), std::to_string(orders)) << info;
  EXPECT_EQ(info_field(info, "Patterns"), std::to_string(patterns)) << info;
  EXPECT_EQ(info_field(info, "Channels"), std::to_string(channels)) << info;
}

// A player on a module, started.
struct player_run {
  // The player is zeroed before init and freed by the destructor.
  xm_player* p = static_cast<xm_player*>(vell_calloc(int32_t(sizeof(xm_player))));
  explicit player_run(xm_module* m) {
    // Uses the same 22050 Hz rate as the external render below.
    vell_mix_xm_init(m, p, 22050);
    // Started by hand after init, so a test can set fields such as loop_song before the first
    // chunk.
    p->playing = 1;
  }
  ~player_run() { vell_free(p); }
  // Renders whole ticks; returns what came out.
  std::vector<int16_t> ticks(int n) {
    // The buffer holds exactly n ticks of samples, so the channel fields read afterwards describe
    // the state after tick n.
    std::vector<int16_t> out(size_t(n * p->samples_per_tick), 0);
    vell_mix_xm_chunk(p, out.data(), int32_t(out.size()));
    return out;
  }
  // Channel 0, the only channel a one_channel module has.
  xm_channel& ch() { return p->channels[0]; }
};

TEST(XmPitch, HandValuesAndPeriodTable) {
  EXPECT_EQ(get_delta(49, 0), 6271863);
  EXPECT_EQ(get_delta(-1, 0), 1);
  EXPECT_EQ(get_delta(48, 256), get_delta(49, 0));   // whole 256s of fine move into the note
  EXPECT_EQ(get_delta(50, -256), get_delta(49, 0));
  EXPECT_NEAR(get_delta(61, 0), 2 * get_delta(49, 0), 1);  // an octave doubles the step
  EXPECT_EQ(ptab[0], 907);
  EXPECT_EQ(ptab[1], 900);
  EXPECT_EQ(ptab[2], 894);
  EXPECT_EQ(ptab[94], 460);
  EXPECT_EQ(ptab[95], 457);
  // Each entry is below the one before and within 1 of 856·2^((8−k)/96). Entry 8 is about 856, and
  // entry 0 is 856·2^(1/12) ≈ 906.9, so 907.
  for (int k = 0; k < 96; k++) {
    if (k > 0) {
      EXPECT_LT(ptab[k], ptab[k - 1]) << k;
    }
    EXPECT_LE(std::abs(ptab[k] - std::lround(856 * std::pow(2.0, (8 - k) / 96.0))), 1) << k;
  }
  xm_module* m = xt::new_module(1, 2, 0, 6, 125);
  // 2 patterns × 64 rows × 6 ticks = 768 ticks. At 125 BPM and 22050 Hz, 338688 / 768 = 441
  // samples per tick.
  EXPECT_EQ(vell_calculate_xm_length(m), 338688);
  m->song_length = 0;
  EXPECT_EQ(vell_calculate_xm_length(m), 0);
  vell_destroy_xm(m);
}

TEST(XmFile, SaveLoadGivesTheSameModule) {
  xm_module* m = xt::tune();
  // A negative finetune and relative note, a nonzero restart position and flags check that signed
  // and non-default values survive the round trip.
  m->instruments[3].finetune = -200;
  m->instruments[2].relative_note = -5;
  m->restart_position = 1;
  m->module_flags = 1;
  xm_module* back = load_bytes(save_bytes(m));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::memcmp(back->module_name, m->module_name, 20), 0);
  EXPECT_EQ(back->song_length, m->song_length);
  EXPECT_EQ(back->restart_position, 1);
  EXPECT_EQ(back->module_flags, 1);
  EXPECT_EQ(back->module_channels, 4);
  // tune() builds 4 channels at tempo 3 and BPM 150.
  EXPECT_EQ(back->default_tempo, 3);
  EXPECT_EQ(back->default_bpm, 150);
  ASSERT_EQ(back->pattern_count, 2);
  for (int p = 0; p < 2; p++)
    for (int c = 0; c < 4; c++)
      EXPECT_EQ(std::memcmp(back->patterns[p].cells[c], m->patterns[p].cells[c], 64 * 5), 0) << p << " " << c;
  ASSERT_EQ(back->instrument_count, 4);
  for (int i = 1; i <= 4; i++) {
    const xm_instrument &a = m->instruments[i], &b = back->instruments[i];
    EXPECT_EQ(b.sample_length, a.sample_length) << i;
    EXPECT_EQ(b.finetune, a.finetune) << i;
    EXPECT_EQ(b.relative_note, a.relative_note) << i;
    EXPECT_EQ(b.loop_start, a.loop_start) << i;
    EXPECT_EQ(b.loop_length, a.loop_length) << i;
    EXPECT_EQ(b.sample_volume, a.sample_volume) << i;
    EXPECT_EQ(b.sample_type, a.sample_type) << i;
    // Loaded samples are 16-bit whatever depth the file stores.
    EXPECT_EQ(b.bits, 16);
    EXPECT_EQ(b.volume_points, a.volume_points) << i;
    EXPECT_EQ(std::memcmp(b.volume_x, a.volume_x, sizeof a.volume_x), 0) << i;
    EXPECT_EQ(std::memcmp(b.volume_y, a.volume_y, sizeof a.volume_y), 0) << i;
    // set_sample stores one value past the end (a copy of the first), so length + 1 values are
    // compared.
    EXPECT_EQ(std::memcmp(b.sample_data, a.sample_data, size_t(a.sample_length + 1) * 2), 0) << i;
  }
  vell_destroy_xm(back);
  vell_destroy_xm(m);
}

TEST(XmFile, PackedCellSizesAndHeaderFields) {
  struct {
    cell c;
    int packed;
  } cases[] = {{{49, 1, 0x20, 4, 0x11}, 5}, {{49}, 2}, {{}, 1}, {{0, 0, 0, 0, 7}, 2}, {{97, 2}, 3},
               {{128, 1, 2, 3, 4}, 6}};  // a key-off of 128 keeps its note: flagged, not short
  // A full cell with a note below 128 is written as its 5 raw bytes. Otherwise it is one flag byte
  // plus each nonzero field: {97, 2} takes 1 + 1 + 1 = 3 bytes, and an empty cell the flag alone.
  for (const auto& k : cases) {
    xm_module* m = xt::new_module(1, 1, 0);
    // A single row makes the pattern's packed data exactly this one cell.
    m->patterns[0].row_count = 1;
    xt::set_cell(m, 0, 0, 0, k.c);
    const std::vector<uint8_t> b = save_bytes(m);
    // The pattern header follows the 336 bytes of the module header.
    ASSERT_GT(b.size(), 345u);
    EXPECT_EQ(b[336], 9);
    // Offset 336 + 7 is the packed size, read low byte first.
    EXPECT_EQ(b[343] | b[344] << 8, k.packed) << k.c.note << " " << k.c.par;
    // 336 + 9 bytes of header plus the packed cell; there is nothing after it because the module
    // has no instruments.
    EXPECT_EQ(b.size(), 345u + size_t(k.packed));
    xm_module* back = load_bytes(b);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(back->patterns[0].cells[0][0], m->patterns[0].cells[0][0], 5), 0) << k.c.note;
    vell_destroy_xm(back);
    // Bytes 38 to 57 (after 17 + 20 + 1) are the tracker name, padded with spaces.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[38]), 20), "mirl-6              ");
    if (k.packed == 2 && k.c.note) {
      // A note-only cell has the flag with only the note bit set.
      EXPECT_EQ(b[345], 0x81);
    }
    vell_destroy_xm(m);
  }
  // An instrument without a sample has the 29-byte header, with one the full 263.
  xm_module* m = xt::new_module(1, 1, 2);
  xt::set_sample(m, 2, 4, false, 64, [](int k) { return k * 1000; });
  const std::vector<uint8_t> b = save_bytes(m);
  // The first instrument follows 336 bytes of module header, 9 of pattern header and 64 empty
  // one-byte cells.
  const size_t first = 336 + 9 + 64;
  EXPECT_EQ(b[first], 29);
  // Instrument 1 has no sample, so instrument 2 starts 29 bytes later; its size field reads 263.
  EXPECT_EQ(b[first + 29] | b[first + 30] << 8, 263);
  vell_destroy_xm(m);
}

TEST(XmFile, HandBuiltFixtureAndEightBitDeltas) {
  xm_module* m = load_bytes(hand_module());
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(std::string(m->module_name, 10).c_str(), "hand built");
  EXPECT_EQ(m->module_channels, 2);
  EXPECT_EQ(m->patterns[1].cells[0][0][0], 50);
  const xm_instrument& ins = m->instruments[1];
  ASSERT_EQ(ins.sample_length, 3);
  // The accumulated 1, 2, 3 load as 16-bit values, each times 256.
  EXPECT_EQ(ins.sample_data[0], 256);
  EXPECT_EQ(ins.sample_data[1], 512);
  EXPECT_EQ(ins.sample_data[2], 768);
  EXPECT_EQ(ins.sample_data[3], 0);  // 8-bit data ends in a 0 for the interpolation
  EXPECT_EQ(ins.bits, 16);
  EXPECT_TRUE(ins.sample_type & 16);
  // A finetune byte of 0 loads as −256.
  EXPECT_EQ(ins.finetune, -256);
  vell_destroy_xm(m);

  {
    // The capture is scoped by the braces, so it holds only this load's log.
    vt::log_capture log;
    fixture_options o;
    o.pattern_header = 8;
    m = load_bytes(hand_module(o));
    EXPECT_NE(m, nullptr);
    EXPECT_NE(log.text().find("** vell_load_xm warning: pattern reader failure!"), std::string::npos);
    vell_destroy_xm(m);
  }
  // Loop points and volumes past their range are clamped.
  fixture_options o;
  // The loop runs past the 3-value sample, so its length is cut to 1 (ending at 3), and a volume
  // of 90 is cut to 64.
  o.loop_start = 2;
  o.loop_length = 50;
  o.volume = 90;
  m = load_bytes(hand_module(o));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->instruments[1].loop_start, 2);
  EXPECT_EQ(m->instruments[1].loop_length, 1);
  EXPECT_EQ(m->instruments[1].sample_volume, 64);
  vell_destroy_xm(m);
}

TEST(XmFile, RefusesWhatThePlayerCannotPlay) {
  struct {
    const char* what;
    fixture_options o;
  } cases[] = {
      {"9 channels", [] { fixture_options o; o.channels = 9; return o; }()},
      {"song length 0", [] { fixture_options o; o.song_length = 0; return o; }()},
      {"song length 257", [] { fixture_options o; o.song_length = 257; return o; }()},
      {"order names no pattern", [] { fixture_options o; o.order1 = 2; return o; }()},
      {"0 rows", [] { fixture_options o; o.rows = 0; return o; }()},
      {"65 rows", [] { fixture_options o; o.rows = 65; return o; }()},
      {"BPM 0", [] { fixture_options o; o.bpm = 0; return o; }()},
      {"tempo 0", [] { fixture_options o; o.tempo = 0; return o; }()},
      {"13 envelope points", [] { fixture_options o; o.envelope_points = 13; return o; }()},
      {"equal envelope x", [] { fixture_options o; o.envelope_x1 = 0; return o; }()},
      {"truncated sample", [] { fixture_options o; o.cut = 1; return o; }()},
  };
  for (const auto& k : cases) {
    // Each case must both return null and log a line that names the loader.
    vt::log_capture log;
    EXPECT_EQ(load_bytes(hand_module(k.o)), nullptr) << k.what;
    EXPECT_NE(log.text().find("vell_load_xm"), std::string::npos) << k.what;
  }
  // Every cut of a good file is refused, never read past.
  xm_module* good = xt::one_channel({{0, {49, 1}}});
  const std::vector<uint8_t> whole = save_bytes(good);
  vell_destroy_xm(good);
  // Prefixes of every 7th length, starting with the empty file.
  for (size_t n = 0; n < whole.size(); n += 7) {
    std::vector<uint8_t> part(whole.begin(), whole.begin() + long(n));
    EXPECT_EQ(load_bytes(part), nullptr) << n;
  }
  // Packed data that claims more cells than its size holds.
  std::vector<uint8_t> bytes = hand_module();
  // Eight cells need at least 10 packed bytes, so a size of 2 claims more cells than it holds.
  bytes[336 + 7] = 2;  // the first pattern's packed size, now short of its cells
  EXPECT_EQ(load_bytes(bytes), nullptr);
  EXPECT_EQ(vell_load_xm("/nonexistent/file.xm"), nullptr);
}

TEST(XmPlayer, OneChannelEffects) {
  const int32_t d49 = get_delta(49 + 0, 0 + 128);  // finetune -256 adds 128
  {
    // Arpeggio: ticks 1 and 2 of a row add the high and the low nibble.
    xm_module* m = xt::one_channel({{0, {49, 1, 0, 0, 0x47}}});
    player_run r(m);
    r.ticks(1);
    EXPECT_EQ(r.ch().pitch_step, d49);
    // Tempo 6 gives one row 6 ticks. Ticks 1 and 2 of the row add 4 and then 7 to note 49, giving
    // 53 and 56.
    r.ticks(1);
    EXPECT_EQ(r.ch().pitch_step, get_delta(53, 128));
    r.ticks(1);
    EXPECT_EQ(r.ch().pitch_step, get_delta(56, 128));
    vell_destroy_xm(m);
  }
  {
    // Slides up and down move fine by 16 a parameter step each tick after the first.
    xm_module* m = xt::one_channel({{0, {49, 1, 0, 1, 4}}, {1, {0, 0, 0, 2, 2}}});
    player_run r(m);
    r.ticks(6);
    EXPECT_EQ(r.ch().note * 256 + r.ch().fine, 49 * 256 + 5 * 64);
    r.ticks(6);
    EXPECT_EQ(r.ch().note * 256 + r.ch().fine, 49 * 256 + 5 * 64 - 5 * 32);
    vell_destroy_xm(m);
  }
  {
    // Portamento ends exactly on its target.
    xm_module* m = xt::one_channel({{0, {49, 1}}, {1, {52, 0, 0, 3, 0x10}}});
    player_run r(m);
    r.ticks(6 + 3);
    EXPECT_EQ(r.ch().note * 256 + r.ch().fine, 49 * 256 + 2 * 256);
    r.ticks(3);
    EXPECT_EQ(r.ch().note, 52);
    EXPECT_EQ(r.ch().fine, 0);
    vell_destroy_xm(m);
  }
  {
    // Vibrato: the triangle offset on every tick.
    xm_module* m = xt::one_channel({{0, {49, 1, 0, 4, 0x48}}});
    player_run r(m);
    r.ticks(1);
    EXPECT_EQ(r.ch().vibrato_pos, 128);
    // After one tick the position is 128: ((128 + 512) & 0x7ff) − 1024 is −384, 512 − 384 = 128,
    // and 8 × 128 / 16 = 64.
    EXPECT_EQ(r.ch().vibrato_offset, 8 * (512 - std::abs(((128 + 512) & 0x7ff) - 1024)) / 16);
    EXPECT_EQ(r.ch().pitch_step, get_delta(49, 128 + r.ch().vibrato_offset));
    vell_destroy_xm(m);
  }
  {
    // Volume slide down, floored at 0; a volume byte sets the volume; key off silences.
    xm_module* m = xt::one_channel({{0, {49, 1, 0x10 + 30, 10, 4}}, {2, {97}}});
    player_run r(m);
    r.ticks(6);
    // The volume byte sets 30; effect 10 with parameter 4 lowers it by 4 on each of 5 ticks,
    // giving 10. Twelve more ticks would take it below 0, so it stops at 0.
    EXPECT_EQ(r.ch().channel_volume, 30 - 5 * 4);
    r.ticks(12);
    EXPECT_EQ(r.ch().channel_volume, 0);
    vell_destroy_xm(m);
  }
  {
    // A position jump outside the song goes to order 0; inside, to that order.
    xm_module* m = xt::one_channel({{0, {49, 1, 0, 11, 1}}, {64, {50, 1, 0, 11, 9}}}, 2);
    player_run r(m);
    // After order 0's row 0 (6 ticks) the jump leads to order 1, which holds note 50. That row's
    // jump to order 9 is outside the 2 orders, so play returns to order 0.
    r.ticks(12);
    EXPECT_EQ(r.p->order_pos, 1);
    EXPECT_EQ(r.ch().note, 50);
    r.ticks(6);
    EXPECT_EQ(r.p->order_pos, 0);
    EXPECT_EQ(r.ch().note, 49);
    vell_destroy_xm(m);
  }
}

TEST(XmPlayer, SongEndTickLengthAndSilence) {
  xm_module* m = xt::one_channel({{0, {49, 1}}});
  {
    // Without looping, the player stops after the last order and zeroes the rest.
    player_run r(m);
    const int32_t length = vell_calculate_xm_length(m);
    // Prefilled with 1234, so zeros past the song length show that the player wrote them.
    std::vector<int16_t> out(size_t(length) + 1000, 1234);
    vell_mix_xm_chunk(r.p, out.data(), int32_t(out.size()));
    EXPECT_EQ(r.p->playing, 0);
    for (size_t i = size_t(length); i < out.size(); i++) ASSERT_EQ(out[i], 0) << i;
    int peak = 0;
    for (int32_t i = 0; i < length; i++) peak = std::max(peak, std::abs(int(out[size_t(i)])));
    // A peak above 1000 shows that the song made sound before it stopped.
    EXPECT_GT(peak, 1000);
  }
  {
    player_run r(m);
    r.p->loop_song = 1;
    // One tick past the end of a 64-row pattern at 6 ticks a row, looping returns to order 0 and
    // keeps playing.
    r.ticks(64 * 6 + 1);
    EXPECT_EQ(r.p->playing, 1);
    EXPECT_EQ(r.p->order_pos, 0);
  }
  {
    // Looping a song of no orders finds nothing to restart with: it stops.
    m->song_length = 0;
    player_run r(m);
    r.p->loop_song = 1;
    std::vector<int16_t> out(500, 77);
    vell_mix_xm_chunk(r.p, out.data(), 500);
    EXPECT_EQ(r.p->playing, 0);
    for (int16_t v : out) ASSERT_EQ(v, 0);
    // Restored because later blocks reuse the same module.
    m->song_length = 1;
  }
  for (int bpm : {1, 0}) {
    // A tick longer than a channel buffer (or a BPM of 0) does not play.
    m->default_bpm = bpm;
    player_run r(m);
    std::vector<int16_t> out(500, 77);
    vell_mix_xm_chunk(r.p, out.data(), 500);
    EXPECT_EQ(r.p->playing, 0);
    for (int16_t v : out) ASSERT_EQ(v, 0);
  }
  vell_destroy_xm(m);
}

// ---- Golden render ------------------------------------------------------------------------------

std::string fixture(const std::string& name) { return std::string(MIRL6_SOURCE_DIR) + "/tests/fixtures/audio/" + name; }

// Renders the whole song into a 16-bit sound and copies 2 bytes per sample out of it.
std::vector<int16_t> render_module(xm_module* m) {
  const int32_t length = vell_calculate_xm_length(m);
  vell_sound* snd = vell_create_sound(length, 16);
  vell_mix_xm(m, snd);
  std::vector<int16_t> out(static_cast<size_t>(length));
  std::memcpy(out.data(), vell_sound_lock(snd), size_t(length) * 2);
  vell_destroy_sound(snd);
  return out;
}

struct XmGolden : st::sound_fixture {};

TEST_F(XmGolden, TuneEqualsItsFileAndLoadsElsewhere) {
  xm_module* m = xt::tune();
  const std::vector<int16_t> mix = render_module(m);
  // With this variable set, the fixtures are rewritten from this render before they are compared,
  // so that run matches by construction.
  if (const char* w = std::getenv("MIRL6_SOUND_GOLDEN_WRITE"); w && *w == '1') {
    mkdir(fixture("").c_str(), 0755);
    ASSERT_EQ(vell_save_xm(m, fixture("tune.xm").c_str()), 0);
    ASSERT_TRUE(sound_files::write_wav(fixture("tune.wav"), mix));
  }
  // Writes a spectrogram into the build directory, for viewing only.
  if (const char* s = std::getenv("MIRL6_SOUND_SPECTROGRAMS"); s && *s == '1') {
    const std::string dir = std::string(MIRL6_BINARY_DIR) + "/sound-golden";
    mkdir(dir.c_str(), 0755);
    EXPECT_TRUE(sound_files::write_spectrogram(dir + "/tune.png", mix));
  }
  std::vector<int16_t> expected;
  ASSERT_TRUE(sound_files::read_wav(fixture("tune.wav"), &expected)) << "missing golden render";
  ASSERT_EQ(expected.size(), mix.size());
  // The render must match the golden file exactly, sample by sample.
  for (size_t i = 0; i < mix.size(); i++) ASSERT_EQ(mix[i], expected[i]) << "sample " << i;

  // The file in the fixtures is what our writer makes of the tune, and plays the same.
  const std::vector<uint8_t> saved = save_bytes(m);
  EXPECT_EQ(mirl6_test::read_file(fixture("tune.xm")), std::string(saved.begin(), saved.end()));
  xm_module* file = vell_load_xm(fixture("tune.xm").c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(render_module(file), mix);
  vell_destroy_xm(file);
  vell_destroy_xm(m);
  // The same title and 2 orders, 2 patterns and 4 channels are expected from openmpt123.
  expect_openmpt_agrees(fixture("tune.xm"), "lantern walk", 2, 2, 4);
}

TEST_F(XmGolden, MusicObjectThroughTheMixerGivesTheTune) {
  std::vector<int16_t> expected;
  ASSERT_TRUE(sound_files::read_wav(fixture("tune.wav"), &expected));
  for (int volume : {256, 100}) {
    // A music volume of 256 leaves samples unchanged; at 100 a sample of 1000 becomes (1000 × 100)
    // >> 8 = 390 before mix_knee.
    vell_config_store_word(vconfig.music_volume, volume);
    vmusic* music = vell_create_music();
    ASSERT_EQ(vmusic_load(music, fixture("tune.xm").c_str()), 0);
    vmusic_play(music, 0, 0, 0);
    EXPECT_EQ(vell_music_is_playing(), 1);
    std::vector<int16_t> mix;
    while (mix.size() < expected.size()) {
      // Chunks of at most 1024 samples, so the last chunk stops at the golden length.
      auto part = render(int32_t(std::min<size_t>(1024, expected.size() - mix.size())));
      mix.insert(mix.end(), part.begin(), part.end());
    }
    for (size_t i = 0; i < mix.size(); i++)
      ASSERT_EQ(mix[i], mix_knee((expected[i] * volume) >> 8)) << "volume " << volume << " sample " << i;
    // One more chunk after the tune, after which the music no longer reports playing.
    render(1024);
    EXPECT_EQ(vell_music_is_playing(), 0);
    vell_destroy_music(music);
  }
}

// A number after a label in sox's statistics, or NaN.
double sox_stat(const std::string& wav, const std::string& label) {
  mirl6_test::temp_dir dir;
  const std::string out = dir.str("stat.txt");
  mirl6_test::run_program({"sox", wav, "-n", "stat"}, {}, out, true, std::chrono::seconds(30));
  const std::string text = mirl6_test::read_file(out);
  const size_t at = text.find(label);
  // NaN makes every later comparison fail instead of passing on a default number.
  if (at == std::string::npos) return NAN;
  return std::atof(text.c_str() + text.find(':', at) + 1);
}

TEST(XmFile, AnotherPlayerRendersOurTune) {
  if (std::system("command -v openmpt123 >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "openmpt123 or sox is not installed (tools/install-deps.sh test installs them)";
  mirl6_test::temp_dir dir;
  // Copied into the temp directory because the render is read back from beside the input, as
  // tune.xm.wav.
  std::filesystem::copy_file(fixture("tune.xm"), dir.str("tune.xm"));
  // Mono 16-bit integer output at 22050 Hz, to match our render.
  ASSERT_EQ(mirl6_test::run_program({"openmpt123", "--render", "--output-type", "wav", "--samplerate", "22050",
                                     "--channels", "1", "--no-float", "-q", dir.str("tune.xm")},
                                    {}, dir.str("log.txt"), true, std::chrono::seconds(60)),
            0);
  // Its render lasts as long as ours (plus a short tail) and has the same fundamental.
  const double theirs = sox_stat(dir.str("tune.xm.wav"), "Length (seconds)");
  const double ours = sox_stat(fixture("tune.wav"), "Length (seconds)");
  // Their length may fall up to 0.05 s short or run up to 0.5 s long.
  EXPECT_GT(theirs, ours - 0.05);
  EXPECT_LT(theirs, ours + 0.5);
  const double f_theirs = sox_stat(dir.str("tune.xm.wav"), "Rough   frequency");
  const double f_ours = sox_stat(fixture("tune.wav"), "Rough   frequency");
  // The fundamental frequencies must agree within 10%.
  EXPECT_NEAR(f_theirs / f_ours, 1.0, 0.1) << f_theirs << " " << f_ours;
  // An RMS above 0.02 shows their render is not silent.
  EXPECT_GT(sox_stat(dir.str("tune.xm.wav"), "RMS     amplitude"), 0.02);
}

TEST(XmFile, HandBuiltFixtureAsAnotherReaderSeesIt) {
  mirl6_test::temp_dir dir;
  const std::vector<uint8_t> bytes = hand_module();
  mirl6_test::write_file(dir.str("hand.xm"), std::string(bytes.begin(), bytes.end()));
  // The hand-built file should read as 2 orders, 2 patterns and 2 channels.
  expect_openmpt_agrees(dir.str("hand.xm"), "hand built", 2, 2, 2);
}

}  // namespace
