// Tracker modules: the module record the reader fills and the writer saves (vell/sound/xm.cpp), and
// the small module player behind module music (vell/sound/xm_player.cpp): one sample an instrument, at
// most 8 channels, a handful of effects. The audio callback mixes `ps0` into the music.
#pragma once

#include <cstdint>

struct vell_file;
struct vell_sound;

constexpr int32_t XM_MAX_CHANNELS = 8;
constexpr int32_t XM_MAX_ROWS = 64;
constexpr int32_t XM_CELL_BYTES = 5;
constexpr int32_t XM_ENVELOPE_POINTS = 12;
constexpr int32_t XM_MAX_PATTERNS = 256;
constexpr int32_t XM_MAX_INSTRUMENTS = 128;
constexpr int32_t XM_TICK_MAX = 16384;   // samples a channel buffer holds for one tick
constexpr int32_t XM_CROSSFADE = 128;    // samples faded from the previous tick's state
constexpr int32_t XM_NOTE_OFF = 97;      // this note and above: key off

struct xm_pattern {
  int32_t row_count;  // 1..64
  // Channel by channel: note, instrument, volume column, effect, effect parameter.
  uint8_t cells[XM_MAX_CHANNELS][XM_MAX_ROWS][XM_CELL_BYTES];
};

struct xm_channel;
// Produces a channel's samples instead of its instrument's sample when set (nothing sets it yet).
using xm_generator = void (*)(xm_channel* channel, int16_t* out, int32_t count);

struct xm_instrument {
  char instrument_name[22];
  char sample_name[22];
  int32_t instrument_samples;  // 0 or 1
  int32_t sample_length;       // samples
  int16_t* sample_data;        // owned, sample_length + 1 values (the last one for interpolation)
  int32_t loop_start, loop_length;  // samples, inside the sample
  int32_t sample_volume;       // 0-64
  int32_t finetune;            // the file byte minus 256
  int32_t sample_type;         // bits 0-1 loop type, bit 4 16-bit
  int32_t panning;
  int32_t relative_note;
  int32_t bits;                // 16 once loaded
  // Volume and panning point counts, their sustain and loop points, the two envelope types, then
  // vibrato type, sweep, depth and rate, as the file has them.
  uint8_t envelope_bytes[14];
  int32_t fadeout;
  int32_t volume_points;
  int32_t volume_x[XM_ENVELOPE_POINTS], volume_y[XM_ENVELOPE_POINTS];
  int32_t panning_points;
  int32_t panning_x[XM_ENVELOPE_POINTS], panning_y[XM_ENVELOPE_POINTS];
  xm_generator generator;
};

// Indexes into envelope_bytes.
constexpr int32_t XM_ENV_VOLUME_TYPE = 8;
constexpr int32_t XM_ENV_PANNING_TYPE = 9;

struct xm_module {
  char module_name[20];
  int32_t song_length;        // entries of the order table in use
  int32_t restart_position;   // kept and written back
  int32_t module_channels;    // 0-8
  int32_t module_flags;
  int32_t default_tempo;      // ticks a row
  int32_t default_bpm;
  int32_t pattern_count;
  xm_pattern* patterns;
  int32_t instrument_count;
  xm_instrument* instruments;  // instrument_count + 1 records; record 0 is silent
  uint8_t order_table[256];
};

struct xm_channel {
  int32_t channel_index;
  int32_t instrument;         // 0 none
  int32_t channel_volume;     // 0-64
  int32_t envelope_volume;    // 0-64
  int32_t envelope_point;
  int32_t envelope_tick;
  int32_t effect, effect_param;
  int32_t prev_effect, prev_param;
  int32_t sample_pos;
  int32_t sample_frac;        // 24-bit fraction
  int32_t pitch_step;         // 2^-24 samples a sample
  int32_t vibrato_pos;        // 0-0x7ff
  int32_t note;
  int32_t fine;               // 256ths of a semitone
  int32_t porta_target;
  int32_t tick_note;          // note of this tick (arpeggio on top)
  int32_t vibrato_offset;     // fine units, this tick
  int16_t mix[XM_TICK_MAX];   // one tick; kept last so a state copy can leave it out
};

struct xm_player {
  xm_module* player_module;   // null when idle
  // 0-7 play the module's channels; c + 8 holds channel c as it ended the previous tick.
  xm_channel channels[2 * XM_MAX_CHANNELS];
  int32_t order_pos;
  int32_t row;
  int32_t tick;
  int32_t speed;              // ticks a row
  int32_t samples_per_tick;
  int32_t pending_jump;       // order to jump to, -1 none
  int32_t tick_sample_pos;    // samples of the current tick already delivered
  int32_t loop_song;          // 1: start again at order 0 after the last order
  int32_t playing;            // 1 while the player runs; changed under the audio lock
};

// The 96 periods of 12 semitones x 8 finetune steps.
extern const int32_t ptab[96];
extern xm_player ps0;

xm_player* vell_get_xm_playstate();

// ---- Records, reading and writing (vell/sound/xm.cpp) -------------------------------------------

// A zero-filled module with a silent instrument 0; null when out of memory.
xm_module* vell_create_xm();
// Frees the module's tables and the record itself (null ignored).
void vell_destroy_xm(xm_module* module);
// Null (and a log line) for anything the player could not play safely.
xm_module* vell_load_xm(const char* name);
xm_module* vell_load_xm_from_file(vell_file* file);
int vell_save_xm_to_file(xm_module* module, vell_file* file);
int vell_save_xm(xm_module* module, const char* name);

// ---- The player (vell/sound/xm_player.cpp) -----------------------------------------------------

void vell_mix_xm_init(xm_module* module, xm_player* player, int32_t rate);
void vell_mix_xm_chunk(xm_player* player, int16_t* out, int32_t count);
// Renders the whole module into the sound, which must hold vell_calculate_xm_length samples.
void vell_mix_xm(xm_module* module, vell_sound* sound);
int32_t vell_calculate_xm_length(xm_module* module);
// Sample step in units of 2^-24 samples.
int32_t get_delta(int32_t note, int32_t fine);
void unify_note_identity(xm_player* player, xm_channel* channel);
void update_channel_row(xm_player* player, xm_channel* channel);
void update_channel_tick(xm_player* player, xm_channel* channel);
void mix_channel(xm_player* player, xm_channel* channel);
// The sum of the channel buffers of this tick from its position on into count samples of target.
void mix_channels_to_target(xm_player* player, int16_t* target, int32_t count);
