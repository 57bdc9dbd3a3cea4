// Note state before each tick: waveform, pitch as a phase step, volume, the note's effect, the
// effect's filter bits, custom instruments (effects 0-7 of the owning cart stepped at their own
// speed) and waveform instruments, the music volume and fade, and the octave and reverb registers.
#include <algorithm>
#include <cstdio>

#include "vell/sound/playback.h"
#include "vell/core/vell.h"

namespace {

// The reference octave's semitones and the next octave's first note, in Hz (entry 11 is as stored).
constexpr int32_t note_dx[13] = {523, 554, 587, 622, 659, 698, 740, 784, 831, 880, 932, 984, 1046};

struct note_fields {
  int32_t pitch, wave, volume, effect, custom;
};

// A note's fields within their ranges, whatever the record holds.
note_fields read_note(const sfx_note& n) {
  // Pitch, wave, volume and effect are clamped to 0-63, 0-7, 0-7 and 0-7, and custom becomes 0 or
  // 1.
  return {std::clamp(n.pitch, 0, 63), std::clamp(n.waveform, 0, 7), std::clamp(n.volume, 0, 7),
          std::clamp(n.effect, 0, 7), n.custom != 0};
}

uint32_t filter_bits(int32_t filters) { return uint32_t(filters) & 0xFF; }
// Base-3 digits of the filter byte after its low three bits: the detune digit is at place 1 and
// the reverb digit at place 3. Filters 0x20 gives 4, which is detune 1 and reverb 1.
int32_t detune_digit(uint32_t f) { return int32_t((f >> 3) % 3); }
int32_t reverb_digit(uint32_t f) { return int32_t(((f >> 3) / 3) % 3); }

// Bit 128 of loop_start marks a waveform instrument. Such an instrument never loops as an ordinary
// effect does.
bool is_waveform_instrument(const sfx_record& s) { return (s.loop_start & 128) != 0; }
bool loops(const sfx_record& s) { return s.loop_start < s.loop_end && !is_waveform_instrument(s); }

// Arpeggio period in ticks from the effect and the effect's stored speed.
int32_t arpeggio_period(int32_t effect, int32_t speed) {
  // Effect 6 changes note every 2 ticks (4 at speed 9 or more) and effect 7 every 4 (or 8).
  if (effect == 6) return speed < 9 ? 2 : 4;
  return speed < 9 ? 4 : 8;
}

int32_t arpeggio_pitch(const sfx_record& s, int32_t effect, int32_t position, int32_t note) {
  const int32_t k = position / arpeggio_period(effect, s.speed);
  // Cycles through the four notes of the group that note lies in (note & 28). Note 5 at position
  // 10 with effect 7 and speed 16 gives k = 1 and reads note 5.
  return std::clamp(s.notes[(k % 4) + (note & 28)].pitch, 0, 63);
}

void load_wavetable(osc_state* osc, const sfx_record& s) {
  // Each of the 32 notes packs its fields into two bytes. Each byte is read as signed 8-bit and
  // scaled by 128, giving 64 wavetable entries from -16384 to 16256.
  for (int32_t k = 0; k < 32; k++) {
    const sfx_note& n = s.notes[k];
    const uint8_t b0 = uint8_t(((n.waveform << 6) & 255) | (n.pitch & 63));
    const uint8_t b1 = uint8_t(((n.effect << 4) & 112) | (n.custom & 128) | ((n.volume * 2) & 14) | ((n.waveform >> 2) & 1));
    osc->wavetable[2 * k] = int8_t(b0) * 128;
    osc->wavetable[2 * k + 1] = int8_t(b1) * 128;
  }
}

// The step of a 16.16 pitch: octave 3 interpolated between semitones, then shifted by octaves.
int32_t step_for_pitch(int32_t fine_pitch) {
  // Splits the pitch into a semitone fraction fr, an octave o (rounded down, so -1 gives o -1 and
  // k 11) and a semitone k from 0 to 11. That lets note_dx[k+1] reach entry 12.
  const int64_t fr = fine_pitch & 0xFFFF;
  const int32_t n = fine_pitch >> 16;
  const int32_t o = n >= 0 ? n / 12 : -((-n + 11) / 12);  // floor(n / 12)
  const int32_t k = n - 12 * o;
  // The step interpolates the octave-3 frequencies and is then halved or doubled per octave. Pitch
  // 33<<16 gives 880*65536/22050 = 2615, shifted right once to 1307; the result is clamped to
  // 8-32768.
  int64_t st = ((65536 - fr) * note_dx[k] + fr * note_dx[k + 1]) / 22050;
  if (o < 3)
    st = 3 - o >= 40 ? 0 : st >> (3 - o);
  else
    for (int32_t i = 3; i < o && st <= 32768; i++) st *= 2;
  return int32_t(std::clamp<int64_t>(st, 8, 32768));
}

}  // namespace

