// The mixer: 16 channel records rendered tick by tick on the audio thread with the audio registers'
// effects (half speed, reverb, distortion, lowpass), a sound effect on console channel k silencing
// music channel k+4, the pairwise soft-knee mixdown, volume, module music, the post-mix hook and
// the recording.
#include "vell/sound/mixer.h"

#include <algorithm>
#include <cstring>

#include "vell/sound/audio.h"
#include "vell/sound/sound.h"
#include "vell/sound/playback.h"
#include "vell/sound/xm.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"

// Each callback renders every channel into its samples array and then mixes them all down into
// ms0[0].samples. After a callback, ms0[0] holds the final mix, not channel 0's own output.
mixer_channel ms0[MIXER_CHANNELS];
// Holds the byte length of the last piece given to mix_piece. When vell_mixer_callback_0 splits a
// long buffer, this is the last piece's length, not the whole buffer's.
int32_t last_callback_len = 0;
// Set to 1 for the whole of vell_mixer_callback_0, across every piece it mixes.
std::atomic<int32_t> inside_vell_mixer_callback{0};
// mix_piece clears this at the start of each piece and bumps the patterns-played counter once if
// it is nonzero afterwards, however many channels set it.
int32_t advanced_pattern = 0;
// Scratch buffer for module music; mix_in_xm scales it in place by fade and music volume before
// adding it to the mix.
int16_t xmbuf[MIXER_BUFFER];

