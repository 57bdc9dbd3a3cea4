// The module player: rows and ticks of a module's patterns rendered into one-tick channel buffers,
// each crossfaded from the state the channel ended the previous tick in, summed into the caller's
// buffer. Runs on the audio thread for `ps0`; nothing here allocates except vell_mix_xm.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "vell/core/mem.h"
#include "vell/sound/audio.h"
#include "vell/sound/sound.h"
#include "vell/sound/xm.h"

// Zero-initialised as a global, so player_module starts null and samples_per_tick 0:
// vell_mix_xm_chunk on it only writes silence and clears playing until vell_mix_xm_init gives it a
// module.
xm_player ps0;

// Periods of the published module description: 12 semitones x 8 finetune steps.
const int32_t ptab[96] = {
    907, 900, 894, 887, 881, 875, 868, 862, 856, 850, 844, 838, 832, 826, 820, 814,
    808, 802, 796, 791, 785, 779, 774, 768, 762, 757, 752, 746, 741, 736, 730, 725,
    720, 715, 709, 704, 699, 694, 689, 684, 678, 675, 670, 665, 660, 655, 651, 646,
    640, 636, 632, 628, 623, 619, 614, 610, 604, 601, 597, 592, 588, 584, 580, 575,
    570, 567, 563, 559, 555, 551, 547, 543, 538, 535, 532, 528, 524, 520, 516, 513,
    508, 505, 502, 498, 494, 491, 487, 484, 480, 477, 474, 470, 467, 463, 460, 457};