int32_t get_dx_for_note(int32_t n) {
  // Negative notes count as 0, and only whole semitones are used. Note 36 gives 523*65536/22050 =
  // 1554, without the 8-32768 clamp.
  if (n < 0) n = 0;
  int64_t st = int64_t(note_dx[n % 12]) * 65536 / 22050;
  const int32_t o = n / 12;
  if (o < 3) return int32_t(st >> (3 - o));
  for (int32_t i = 3; i < o && st < (int64_t(1) << 40); i++) st *= 2;
  return int32_t(std::min<int64_t>(st, INT32_MAX));
}

int32_t get_dx_for_note_fine(int32_t pitch) { return step_for_pitch(pitch); }

// The instrument is the owning cart's effect 0-7 named by the note's waveform. A waveform
// instrument loads its wavetable, and an odd speed drops it an octave. Any other instrument is
// stepped by inst_ticks at its own speed: c / si gives its note and c % si the tick within it.
void apply_meta_instrument(mixer_channel* ch, const sfx_note* note, osc_state* osc) {
  cart_sound* cart = ch->owner_cart;
  if (!cart) return;
  const sfx_record& inst = cart->sfx[std::clamp(note->waveform, 0, 7)];
  osc->inst_filters = inst.filters;
  if (is_waveform_instrument(inst)) {
    osc->wave = 8;
    if (inst.speed & 1) osc->fine_pitch -= 12 * 65536;
    load_wavetable(osc, inst);
    osc->inst_effect = 0;
    return;
  }
  const int32_t si = sfx_speed(&inst);
  int32_t c = ch->inst_ticks;
  // Once the ticks pass the loop end, they wrap back to the loop start.
  if (loops(inst) && int64_t(c) >= int64_t(inst.loop_end) * si) {
    c = int32_t(std::clamp<int64_t>(int64_t(inst.loop_start) * si, INT32_MIN, INT32_MAX));
    ch->inst_ticks = c;
  }
  const int32_t ii = c / si, ff = c % si;
  // Outside notes 0-31, or past loop_start when loop_end is 0 and loop_start is at least 1, the
  // instrument is silent.
  if (ii >= 32 || ii < 0 || (inst.loop_end == 0 && inst.loop_start >= 1 && ii >= inst.loop_start)) {
    osc->amp = 0;
    osc->wave = 0;
    return;
  }
  const note_fields in = read_note(inst.notes[ii]);
  int64_t iv = in.volume * 256;
  int64_t ip = int64_t(in.pitch) * 65536;
  // Stored on the last tick of each instrument note, so the next note's slide starts from it.
  if (ff == si - 1) {
    ch->inst_prev_pitch = in.pitch;
    ch->inst_prev_volume = in.volume;
    ch->inst_prev_wave = in.wave;
  }
  switch (in.effect) {
    case 1: {
      const int64_t from_pitch = ii < 1 ? 24 * 65536 : int64_t(ch->inst_prev_pitch) * 65536;
      const int64_t from_volume = ii < 1 ? iv : int64_t(ch->inst_prev_volume) * 256;
      ip = (int64_t(in.pitch) * 65536 * ff + from_pitch * (si - ff)) / si;
      iv = (iv * ff + from_volume * (si - ff)) / si;
      break;
    }
    // inst_drop falls from 256 towards 0 over the note and scales the step later on.
    case 3: osc->inst_drop = ((si - ff) * 256) / si; break;
    case 4: iv = iv * ff / si; break;
    case 5: iv = (si - ff) * iv / si; break;
    case 6:
    case 7: ip = int64_t(arpeggio_pitch(inst, in.effect, c, ii)) * 65536; break;
    default: break;
  }
  osc->wave = in.wave;
  // A custom instrument note's wave names another effect of the cart; only a waveform instrument
  // there changes the sound.
  if (in.custom) {
    const sfx_record& wt = cart->sfx[in.wave];
    if (is_waveform_instrument(wt)) {
      osc->wave = 8;
      osc->inst_filters = wt.filters;
      if (wt.speed & 1) osc->fine_pitch -= 12 * 65536;
      load_wavetable(osc, wt);
    }
  }
  osc->inst_effect = in.effect;
  // The instrument's pitch counts relative to 24, so instrument note 24 leaves the note's pitch as
  // it was.
  osc->fine_pitch = int32_t(std::clamp<int64_t>(ip + osc->fine_pitch - 24 * 65536, INT32_MIN, INT32_MAX));
  osc->base_pitch += in.pitch - 24;
  osc->fx_volume = int32_t(iv * 7 / std::max(in.volume, 1));
  // iv runs from 0 to 1792, so volume 7 keeps the note's amp. With amp 1792 and instrument volume
  // 3, amp becomes 768.
  osc->amp = int32_t(iv * osc->amp / 1792);
}