namespace {

// Called on the audio thread at the end of each piece with the piece's int16 count;
// vell_set_post_mix_func changes it under the audio lock.
vell_post_mix_fn vell_post_mix_func = nullptr;

int32_t clamp_volume(int32_t v) { return std::clamp(v, 0, 256); }

// Drops the record when the 64 slots are full or the count is negative; mix_sfx_channel resets the
// count to 0 on each call. For note_index, tick_pos 50 at speed 16 gives note 3.
void append_history(mixer_channel* ch) {
  if (ch->history_count >= MIXER_HISTORY || ch->history_count < 0) return;
  mixer_state_record& h = ch->history[ch->history_count++];
  h.tick_pos = ch->tick_pos;
  h.ticks_played = ch->ticks_played;
  h.sfx = ch->sfx;
  h.note_index = ch->sfx ? ch->tick_pos / sfx_speed(ch->sfx) : 0;
  h.pattern_index = ch->pattern_index;
  h.patterns_played = uint32_t(vell_state.song_state[0].load(std::memory_order_relaxed));
}

// Takes the filter byte, drops its low three bits and reads the base-3 digit at place 1, 3 or 9.
// For example, filters 0x20 gives 32 >> 3 = 4, whose digit at place 3 is 1 and at place 9 is 0.
int32_t digit(int32_t filters, int32_t place) { return int32_t(((uint32_t(filters) & 0xFF) >> 3) / place % 3); }

// One tick into tick_buf with the registers' effects, then into the echo ring.
void render_tick(mixer_channel* ch) {
  // The previous tick's last sample, taken before mix_sfx_tick overwrites tick_buf, lets the
  // lowpass run on continuously from one tick to the next.
  const int32_t last = ch->tick_buf[TICK_SAMPLES - 1];
  // The slot picks this channel's bits in the audio registers: bit slot in the low nibble and bit
  // slot+4 in the high nibble.
  const uint32_t slot = ch->slot & 3;
  const uint32_t reg1 = vell_host_audio_register(1), reg2 = vell_host_audio_register(2),
                 reg3 = vell_host_audio_register(3);

  // The reverb level is the higher of the effect's and the instrument's reverb digits. Register
  // 1's high-nibble bit raises it to at least 1 and its low-nibble bit forces 2.
  int32_t r = std::max(ch->sfx ? digit(ch->sfx->filters, 3) : 0, digit(ch->osc.inst_filters, 3));
  if (reg1 & (16u << slot)) r = std::max(r, 1);
  if (reg1 & (1u << slot)) r = 2;
  ch->reverb_level = r;

  // Digits 0, 1 and 2 at place 9 map to lowpass strengths 0, 8 and 12. Register 3's high bit
  // raises the strength to 8, its low bit gives 12, and both together give 15.
  const int32_t d = std::max(ch->sfx ? digit(ch->sfx->filters, 9) : 0, digit(ch->osc.inst_filters, 9));
  int32_t dampen = d == 2 ? 12 : d == 1 ? 8 : 0;
  const bool low = reg3 & (16u << slot), high = reg3 & (1u << slot);
  if (low) dampen = std::max(dampen, 8);
  if (high) dampen = low ? 15 : 12;
  ch->dampen_level = dampen;

  int16_t* x = ch->tick_buf;
  mix_sfx_tick(ch, x);

  mixer_distort(x, TICK_SAMPLES, reg2, slot);
  // Reads the field back rather than the local dampen, so a change made to dampen_level while the
  // tick renders applies here.
  mixer_lowpass(x, TICK_SAMPLES, last, ch->dampen_level);

  // The echo ring keeps the last 8 rendered ticks; echo_pos wraps with & 7.
  std::memcpy(ch->echo_ring[ch->echo_pos & 7], x, sizeof ch->tick_buf);
  ch->echo_pos = (ch->echo_pos + 1) & 7;
}

// A sampled sound over the first n samples, replacing what the synthesiser put there.
void mix_sound(mixer_channel* ch, int32_t n) {
  // Copies the sound's samples from sound_pos over the channel's samples, and clears the channel
  // once a non-looping sound has run out. Samples after that point keep the synthesiser's output.
  vell_sound* snd = ch->sound;
  int32_t done = 0;
  // With no sample block, the values written are zeros; widths under 8 bits give 0 bytes per
  // sample and also write zeros.
  const int32_t bytes_per_sample = int32_t(snd->bits_per_sample / 8);
  while (done < n) {
    const int64_t left = int64_t(snd->sample_count) - ch->sound_pos;
    const int32_t k = int32_t(std::min<int64_t>(n - done, left));
    if (k < 1) {
      if (int64_t(snd->sample_count) <= ch->sound_pos) vell_clear_channel(ch);
      return;
    }
    // Read within the block: 8-bit samples are widened, wider ones give their low 16 bits.
    const uint8_t* block = snd->play_samples;
    for (int32_t i = 0; i < k; i++) {
      int16_t v = 0;
      if (block && bytes_per_sample == 1) {
        // An 8-bit sample is read as signed and scaled up, so byte 0x80 gives -128 * 256 = -32768.
        v = int16_t(int8_t(block[ch->sound_pos + i]) * 256);
      } else if (block && bytes_per_sample >= 2) {
        const uint8_t* at = block + int64_t(ch->sound_pos + i) * bytes_per_sample;
        // Wider samples are read little-endian from the sample's first two bytes.
        v = int16_t(uint16_t(at[0] | (at[1] << 8)));
      }
      ch->samples[done + i] = v;
    }
    ch->sound_pos += k;
    done += k;
    // A looping sound wraps to its start, so a sound shorter than the piece repeats within the
    // same piece.
    if (snd->looping && int64_t(ch->sound_pos) >= int64_t(snd->sample_count)) ch->sound_pos = 0;
  }
}

// frames counts len bytes as int16 frames. At 44100 Hz the mix runs at half rate: for stereo with
// len 16384, frames is 4096, n is 2048 and h is 1025. At 22050 Hz mono with len 8192, n is 4096
// and h is 2049.
void mix_piece(int16_t* stream, int32_t len) {
  const int32_t rate = vell_state.requested_audio_rate, chn = vell_state.requested_audio_channels;
  last_callback_len = len;
  const int32_t frames = chn ? len / (2 * chn) : len;
  int32_t n, h;
  if (rate == 44100) {
    n = frames / 2;
    h = frames / 4 + 1;
  } else {
    n = frames;
    h = n / 2 + 1;
  }
  // The clamps keep n and h within each channel's 4096-sample buffer.
  n = std::clamp(n, 0, MIXER_BUFFER);
  h = std::clamp(h, 0, MIXER_BUFFER);
  advanced_pattern = 0;
  const uint32_t reg0 = vell_host_audio_register(0);
  for (mixer_channel& ch : ms0) {
    // Zeroing first means a channel that renders nothing adds silence to the mixdown.
    std::memset(ch.samples, 0, sizeof ch.samples);
    // With register 0's bit for the slot set, the channel renders h samples and stretches them by
    // repeating each one. Working downward from n-1 reads samples[i/2] before it can be
    // overwritten, and h = n/2+1 covers every index i/2 used.
    if (reg0 & (1u << (ch.slot % 32))) {
      mix_sfx_channel(&ch, h);
      for (int32_t i = n - 1; i >= 0; i--) ch.samples[i] = ch.samples[i / 2];
    } else {
      mix_sfx_channel(&ch, n);
    }
    if (ch.sound) mix_sound(&ch, n);
  }
  // The patterns-played counter advances at most once per piece.
  if (advanced_pattern) vell_state.song_state[0].fetch_add(1, std::memory_order_relaxed);

  // The mixdown sums pairs (0+1, 2+3, …), then pairs of pairs, until everything is in channel 0:
  // four rounds and 15 mix_down calls for 16 channels. Console mode mixes only the first 8
  // channels, and an effect on channel k (0-3) silences channel k+4.
  int32_t m = 16;
  if (vell_config_load_word(vconfig.mixer_console_mode)) {
    for (int32_t k = 0; k < 4; k++)
      if (ms0[k].sfx) std::memset(ms0[k + 4].samples, 0, sizeof(int16_t) * size_t(n));
    m = 8;
  }
  if (n > 0) {
    for (int32_t s = 2; s <= m; s *= 2)
      for (int32_t j = 0; j < m; j += s) mix_down(ms0[j].samples, ms0[j + s / 2].samples, n);
    // Volume runs from 0 to 256, where 256 leaves the mix as it is and 128 halves it.
    const int32_t volume = clamp_volume(vell_config_load_word(vconfig.sound_volume));
    if (volume != 256)
      for (int32_t i = 0; i < n; i++) ms0[0].samples[i] = int16_t((ms0[0].samples[i] * volume) >> 8);
  }
  // Module music is added after the sound-volume scaling; it has its own volume in mix_in_xm.
  mix_in_xm(ms0[0].samples, n);

  const int16_t* mix = ms0[0].samples;
  // Only two output formats are written: 22050 Hz mono copies the mix as is. With other formats
  // the stream keeps its contents, though the post-mix hook still runs.
  if (rate == 22050) {
    if (chn == 1 && n >= 1) std::memcpy(stream, mix, sizeof(int16_t) * size_t(n));
  } else if (rate == 44100) {
    // At 44100 Hz stereo, each mixed sample fills 4 int16 slots, so it plays on both sides for two
    // frames.
    if (chn == 2)
      for (int32_t i = 0; i < 4 * n; i++) stream[i] = mix[i / 4];
  }
  if (vell_post_mix_func) vell_post_mix_func(stream, len / 2);
  // Recording writes only in the 22050 Hz mono format, after the post-mix hook has run.
  if (rate == 22050 && chn == 1 && n >= 1 && vell_state.recording.load() && vell_audio_buffer)
    vell_fwrite_int16s(stream, n, vell_audio_buffer);
}

}  // namespace