namespace {

constexpr int32_t note_limit = 1024;  // notes beyond this are far past hearing either way
// Read in place of a real cell when there is no pattern, row or channel, so update_channel_row
// sees a row with no note, instrument, volume or effect.
const uint8_t empty_cell[XM_CELL_BYTES] = {};

// Rounds toward minus infinity for positive b, unlike C++ division: floor_div(-1, 256) is -1 where
// -1 / 256 is 0, so fine -1 becomes one semitone down plus 255.
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Clamped to 8, so every loop over live channels stays clear of the saved copies at 8-15.
int32_t channel_count(const xm_player* p) { return std::clamp(p->player_module->module_channels, 0, XM_MAX_CHANNELS); }

// Null when the order position is outside the table, the module has no patterns, or the order
// entry names a pattern at or past pattern_count.
const xm_pattern* current_pattern(const xm_player* p) {
  const xm_module* m = p->player_module;
  if (p->order_pos < 0 || p->order_pos > 255 || !m->patterns) return nullptr;
  const int32_t n = m->order_table[p->order_pos];
  return n < m->pattern_count ? &m->patterns[n] : nullptr;
}

// A missing pattern counts as 64 rows, so row advance still reaches the next order.
int32_t rows_of(const xm_pattern* pat) { return pat ? std::clamp(pat->row_count, 1, XM_MAX_ROWS) : XM_MAX_ROWS; }

const uint8_t* cell_of(const xm_player* p, const xm_channel* ch) {
  const xm_pattern* pat = current_pattern(p);
  if (!pat || p->row < 0 || p->row >= rows_of(pat) || ch->channel_index < 0 || ch->channel_index >= XM_MAX_CHANNELS)
    return empty_cell;
  return pat->cells[ch->channel_index][p->row];
}

// Instrument numbers outside 0..instrument_count fall back to record 0, the silent one; null only
// without a module or instrument table.
const xm_instrument* instrument_of(const xm_player* p, const xm_channel* ch) {
  const xm_module* m = p->player_module;
  if (!m || !m->instruments) return nullptr;
  const int32_t i = ch->instrument >= 0 && ch->instrument <= m->instrument_count ? ch->instrument : 0;
  return &m->instruments[i];
}

// The state of a channel without its buffer.
void copy_state(xm_channel* to, const xm_channel* from) { std::memcpy(to, from, offsetof(xm_channel, mix)); }

// Resamples the instrument's sample into the channel buffer by linear interpolation, scaled by amp
// (at most 64 * 64 = 4096, so the >> 12 passes a full-volume sample unchanged), and stores the
// position back so the next call continues where this one stopped.
void render(xm_player* p, xm_channel* ch, int32_t count) {
  int16_t* out = ch->mix;
  count = std::clamp(count, 0, XM_TICK_MAX);
  const xm_instrument* ins = instrument_of(p, ch);
  const int32_t amp = std::clamp(ch->envelope_volume, 0, 64) * std::clamp(ch->channel_volume, 0, 64);
  // A silent channel neither renders nor advances its sample position.
  if (amp == 0 || !ins) {
    std::fill(out, out + count, int16_t(0));
    return;
  }
  if (ins->generator) {
    ins->generator(ch, out, count);
    return;
  }
  const int16_t* data = ins->sample_data;
  const int64_t length = data ? ins->sample_length : 0;
  // Loops only when a loop type bit is set and the loop lies inside the sample; otherwise the
  // sample plays once to its end.
  const bool loops = (ins->sample_type & 3) && ins->loop_length > 0 && ins->loop_start >= 0 &&
                     int64_t(ins->loop_start) + ins->loop_length <= length;
  const int64_t loop_end = int64_t(ins->loop_start) + ins->loop_length;
  int64_t pos = ch->sample_pos, frac = ch->sample_frac & 0xffffff;
  for (int32_t i = 0; i < count; i++) {
    // Running off the sample zeroes channel_volume, so later ticks take the amp == 0 path until a
    // note or volume column sets it again.
    if (pos < 0 || pos >= length) {
      ch->channel_volume = 0;
      std::fill(out + i, out + count, int16_t(0));
      break;
    }
    // The top 8 bits of the 24-bit fraction weight the two neighbours: frac 0x800000 gives w 128,
    // halfway. At pos = length - 1 this reads the extra value past the sample.
    const int32_t w = int32_t(frac >> 16);
    const int32_t s = (data[pos + 1] * w + (256 - w) * data[pos]) >> 8;
    out[i] = int16_t((s * amp) >> 12);
    // A pitch_step of 1 << 24 advances exactly one sample for each output sample.
    frac += ch->pitch_step;
    pos += frac >> 24;
    frac &= 0xffffff;
    // The modulo keeps the position inside the loop even when one step passes more than a whole
    // loop length.
    if (loops && pos >= loop_end) pos = ins->loop_start + (pos - ins->loop_start) % ins->loop_length;
  }
  ch->sample_pos = int32_t(std::clamp<int64_t>(pos, INT32_MIN, INT32_MAX));
  ch->sample_frac = int32_t(frac);
}

// Moves on at most one point a tick, when the tick reaches the next point's x, then interpolates:
// points (0, 64) and (10, 0) give (64 * 5 + 5 * 0) / 10 = 32 at tick 5. Without points or the
// enable bit the volume is 64.
void volume_envelope(xm_channel* ch, const xm_instrument* ins) {
  const int32_t points = ins ? std::clamp(ins->volume_points, 0, XM_ENVELOPE_POINTS) : 0;
  if (points == 0 || !(ins->envelope_bytes[XM_ENV_VOLUME_TYPE] & 1)) {
    ch->envelope_volume = 64;
    return;
  }
  int32_t pt = std::clamp(ch->envelope_point, 0, points - 1);
  const int64_t t = ch->envelope_tick;
  if (pt + 1 < points && ins->volume_x[pt + 1] <= t) pt++;
  int64_t v = ins->volume_y[pt];
  if (pt + 1 < points) {
    const int64_t x0 = ins->volume_x[pt], x1 = ins->volume_x[pt + 1];
    const int64_t y0 = ins->volume_y[pt], y1 = ins->volume_y[pt + 1];
    if (x1 != x0) v = (y0 * (x1 - t) + (t - x0) * y1) / (x1 - x0);
  }
  ch->envelope_point = pt;
  ch->envelope_volume = int32_t(std::clamp<int64_t>(v, 0, 64));
  ch->envelope_tick = std::min(ch->envelope_tick + 1, 1 << 24);
}

// Rows of the current order into every channel; a jump replays the target row once.
void process_row(xm_player* p) {
  const int32_t n = channel_count(p);
  // update_channel_row sets pending_jump when a channel's previous row held effect 11; after the
  // row is read, the target order's row 0 is read into every channel again.
  p->pending_jump = -1;
  for (int32_t c = 0; c < n; c++) update_channel_row(p, &p->channels[c]);
  if (p->pending_jump < 0) return;
  const int32_t to = p->pending_jump;
  // A target past the song falls back to order 0.
  p->order_pos = to < p->player_module->song_length ? to : 0;
  p->row = 0;
  for (int32_t c = 0; c < n; c++) update_channel_row(p, &p->channels[c]);
  p->pending_jump = -1;
}

void stop(xm_player* p, int16_t* out, int32_t from, int32_t count) {
  p->playing = 0;
  if (from < count) std::fill(out + from, out + count, int16_t(0));
}

// Back to an order at the end of the song; false when the song is over.
bool wrap_song(xm_player* p) {
  // At the song's end a channel still holding effect 11 takes its jump first; otherwise loop_song
  // restarts at order 0. False makes the caller stop with silence.
  const xm_module* m = p->player_module;
  const int32_t n = channel_count(p);
  for (int32_t c = 0; c < n; c++) {
    xm_channel* ch = &p->channels[c];
    if (ch->effect != 11) continue;
    p->order_pos = ch->effect_param < m->song_length ? ch->effect_param : 0;
    p->row = p->tick = 0;
    ch->effect = ch->prev_effect = ch->prev_param = 0;
    return m->song_length > 0;
  }
  if (p->loop_song && m->song_length > 0) {
    p->order_pos = p->row = p->tick = 0;
    return true;
  }
  return false;
}

void start_tick(xm_player* p) {
  const int32_t n = channel_count(p);
  // Saving each channel before the row and tick updates lets the copy keep the old position and
  // pitch, rendered for 128 samples and faded out under the new sound: at i = 64 each contributes
  // half.
  for (int32_t c = 0; c < n; c++) copy_state(&p->channels[c + XM_MAX_CHANNELS], &p->channels[c]);
  if (p->tick == 0) process_row(p);
  const int32_t len = p->samples_per_tick;
  for (int32_t c = 0; c < n; c++) {
    xm_channel* ch = &p->channels[c];
    xm_channel* old = &p->channels[c + XM_MAX_CHANNELS];
    update_channel_tick(p, ch);
    mix_channel(p, ch);
    // Renders all 128 samples even when a tick is shorter; k limits how many are blended.
    render(p, old, XM_CROSSFADE);
    const int32_t k = std::min(XM_CROSSFADE, len);
    for (int32_t i = 0; i < k; i++) ch->mix[i] = int16_t((ch->mix[i] * i + old->mix[i] * (XM_CROSSFADE - i)) >> 7);
  }
  p->tick_sample_pos = 0;
  // Tick, row and order advance after rendering; order_pos may pass song_length here and is
  // checked by vell_mix_xm_chunk before the next tick.
  if (++p->tick >= p->speed) {
    p->tick = 0;
    if (++p->row >= rows_of(current_pattern(p))) {
      p->row = 0;
      p->order_pos++;
    }
  }
}

}  // namespace