void calculate_osc_state(mixer_channel* ch, osc_state* osc) {
  const sfx_record* sfx = ch->sfx;
  const int32_t s = sfx_speed(sfx);
  // Speed 16 at tick_pos 37 gives note i 2 and tick f 5 within it.
  const int32_t i = sfx ? ch->tick_pos / s : 32;
  // A position before the first note is as silent as one past the last.
  if (!sfx || i >= 32 || ch->tick_pos < 0) {
    osc->amp = 0;
    osc->wave = 0;
    osc->step = 0;
    return;
  }
  const int32_t f = ch->tick_pos % s;
  const sfx_note& note = sfx->notes[i];
  const note_fields n = read_note(note);
  osc->wave = n.wave;
  osc->note_volume = n.volume;
  osc->note_pitch = n.pitch;
  osc->note_wave = n.wave;
  osc->fine_pitch = n.pitch * 65536;
  int64_t v = n.volume * 256;
  osc->amp = int32_t(v);
  // Effect 1 slides pitch and volume from the previous note (from pitch 24 at note 0), 4 fades in,
  // 5 fades out, and 6 and 7 arpeggiate. Effect 5 at volume 7, speed 16 and f 4 gives 1792*12/16 =
  // 1344.
  switch (n.effect) {
    case 1: {
      const int64_t from_pitch = i > 0 ? int64_t(ch->prev_pitch) * 65536 : 24 * 65536;
      const int64_t from_volume = i > 0 ? int64_t(ch->prev_volume) * 256 : v;
      osc->fine_pitch = int32_t((from_pitch * (s - f) + int64_t(n.pitch) * 65536 * f) / s);
      v = (v * f + from_volume * (s - f)) / s;
      osc->amp = int32_t(v);
      break;
    }
    case 4: v = v * f / s; osc->amp = int32_t(v); break;
    case 5: v = (s - f) * v / s; osc->amp = int32_t(v); break;
    case 6:
    case 7: osc->fine_pitch = arpeggio_pitch(*sfx, n.effect, ch->tick_pos, i) * 65536; break;
    default: break;
  }
  osc->fx_volume = int32_t(v);
  osc->inst_effect = 0;
  osc->inst_filters = 0;
  osc->base_pitch = n.pitch;

  cart_sound* cart = ch->owner_cart;
  if (!n.custom) {
    ch->inst_ticks = 0;
  } else {
    // At a note's first tick the instrument restarts unless the note continues it. A fresh note is
    // the first note or a pitch change, and a slide is never fresh. length is how long the
    // instrument runs in ticks: very long when looping, 0 for a waveform instrument.
    if (f == 0 && cart) {
      const sfx_record& inst = cart->sfx[n.wave];
      bool fresh = i == 0 ? true : n.pitch != ch->prev_pitch;
      if (n.effect == 1) fresh = false;
      int64_t length;
      if (loops(inst))
        length = 0x1000000;
      else
        length = int64_t(sfx_speed(&inst)) *
                 (is_waveform_instrument(inst) ? 0 : (inst.loop_end != 0 || inst.loop_start <= 0) ? 32 : inst.loop_start);
      bool restart;
      // While the instrument still has ticks and the note is not fresh, only effect 3 or 4 or a
      // wave change restarts it. Otherwise anything but effect 3 with the same wave restarts it.
      if (length > ch->inst_ticks && !fresh)
        restart = (n.effect == 3 || n.effect == 4) ? true : n.wave != ch->prev_wave;
      else
        restart = n.effect != 3 ? true : n.wave != ch->prev_wave;
      if (restart) ch->inst_ticks = 0;
    }
    apply_meta_instrument(ch, &note, osc);
  }

  const uint32_t slot = ch->slot & 3;
  const uint32_t reg0 = vell_host_audio_register(0), reg1 = vell_host_audio_register(1);
  // Register 0's high-nibble bit for the slot drops the note an octave.
  if (reg0 & (16u << slot)) osc->fine_pitch -= 12 * 65536;
  int32_t step = step_for_pitch(osc->fine_pitch);

  // The vibrato phase q steps every 2 ticks through 8 entries, scaling the step by up to ±4/128
  // when both note and instrument vibrate and ±2/128 when one does: q 2 gives 132/128.
  const int32_t q = (ch->tick_pos >> 1) & 7;
  static constexpr int32_t vibrato_both[8] = {128, 130, 132, 130, 128, 126, 124, 126};
  static constexpr int32_t vibrato_one[8] = {128, 129, 130, 129, 128, 127, 126, 127};
  if (n.effect == 2 && osc->inst_effect == 2)
    step = (step * vibrato_both[q]) >> 7;
  else if (n.effect == 2 || osc->inst_effect == 2)
    step = (step * vibrato_one[q]) >> 7;

  // A note-level drop ramps the step to 0 over the note, except under an ordinary custom
  // instrument. The instrument's own drop applies through inst_drop.
  if (n.effect == 3) {
    const bool ordinary_instrument = n.custom && cart && !is_waveform_instrument(cart->sfx[n.wave]);
    if (!ordinary_instrument) step = (s - f) * step / s;
  }
  if (osc->inst_effect == 3) step = step * osc->inst_drop / 256;
  osc->step = step;

  if (ch->is_music) {
    const int64_t music_volume = std::clamp(vell_config_load_word(vconfig.music_volume), 0, 256);
    const int64_t fade = std::clamp(fade_vol.load(std::memory_order_relaxed), 0, 0x10000);
    // fade >> 8 gives 0-256. Fade 0x8000 with amp 1792 and music volume 256 gives 896.
    osc->amp = int32_t(((fade >> 8) * osc->amp / 256) * music_volume / 256);
  }

  const uint32_t F = filter_bits(sfx->filters), G = filter_bits(osc->inst_filters);
  osc->detune = std::max(detune_digit(G), detune_digit(F));
  // Buzz is filter bit 2 and noise is bit 1, each taken from the effect or the instrument. Wave 6
  // with noise under a dampen of 12 or more switches to noise mode 2 and clears the lowpass
  // strength.
  osc->buzz = int32_t(std::max((F >> 2) & 1, (G >> 2) & 1));
  osc->noise_mode = int32_t(std::max((F >> 1) & 1, (G >> 1) & 1));
  if (osc->wave == 6 && osc->noise_mode != 0 && ch->dampen_level >= 12) {
    osc->noise_mode = 2;
    ch->dampen_level = 0;
  }

  if (osc->detune != 0) {
    // step2 drives the second oscillator: step 1000 on wave 0 with detune 1 gives 753. Without
    // detune, wave 7 still runs it at 254/256. Detuned waves 0-5 get 5/4 amplitude.
    if (osc->wave == 0)
      osc->step2 = osc->step * (osc->detune == 1 ? 193 : 384) / 256;
    else if (osc->wave == 7)
      osc->step2 = osc->step * (osc->detune == 1 ? 250 : 508) / 256;
    else
      osc->step2 = osc->step * 255 / 256;
  } else {
    osc->step2 = osc->wave == 7 ? osc->step * 254 / 256 : osc->step;
  }
  if (osc->detune != 0 && osc->wave >= 0 && osc->wave <= 5) osc->amp = osc->amp * 5 / 4;

  // The same reverb rule as render_tick's: the higher digit, raised by register 1's bits.
  int32_t reverb = std::max(reverb_digit(F), reverb_digit(G));
  if (reg1 & (16u << slot)) reverb = std::max(reverb, 1);
  if (reg1 & (1u << slot)) reverb = 2;
  osc->reverb = reverb;
}

