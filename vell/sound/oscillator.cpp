// The oscillator: eight waveforms as a main oscillator plus a half-height second one, their buzz
// variants, two kinds of noise, the 64-entry wavetable and the reverb echo. Integer only, so every
// platform renders the same samples.
#include <algorithm>

#include "vell/core/numeric.h"
#include "vell/sound/mixer.h"

namespace {

// Clamps to the 16-bit range instead of wrapping, so loud mixes clip.
int16_t saturate16(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); }

// Triangle over a 16-bit phase: x=0 gives -12288, x=32768 gives 12288 and x=16384 gives 0.
int32_t tri(int32_t x) { return ((x & 0x8000) ? (49152 - x) * 3 : x * 3 - 49152) / 4; }

// Slow rise then fast fall: from 0 up to about 24572 at x=57344, then back down to 0 at 65535.
// Callers subtract 12286 to centre it.
int32_t ramp(int32_t x) { return x < 57344 ? x * 6143 / 14336 : (65535 - x) * 6143 / 2048; }

// Waves without a case here get 0; the caller handles waves 2, 5, 6 and 8 itself.
int32_t shape_f(int32_t wave, int32_t x, int32_t buzz) {
  switch (wave) {
    case 0:
    case 7:
      return buzz ? (3 * tri(x) + ramp(x) - 12286) / 4 : tri(x);
    case 1:
      if (!buzz) return ramp(x) - 12286;
      return (x < 61440 ? x * 6143 / 15360 : (65535 - x) * 6143 / 1024) - 12286;
    case 3:
      // Buzz moves the edge from 32768 to 38912, giving a narrower pulse.
      return x < (buzz ? 38912 : 32768) ? -6143 : 6143;
    case 4:
      return x < (buzz ? 51200 : 45056) ? -6143 : 6143;
    case 5:
      return inst5(x);
    default:
      return 0;
  }
}

// Saw with buzz on a raw (unmasked) phase: a half-height ramp rides on the full one.
int32_t buzz_saw_parts(int32_t x) { return (x / 2 - 32768) / 4 + ((x & 0xFFFF) - 32768) / 4; }

// Linear interpolation between 64 entries of 1024 phase units each. The next index wraps, so entry
// 63 blends toward entry 0. For example, x=1536 gives the midpoint of entries 1 and 2.
int32_t wavetable_at(const osc_state& o, int32_t x) {
  int32_t t0 = o.wavetable[(x >> 10) & 63];
  int32_t t1 = o.wavetable[((x + 1024) >> 10) & 63];
  return ((t0 << 10) + (t1 - t0) * (x & 0x3FF)) >> 10;
}

}  // namespace

// x=0 gives -8192 and x=16384 gives 8192. The second half is scaled by 2/3, so x=49152 gives 2730.
int32_t inst5(int32_t x) {
  x &= 0xFFFF;
  int32_t o = (x & 0x8000) ? (((x & 0x4000) ? 65536 - x : x - 32768) * 2) / 3 : ((x & 0x4000) ? 32768 - x : x);
  return o - 8192;
}