// Strong distortion keeps the top four bits of the magnitude and restores the sign: 0x1234 becomes
// 0x1000 and -0x1234 becomes -0x1000. The weaker mode masks the raw 16-bit pattern instead, so
// 0x1234 becomes 0x1004 and -1 (0xFFFF) becomes 0xF007.
void mixer_distort(int16_t* x, int32_t count, uint32_t reg2, uint32_t slot) {
  if (reg2 & (1u << slot)) {
    // Strong: the magnitude keeps its top four bits.
    for (int32_t i = 0; i < count; i++) {
      const int32_t s = x[i];
      x[i] = int16_t(s >= 0 ? s & 0xF000 : -((-s) & 0xF000));
    }
  } else if (reg2 & (16u << slot)) {
    for (int32_t i = 0; i < count; i++) x[i] = int16_t(uint16_t(x[i]) & 0xF007);
  }
}

// One-pole filter: each output is (k * previous output + (16 - k) * input) / 16, using the already
// filtered x[i-1]. last seeds the first sample. With k 8, each sample averages equally with the
// one before.
void mixer_lowpass(int16_t* x, int32_t count, int32_t last, int32_t k) {
  if (k <= 0 || count <= 0) return;
  x[0] = int16_t((last * k + x[0] * (16 - k)) / 16);
  for (int32_t i = 1; i < count; i++) x[i] = int16_t((x[i] * (16 - k) + x[i - 1] * k) / 16);
}

// The device is closed before the records are cleared. In headless mode the records are cleared
// but no device opens and the requested format stays as it was.
void vell_sound_init(int32_t rate, int32_t channels) {
  vell_close_audio_device();  // the channels are cleared below: no thread may be mixing them
  std::memset(xmbuf, 0, sizeof xmbuf);
  ps0.player_module = nullptr;
  std::memset(static_cast<void*>(ms0), 0, sizeof ms0);
  vell_debugf("vell_sound_init mix_buffer_size: %d\n", vconfig.mix_buffer_size);
  if (vconfig.headless) return;
  vell_state.requested_audio_rate = rate;
  vell_state.requested_audio_channels = channels;
  // A platform with no open_audio_device counts as success. On failure the requested format
  // becomes 0, which the rate-based steps of mix_piece and mix_sfx_channel then see.
  const int failed = vell_platform->open_audio_device ? vell_platform->open_audio_device(rate, channels) : 0;
  if (failed) {
    vell_state.requested_audio_rate = 0;
    vell_state.requested_audio_channels = 0;
  }
}