// note[1] names instrument 0-7 and note[2] gives the volume. Output alternates between two slots
// by tick_pos parity, so the previous tick's array stays intact. With no cart the input array is
// returned.
int32_t* generate_sfx_inst_note(mixer_channel* ch, int32_t* note, int32_t pitch) {
  cart_sound* cart = ch->owner_cart;
  if (!cart) {
    std::fputs("no cart!\n", stdout);
    return note;
  }
  int32_t* out = ch->inst_note_slots[ch->tick_pos & 1];
  std::fill(out, out + 5, 0);
  const sfx_record& inst = cart->sfx[std::clamp(note[1], 0, 7)];
  const int32_t si = sfx_speed(&inst);
  if (loops(inst) && int64_t(ch->inst_ticks) >= int64_t(inst.loop_end) * si)
    ch->inst_ticks = int32_t(std::clamp<int64_t>(int64_t(inst.loop_start) * si, INT32_MIN, INT32_MAX));
  const int32_t c = ch->inst_ticks, ii = c / si, ff = c % si;
  if (ii >= 32 || ii < 0) return out;
  const note_fields in = read_note(inst.notes[ii]);
  out[0] = in.pitch;
  out[1] = in.wave;
  out[2] = in.volume;
  out[3] = in.effect;
  out[4] = in.custom ? 128 : 0;
  if (in.effect == 6 || in.effect == 7) out[0] = arpeggio_pitch(inst, in.effect, c, ii);
  out[0] += pitch - 24;
  int32_t factor = 256;
  if (in.effect == 4) factor = (ff + 1) * 256 / si;
  if (in.effect == 5) factor = (si - ff) * 256 / si;
  // The volume is the instrument volume times the note volume times a factor of up to 256: 7 * 7 *
  // 256 = 12544 at full.
  out[2] = out[2] * std::clamp(note[2], 0, 7) * factor;
  return out;
}