// Splits fine into whole semitones and a remainder 0..255, whose top 3 bits pick one of the 8
// finetune columns of the semitone's row; each octave up halves the period. Negative notes give a
// step of 1.
int32_t get_delta(int32_t note, int32_t fine) {
  const int64_t n = int64_t(note) + floor_div(fine, 256);
  const int64_t f = int64_t(fine) - floor_div(fine, 256) * 256;
  if (n < 0) return 1;
  const double period = double(ptab[(f >> 5) + (n % 12) * 8]) * 16 * 64 / std::pow(2.0, double(n / 12));
  if (period == 0) return 3749769;
  const double step = std::round(916317184.0 / period / 44742 * 65536 * 256);
  return step >= double(INT32_MAX) ? INT32_MAX : int32_t(step);
}

// Normalises so fine is 0..255: note 60 with fine 300 becomes note 61 with fine 44; the note is
// then clamped to plus or minus note_limit.
void unify_note_identity(xm_player*, xm_channel* ch) {
  if (!ch) return;
  const int64_t n = int64_t(ch->note) + floor_div(ch->fine, 256);
  ch->fine = int32_t(int64_t(ch->fine) - floor_div(ch->fine, 256) * 256);
  ch->note = int32_t(std::clamp<int64_t>(n, -note_limit, note_limit));
}