void vell_sound_exit() {
  // The device stays open until the process ends.
}

void vell_set_post_mix_func(vell_post_mix_fn fn) {
  // The hook changes under the audio lock because the audio thread calls it at the end of each
  // piece.
  vell_audio_lock lock;
  vell_post_mix_func = fn;
}

// Mixing happens only when the device format equals the requested one, because mix_piece lays out
// samples by the requested format.
void vell_mixer_callback(void* user, uint8_t* stream, int len) {
  if (len <= 0 || !stream) return;
  if (vell_state.paused.load() || vell_state.audio_silenced.load()) {
    std::memset(stream, 0, size_t(len));
    return;
  }
  if (vell_state.audio_rate == vell_state.requested_audio_rate &&
      vell_state.audio_channels == vell_state.requested_audio_channels) {
    // SDL hands over a byte buffer of int16 samples, suitably aligned.
    vell_mixer_callback_0(user, reinterpret_cast<int16_t*>(stream), len);
  } else {
    std::memset(stream, 0, size_t(len));
  }
}

// Each piece is sized to give at most 4096 mixed samples. At 44100 Hz stereo that is 4096 * 8 =
// 32768 bytes, so a 65536-byte buffer goes in two pieces. done counts bytes, so the int16 pointer
// advances by done / 2. A length of 0 still runs one empty piece.
void vell_mixer_callback_0(void*, int16_t* stream, int len) {
  if (!stream || len < 0) return;
  inside_vell_mixer_callback = 1;
  // Bytes of stream per mixed sample, so a long buffer goes in pieces the channels can hold.
  const int32_t rate = vell_state.requested_audio_rate, chn = vell_state.requested_audio_channels;
  const int32_t frame_bytes = chn > 0 ? 2 * chn : 1;
  const int32_t bytes_per_sample = rate == 44100 ? 2 * frame_bytes : frame_bytes;
  const int32_t piece = MIXER_BUFFER * bytes_per_sample;
  int32_t done = 0;
  do {
    const int32_t len_piece = std::min(len - done, piece);
    mix_piece(stream + done / 2, len_piece);
    done += len_piece;
  } while (done < len);
  inside_vell_mixer_callback = 0;
}

// Runs mix_piece's per-channel steps for one channel on its own. The half-speed render is capped
// at MIXER_BUFFER.
void update_mix_channel(mixer_channel* ch, int32_t n) {
  if (!ch) return;
  n = std::clamp(n, 0, MIXER_BUFFER);
  std::memset(ch->samples, 0, sizeof ch->samples);
  if (vell_host_audio_register(0) & (1u << (ch->slot % 32))) {
    mix_sfx_channel(ch, std::min(n / 2 + 1, MIXER_BUFFER));
    for (int32_t i = n - 1; i >= 0; i--) ch->samples[i] = ch->samples[i / 2];
  } else {
    mix_sfx_channel(ch, n);
  }
  if (ch->sound) mix_sound(ch, n);
}

void add_mixer_state_history_record(mixer_channel* ch) {
  if (ch) append_history(ch);
}