int32_t mix_osc_tick_new(osc_state* osc, int16_t* out, int32_t count, mixer_channel* channel) {
  osc_state& o = *osc;
  const int32_t reverb_level = channel ? channel->reverb_level : 0;
  // Silence with no reverb zero-fills the output and resets the phase, so the next note starts at
  // phase 0.
  if (o.amp == 0 && reverb_level == 0) {
    o.phase = 0;
    std::fill(out, out + count, int16_t(0));
    return 0;
  }
  int32_t p = o.phase & 0xFFFF;
  // With equal steps the second oscillator follows the first exactly. Otherwise it keeps its own
  // 17-bit phase.
  int32_t q = o.step == o.step2 ? p : (o.phase2 & 0x1FFFF);
  // 1.5 times the amplitude; the divisors below scale it back down.
  const int64_t a = int64_t(o.amp) * 3 / 2;
  const int32_t step = o.step, step2 = o.step2;

  if (o.wave == 6) {
    if (o.noise_mode >= 1) {
      const int32_t n = o.fine_pitch >> 16;
      // Number of samples each random value is held: n=0 gives 64, n=-1 gives 68, and n=60 gives 4
      // (never below 1).
      const int64_t h = 64 - n > 63 ? 4 * int64_t(64 - n) - 192 : std::max<int64_t>(64 - n, 1);
      for (int32_t i = 0; i < count; i++) {
        const int64_t c = o.noise_count;
        int64_t v;
        if (c == 0) {
          o.noise_prev = o.noise_next;
          o.noise_next = int32_t(vell_random(12286)) - 6143;
          v = int64_t(o.noise_prev) * a / 2048;
        } else if (o.noise_mode == 2) {
          // Mode 2 blends linearly from the previous random value to the next across the h
          // samples; mode 1 holds each value.
          v = (o.noise_prev * ((h - c) * a / h) + (a * c / h) * o.noise_next) / 2048;
        } else {
          v = int64_t(o.noise_prev) * a / 2048;
        }
        out[i] = saturate16(v);
        // The counter persists across calls, so the hold period runs on between ticks.
        o.noise_count = int32_t((c + 1) % h);
      }
    } else {
      const int32_t s = step;
      // Step width of the random walk: s=79 gives 1752 from either branch, s=100 gives 1920, and
      // low steps drop to 0 (no movement).
      int32_t w = s > 78 ? s * 8 + 1120 : 1752 - 60 * (79 - s);
      if (w < 0) w = 0;
      const int32_t half = w >> 1;
      const int64_t crackle = o.buzz ? 0 : o.fx_volume;
      const uint32_t t = uint32_t(std::max((s + 500) / 3, 0));
      // Gain shrinks as base_pitch rises and never falls below 64; base_pitch 48 gives
      // 2048/64+48=80.
      const int64_t k = std::max<int64_t>(2048 / (std::max(o.base_pitch, 48) + int64_t(16)) + 48, 64);
      for (int32_t i = 0; i < count; i++) {
        // The random walk moves only on every second sample.
        o.noise_toggle = (o.noise_toggle + 1) & 1;
        if (o.noise_toggle == 1) o.noise_level += int32_t(vell_random(uint32_t(w))) - half;
        int64_t x = o.noise_level;
        // A click now and then, more often at higher pitches (the product wraps as 32 bits).
        if (crackle != 0 && ((uint32_t(p) + 101u) * (uint32_t(p) + 317u) & 0x1FFF) < t)
          x = (int64_t(vell_random(12286)) - 6143) * crackle / 1792 + o.noise_level;
        p = (p + s) & 0xFFFF;
        // The stored level is kept within ±6143, while this sample's output still uses the
        // unclamped x.
        o.noise_level = int32_t(std::clamp<int64_t>(x, -6143, 6143));
        out[i] = saturate16(((x >> 6) * k * a) / 2048);
      }
    }
  } else {
    const int32_t wave = o.wave;
    for (int32_t i = 0; i < count; i++) {
      // Detune 2 runs the second oscillator at twice the phase (an octave up), except on waves 0
      // and 7.
      const int32_t qm = (o.detune == 2 && wave != 0 && wave != 7) ? (2 * q) & 0xFFFF : q & 0xFFFF;
      int64_t v;
      switch (wave) {
        case 2:
          if (o.buzz) {
            const int32_t x2 = o.detune == 2 ? 2 * q : q;
            v = buzz_saw_parts(p) / 2 + buzz_saw_parts(x2) / 4;
          } else {
            v = (p - 32768) / 4 + (qm - 32768) / 8;
          }
          break;
        case 5:
          if (o.buzz)
            v = inst5(p) + (qm < 32768 ? -1535 : 1535);
          else
            v = inst5(p) + inst5(qm) / 2;
          break;
        case 8:
          v = wavetable_at(o, p) + wavetable_at(o, qm) / 2;
          break;
        default:
          v = shape_f(wave, p, o.buzz) + shape_f(wave, qm, o.buzz) / 2;
          break;
      }
      // Since a is 1.5 times amp, dividing by 3072 gives v*amp/2048.
      out[i] = saturate16(v * a / 3072);
      p = (p + step) & 0xFFFF;
      q = (q + step2) & 0x1FFFF;
    }
  }
  o.phase = p;
  o.phase2 = q;

  if (o.reverb >= 1 && channel) {
    // Mixes in the echo ring entry 2 or 4 ticks back (the ring has 8 entries). Only TICK_SAMPLES
    // samples are mixed, and the result is out + echo/2.
    const int16_t* echo = channel->echo_ring[(channel->echo_pos - (o.reverb >= 2 ? 4 : 2)) & 7];
    const int32_t n = std::min(count, TICK_SAMPLES);
    for (int32_t i = 0; i < n; i++) out[i] = saturate16((int32_t(out[i]) * 4 + int32_t(echo[i]) * 2) / 4);
  }
  return 0;
}