void update_channel_row(xm_player* p, xm_channel* ch) {
  if (!p || !ch || !p->player_module) return;
  const uint8_t* cell = cell_of(p, ch);
  const int32_t note = cell[0], ins = cell[1], vol = cell[2], eff = cell[3], par = cell[4];
  ch->prev_effect = ch->effect;
  ch->prev_param = ch->effect_param;
  // A channel without an instrument ignores the rest of the cell unless it jumps.
  if (ins) ch->instrument = ins;
  else if (ch->instrument == 0 && eff != 11) return;
  // Effect 0 with a parameter changes only the parameter and keeps the running effect; a nonzero
  // effect with parameter 0 keeps the last parameter; an empty column clears both.
  if (eff == 0) {
    if (par != 0) {
      ch->effect_param = par;
    } else {
      ch->effect = 0;
      ch->effect_param = 0;
    }
  } else {
    ch->effect = eff;
    if (par != 0) ch->effect_param = par;
  }
  if (note >= XM_NOTE_OFF) {
    ch->channel_volume = 0;
  } else if (note > 0) {
    // With effect 3 the note becomes the slide target instead of restarting the sample.
    if (ch->effect == 3) {
      ch->porta_target = note;
      ch->envelope_point = 0;
    } else {
      ch->note = note;
      if (ch->instrument) {
        const xm_instrument* in = instrument_of(p, ch);
        ch->sample_pos = 0;
        ch->fine = 0;
        // The envelope starts again with the note, its clock too.
        ch->envelope_point = 0;
        ch->envelope_tick = 0;
        ch->vibrato_pos = 0;
        ch->channel_volume = in ? std::clamp(in->sample_volume, 0, 64) : 0;
      }
    }
  }
  // Volume column values 16..80 set volume 0..64 (0x30 gives 32); 1..16 give 0.
  if (vol) ch->channel_volume = std::clamp(vol - 16, 0, 64);
  // prev_effect was saved before this row was read, so a jump takes effect one row after its
  // effect-11 row.
  if (ch->prev_effect == 11) {
    p->pending_jump = ch->prev_param;
    ch->effect = 0;
    ch->prev_effect = ch->prev_param = 0;
  }
}

void update_channel_tick(xm_player* p, xm_channel* ch) {
  if (!p || !ch || !p->player_module) return;
  const int32_t par = ch->effect_param & 0xff;
  ch->tick_note = ch->note;
  // Tick 0 only reads the row; effects act on later ticks. Arpeggio adds the high nibble on ticks
  // 1, 4... and the low nibble on 2, 5...; slides move par * 16 256ths, so par 16 is a semitone a
  // tick.
  if (p->tick != 0) {
    switch (ch->effect) {
      case 0:
        if (p->tick % 3 == 1) ch->tick_note += par >> 4;
        if (p->tick % 3 == 2) ch->tick_note += par & 15;
        break;
      case 1: ch->fine += par * 16; break;
      case 2: ch->fine -= par * 16; break;
      case 3: {
        const int64_t at = int64_t(ch->note) * 256 + ch->fine, target = int64_t(ch->porta_target) * 256;
        const int64_t to = at < target ? std::min<int64_t>(at + par * 16, target) : std::max<int64_t>(at - par * 16, target);
        ch->note = int32_t(floor_div(to, 256));
        ch->fine = int32_t(to - floor_div(to, 256) * 256);
        ch->tick_note = ch->note;
        break;
      }
      case 10: ch->channel_volume = std::clamp(ch->channel_volume - par, 0, 63); break;
      default: break;
    }
  }
  ch->vibrato_offset = 0;
  // Vibrato runs every tick as a triangle: depth 15 gives 0 at position 0, +480 at 512 and -480 at
  // 1536, in 256ths of a semitone.
  if (ch->effect == 4) {
    ch->vibrato_pos = (ch->vibrato_pos + (par >> 4) * 32) & 0x7ff;
    ch->vibrato_offset = (par & 15) * (512 - std::abs(((ch->vibrato_pos + 512) & 0x7ff) - 1024)) / 16;
  }
  // The arpeggio offset is carried across normalising so it rides on the normalised note.
  const int32_t arpeggio = ch->tick_note - ch->note;
  unify_note_identity(p, ch);
  ch->tick_note = ch->note + arpeggio;
  const xm_instrument* ins = instrument_of(p, ch);
  const int32_t relative = ins ? ins->relative_note : 0, finetune = ins ? ins->finetune : 0;
  // Half the instrument's finetune and the vibrato are applied in the same 256ths as fine.
  ch->pitch_step = get_delta(ch->tick_note + relative, ch->fine - finetune / 2 + ch->vibrato_offset);
  volume_envelope(ch, ins);
}

void mix_channel(xm_player* p, xm_channel* ch) {
  if (p && ch && p->player_module) render(p, ch, p->samples_per_tick);
}