// d is the piece's length in ms, e.g. 4096 samples at 22050 Hz mono gives 185. callback_time
// blends the previous estimate plus d with the clock, 3 to 1: previous 1000 and now 1200 give
// (3*1185 + 1200)/4 = 1188. It snaps to now - 200 when it falls further behind.
void mix_sfx_channel(mixer_channel* ch, int32_t count) {
  count = std::min(count, MIXER_BUFFER);
  const int32_t rate = vell_state.requested_audio_rate, chn = vell_state.requested_audio_channels;
  ch->prev_callback_time = ch->callback_time;
  const int64_t frames = chn ? (2 * int64_t(count)) / (2 * chn) : 2 * int64_t(count);
  const int64_t d = rate > 0 ? frames * 1000 / rate : 0;
  const int32_t now = int32_t(vell_get_time());
  ch->history_count = 0;
  std::memset(ch->history, 0, sizeof ch->history);
  const int64_t e = (3 * (d + ch->callback_time) + now) / 4;
  ch->callback_time = e >= int64_t(now) - 199 ? int32_t(e) : int32_t(int64_t(now) - 200);
  if (count <= 0) return;

  int32_t out = 0, need = count;
  // Samples of the last tick are left over from the previous buffer: they come first.
  bool leftover = ch->tick_used >= 0 && ch->tick_used < TICK_SAMPLES;
  if (!leftover) append_history(ch);
  for (;;) {
    if (!leftover) {
      render_tick(ch);
      ch->tick_used = 0;
    }
    leftover = false;
    // For example, with tick_used 100 and need 500, the loop copies 83, then two full ticks (366),
    // then 51 of a fourth tick, which leaves tick_used at 51 for the next call.
    const int32_t k = std::min<int32_t>(TICK_SAMPLES - ch->tick_used, need);
    std::memcpy(ch->samples + out, ch->tick_buf + ch->tick_used, sizeof(int16_t) * size_t(k));
    ch->tick_used = int16_t(ch->tick_used + k);
    out += k;
    need -= k;
    // History gets one record before the first new tick, one after each copied chunk and one more
    // at the end.
    append_history(ch);
    if (need <= 0) break;
  }
  append_history(ch);
}

// ---- Mixdown variants -------------------------------------------------------------------------

int32_t mix_knee(int32_t x) {
  // The excess beyond 24576 is divided by 5, so 30000 becomes 25660. The largest pair sum, 65534,
  // maps to 32767 and the smallest, -65536, to -32768, so any sum of two int16 fits.
  if (x > 24575) return (x - 24576) / 5 + 24576;
  if (x < -24575) return (x + 24576) / 5 - 24576;
  return x;
}

void mix_down(int16_t* a, const int16_t* b, int32_t count) {
  for (int32_t i = 0; i < count; i++) a[i] = int16_t(mix_knee(a[i] + b[i]));
}

// This variant clips the sum hard at ±32767 instead of bending it.
void mix_down_dev(int16_t* a, const int16_t* b, int32_t count) {
  for (int32_t i = 0; i < count; i++) a[i] = int16_t(std::clamp(a[i] + b[i], -32767, 32767));
}

namespace {

// One entry per 256 of a pair sum from -65536 to 65536, with entry 256 for 0 and the table odd
// about it.
int16_t mix_gain[513];
std::atomic<bool> mix_gain_built{false};

void build_mix_gain() {
  for (int32_t i = 0; i <= 256; i++) {
    // i = 256 gives 32767, i = 128 gives 24575 and i = 0 gives 0. The table is built on first use,
    // and the atomic flag records that.
    const int64_t g = ((((32767 * i) >> 8) + 65536 - 256 * i) * int64_t(256) * i) >> 16;
    mix_gain[256 + i] = int16_t(g);
    mix_gain[256 - i] = int16_t(-g);
  }
  mix_gain_built = true;
}

}  // namespace

void mix_down_curve(int16_t* a, const int16_t* b, int32_t count) {
  if (count <= 0) return;
  if (!mix_gain_built) build_mix_gain();
  for (int32_t i = 0; i < count; i++) {
    // Adding 65536 makes the sum non-negative. j indexes the table and r, from 0 to 255,
    // interpolates to the next entry; capping j at 511 keeps j+1 within 513 entries. A sum of 0
    // gives j 256, r 0 and entry 0.
    const int32_t x = a[i] + b[i] + 65536;
    const int32_t j = std::min(x >> 8, 511), r = x & 255;
    a[i] = int16_t((mix_gain[j] * (255 - r) + mix_gain[j + 1] * r) >> 8);
  }
}

void mix_in_xm(int16_t* out, int32_t count) {
  const int32_t fade = fade_vol.load(std::memory_order_relaxed);
  if (!ps0.playing || !ps0.player_module || fade == 0) return;
  count = std::min(count, MIXER_BUFFER);
  // v runs from 0 to 256: fade 0x8000 at music volume 256 gives 128, which halves the module's
  // samples.
  const int64_t v = (int64_t(fade) * clamp_volume(vell_config_load_word(vconfig.music_volume))) >> 16;
  if (vell_current_music) vell_mix_xm_chunk(&ps0, xmbuf, count);
  for (int32_t i = 0; i < count; i++) {
    xmbuf[i] = int16_t(std::clamp<int64_t>((xmbuf[i] * v) >> 8, -32768, 32767));
    out[i] = int16_t(mix_knee(out[i] + xmbuf[i]));
  }
}

xm_player* vell_get_xm_playstate() { return &ps0; }
