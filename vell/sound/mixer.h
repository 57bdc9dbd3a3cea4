// The synthesiser and mixer: 16 channel records rendered in ticks of 183 samples on the audio
// thread, the oscillators and note state behind them, the audio callback and its mixdown.
// Channel records change on the main thread only under the audio lock (vell/sound/audio.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "vell/sound/records.h"

struct vell_sound;
struct vell_file;

constexpr int32_t MIXER_CHANNELS = 16;
constexpr int32_t MIXER_BUFFER = 4096;   // samples a channel holds for one callback
constexpr int32_t TICK_SAMPLES = 183;    // one synthesiser tick at 22050 Hz
constexpr int32_t ECHO_TICKS = 8;
constexpr int32_t MIXER_HISTORY = 64;

// ---- Host services ------------------------------------------------------------------------------
// What the mixer needs of the machine it plays for, defined once by the host (the console, or a
// test host): the audio registers 0x5f40-0x5f43 (read on the audio thread, so the host's word must
// be safe to read there) and the sound-effect channels the playing music has reserved (main thread).
uint32_t vell_host_audio_register(int32_t index);
uint32_t vell_host_music_channel_mask();

// ---- Records ------------------------------------------------------------------------------------

struct osc_state {
  int32_t wave;          // 0-7, 8 wavetable; 0 when silent
  int32_t phase;         // 0-65535
  int32_t step;          // 8-32768; 0 when silent
  int32_t phase2;        // 0-131071
  int32_t step2;
  int32_t noise_level;   // random walk of the noise waveform, -6143..6143
  int32_t noise_toggle;
  int32_t amp;           // note volume x 256 after effects, instrument, music volume, boost
  int32_t fine_pitch;    // 16.16 semitones
  int32_t base_pitch;
  int32_t fx_volume;
  int32_t noise_count;
  int32_t noise_prev, noise_next;
  int32_t note_volume, note_pitch, note_wave;
  int32_t inst_effect;
  int32_t inst_filters;
  int32_t inst_drop;     // 0-256
  int32_t detune;        // 0-2
  int32_t buzz;          // 0-1
  int32_t noise_mode;    // 0-2
  int32_t reverb;        // 0-2
  int32_t wavetable[64];
};

struct mixer_state_record {
  int32_t tick_pos;
  uint32_t ticks_played;
  sfx_record* sfx;         // null when idle
  int32_t note_index;
  int32_t pattern_index;
  uint32_t patterns_played;
};

struct mixer_channel {
  int16_t samples[MIXER_BUFFER];
  vell_sound* sound;
  int32_t sound_pos;
  cart_sound* owner_cart;  // whose effects 0-7 are the instruments and whose patterns the music
  sfx_record* sfx;
  int32_t tick_pos;
  uint32_t ticks_played;
  uint32_t loop_enabled;
  uint32_t slot;           // channel & 3
  int16_t tick_buf[TICK_SAMPLES];
  int16_t echo_ring[ECHO_TICKS][TICK_SAMPLES];
  int32_t echo_pos;
  int16_t tick_used;       // TICK_SAMPLES = none left
  uint32_t is_music;
  int32_t pattern_index;   // -1 none
  osc_state osc;
  int32_t prev_pitch, prev_wave, prev_volume;
  int32_t inst_prev_pitch, inst_prev_wave, inst_prev_volume;
  int32_t inst_note_slots[2][5];
  int32_t inst_ticks;
  int32_t reverb_level;    // 0-2
  int32_t dampen_level;    // 0, 8, 12, 15
  uint32_t ticks_left;
  int32_t history_count;
  int32_t prev_callback_time;
  int32_t callback_time;
  mixer_state_record history[MIXER_HISTORY];
};

extern mixer_channel ms0[MIXER_CHANNELS];
extern int32_t last_callback_len;         // written by the callback; read under the lock
extern std::atomic<int32_t> inside_vell_mixer_callback;
extern int32_t advanced_pattern;
extern int16_t xmbuf[MIXER_BUFFER];

// ---- The sound system and the callback ----------------------------------------------------------

using vell_post_mix_fn = void (*)(int16_t* stream, int count);

void vell_sound_init(int32_t rate, int32_t channels);
// The library's shut-down step for sound (the platform's own step leaves the device open).
void vell_sound_exit();
void vell_set_post_mix_func(vell_post_mix_fn fn);
// The device callback: silence while paused or silenced or when the device format differs.
void vell_mixer_callback(void* user, uint8_t* stream, int len);
// Mixes len bytes into stream at the requested format (offline renders call it directly, holding
// the lock). Buffers of more than 4096 samples are mixed in pieces.
void vell_mixer_callback_0(void* user, int16_t* stream, int len);
// One channel's step of the callback: clear, render at full or half speed, the sampled sound.
void update_mix_channel(mixer_channel* channel, int32_t n);
// Renders count samples of a channel into its samples array (ticks, registers, history).
void mix_sfx_channel(mixer_channel* channel, int32_t count);
void add_mixer_state_history_record(mixer_channel* channel);

// The registers' effects on a rendered tick: distortion by register 0x5f42's bits for a slot, and
// the lowpass of strength k (0-15) carried over from the previous tick's last sample.
void mixer_distort(int16_t* x, int32_t count, uint32_t reg2, uint32_t slot);
void mixer_lowpass(int16_t* x, int32_t count, int32_t last, int32_t k);

// One tick of a channel into out (TICK_SAMPLES samples), and the music pattern advance.
void mix_sfx_tick(mixer_channel* channel, int16_t* out);
int32_t get_pattern_ticks_length(const cart_sound* cart, const uint32_t* words);

// Note state for the tick at the channel's position.
void calculate_osc_state(mixer_channel* channel, osc_state* osc);
void apply_meta_instrument(mixer_channel* channel, const sfx_note* note, osc_state* osc);
int32_t* generate_sfx_inst_note(mixer_channel* channel, int32_t* note, int32_t pitch);
int32_t get_dx_for_note(int32_t n);
int32_t get_dx_for_note_fine(int32_t pitch);

// The oscillator into count samples.
int32_t mix_osc_tick_new(osc_state* osc, int16_t* out, int32_t count, mixer_channel* channel);
int32_t inst5(int32_t x);

// Mixdown variants: a[i] = a[i] + b[i] by the soft knee, a hard clip, and a gain curve.
int32_t mix_knee(int32_t x);
void mix_down(int16_t* a, const int16_t* b, int32_t count);
void mix_down_dev(int16_t* a, const int16_t* b, int32_t count);
void mix_down_curve(int16_t* a, const int16_t* b, int32_t count);
// Adds module music into out (the callback's module mix-in as its own operation).
void mix_in_xm(int16_t* out, int32_t count);

// Speed of an effect as the mixer uses it: below 1 counts as 1.
inline int32_t sfx_speed(const sfx_record* sfx) {
  if (!sfx || sfx->speed < 1) return 1;
  return sfx->speed > 255 ? 255 : sfx->speed;
}