// Sums the live channels from the tick's delivered position and divides by 3: three channels at
// 20000 give 20000; the result is clamped to plus or minus 32767.
void mix_channels_to_target(xm_player* p, int16_t* target, int32_t count) {
  if (!p || !target || count <= 0 || !p->player_module) return;
  const int32_t from = std::clamp(p->tick_sample_pos, 0, XM_TICK_MAX);
  count = std::min(count, XM_TICK_MAX - from);
  const int32_t n = channel_count(p);
  for (int32_t i = 0; i < count; i++) {
    int32_t sum = 0;
    for (int32_t c = 0; c < n; c++) sum += p->channels[c].mix[from + i];
    target[i] = int16_t(std::clamp(sum / 3, -32767, 32767));
  }
  p->tick_sample_pos = from + count;
}

void vell_mix_xm_init(xm_module* m, xm_player* p, int32_t rate) {
  if (!p) return;
  std::memset(static_cast<void*>(p->channels), 0, sizeof p->channels);
  // Saved copies get their live channel's index so cell lookups match.
  for (int32_t c = 0; c < 2 * XM_MAX_CHANNELS; c++) p->channels[c].channel_index = c % XM_MAX_CHANNELS;
  p->player_module = m;
  p->order_pos = p->row = p->tick = 0;
  p->pending_jump = -1;
  p->loop_song = 0;
  p->speed = m ? m->default_tempo : 0;
  // A tick the channel buffers cannot hold (or a BPM of 0) leaves the player silent.
  const int64_t bpm = m ? m->default_bpm : 0;
  // rate 44100 at 125 BPM gives 44100 * 5 / 250 = 882 samples a tick.
  p->samples_per_tick = bpm > 0 && rate > 0 ? int32_t(std::min<int64_t>(int64_t(rate) * 5 / (bpm * 2), INT32_MAX)) : 0;
  // Marks the tick as used up, so the first chunk starts a tick at once.
  p->tick_sample_pos = p->samples_per_tick;
}

// Alternates between delivering the rest of the current tick and starting the next, checking for
// the song's end before each new tick.
void vell_mix_xm_chunk(xm_player* p, int16_t* out, int32_t count) {
  if (!p || !out || count <= 0) return;
  if (!p->player_module || p->samples_per_tick < 1 || p->samples_per_tick > XM_TICK_MAX || p->speed < 1)
    return stop(p, out, 0, count);
  int32_t done = 0;
  while (done < count) {
    if (p->tick_sample_pos < p->samples_per_tick) {
      const int32_t k = std::min(p->samples_per_tick - p->tick_sample_pos, count - done);
      mix_channels_to_target(p, out + done, k);
      done += k;
      continue;
    }
    if (p->order_pos >= p->player_module->song_length && !wrap_song(p)) return stop(p, out, done, count);
    start_tick(p);
  }
}

int32_t vell_calculate_xm_length(xm_module* m) {
  if (!m || m->song_length <= 0 || m->default_bpm <= 0) return 0;
  // Counts 64 rows for each order at the default tempo and BPM: 125 BPM and tempo 6 give 441 * 6 *
  // 64 = 169344 samples an order.
  const int64_t n = int64_t(110250 / (int64_t(m->default_bpm) * 2)) * m->default_tempo * 64 * m->song_length;
  return int32_t(std::clamp<int64_t>(n, 0, INT32_MAX));
}

void vell_mix_xm(xm_module* m, vell_sound* sound) {
  if (!m || !sound || sound->bits_per_sample != 16) return;
  // The player lives on the heap; its 16 channel buffers would not fit a stack frame.
  auto* p = static_cast<xm_player*>(vell_calloc(int32_t(sizeof(xm_player))));
  if (!p) return;
  vell_mix_xm_init(m, p, int32_t(std::min<uint32_t>(sound->frequency, INT32_MAX)));
  p->playing = 1;
  const int64_t total = std::min<int64_t>(vell_calculate_xm_length(m), sound->sample_count);
  int16_t piece[4096];
  // Renders in 4096-sample pieces, each copied into the sound separately, so the audio lock is
  // held only for one copy.
  for (int64_t at = 0; at < total; at += 4096) {
    const int32_t k = int32_t(std::min<int64_t>(4096, total - at));
    vell_mix_xm_chunk(p, piece, k);
    // The mixer may be reading the sound: its samples change under the lock.
    vell_audio_lock lock;
    uint8_t* block = vell_sound_lock(sound);
    if (block) std::memcpy(block + at * 2, piece, size_t(k) * 2);
    vell_sound_release(sound);
  }
  vell_free(p);
}
