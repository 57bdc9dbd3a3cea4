// Synth graph generation: oscillators and filters rendered node by node into 16.16 buffers of
// buffer_length values, the output node averaged four values a sample into a 16-bit sound.
// Shifts and products of outside values run in 64 bits; every index is checked against the buffer.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "vell/core/mem.h"
#include "vell/core/numeric.h"
#include "vell/sound/audio.h"
#include "vell/sound/sound.h"
#include "vell/sound/synth.h"
#include "vell/sound/xm.h"

namespace {

// draw_noise fills this many entries. Table noise reads them as noise[u >> 7], with u in
// 0..0xffff.
constexpr int32_t noise_table_size = 4096;
constexpr int32_t max_voices = 16;
constexpr int32_t fade_samples = 256;

// The generation's own random generator: the library's step on private words seeded with the
// synth's seed, so the audio thread's noise and the rest of the program never see it.
struct generation_state {
  // high and low are the generator's two state words. They are reset by seed_generator, never by
  // the library.
  uint32_t high = 0, low = 0;
  uint32_t evaluating = 0;  // bit k: node k is under evaluation
  bool failed = false;      // an allocation failed: the generation ends
};
// The state is thread-local, so a generation on one thread cannot disturb another. Within one
// generation, the recursive evaluate_synth_node calls share the evaluating mask and the failure
// flag.
thread_local generation_state gen;

void seed_generator(int32_t seed) {
  // The same seed always gives the same sequence, so a synth renders identically each time. A seed
  // of 0 takes a fixed nonzero pair, because with both words at zero each step would yield zero
  // again.
  if (seed != 0) {
    gen.low = uint32_t(seed);
    gen.high = uint32_t(seed) ^ 0xBEAD29BA;
  } else {
    gen.low = 0xDEADBEEF;
    gen.high = 0x60009755;
  }
}

uint32_t gen_random(uint64_t n) {
  // When n is 0, the result is 0 and the state does not step. Otherwise the result lies in 0..n-1,
  // with n capped at UINT32_MAX.
  if (n == 0) return 0;
  const uint32_t next = ((gen.high << 16) | (gen.high >> 16)) + gen.low;
  gen.high = next;
  gen.low += next;
  return uint32_t(next % std::min<uint64_t>(n, UINT32_MAX));
}

// clamp32 saturates to the int32 range. wrap32 keeps the low 32 bits, so 0x100000005 becomes 5.
int32_t clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
int32_t wrap32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

int32_t index_of(const vell_synth* s, const synth_node* node) {
  // The node's offset in the nodes array. It is -1 for a node outside this synth, and
  // evaluate_synth_node then does nothing.
  const ptrdiff_t k = node - s->nodes;
  return k >= 0 && k < VELL_SYNTH_NODES ? int32_t(k) : -1;
}

// The buffer a slot reads, or null when its source is absent.
const int32_t* source_buffer(const vell_synth* s, int32_t source) {
  // A source still under evaluation counts as absent. In a cycle where A reads B and B reads A, B
  // therefore sees no source instead of A's unfinished buffer.
  if (source < 0 || source >= VELL_SYNTH_NODES || (gen.evaluating & (1u << source))) return nullptr;
  return s->nodes[source].buffer;
}

// A negative buffer_length counts as an empty buffer.
int32_t length_of(const vell_synth* s) { return std::max(s->buffer_length, 0); }

// One parameter at value index i.
int32_t modulated(const vell_synth* s, const synth_param& p, int32_t i) {
  // Kind 1 adds the source's value. Kind 2 is a 16.16 product: each operand is shifted down 4,
  // then the product down 8, for 16 bits in all. For example, base 0x20000 (2.0) times source
  // 0x8000 (0.5) gives (0x2000 * 0x800) >> 8 = 0x10000, which is 1.0. An absent source or an index
  // outside the buffer leaves the base.
  if (p.mod_kind != 1 && p.mod_kind != 2) return p.base;
  const int32_t* src = source_buffer(s, p.source);
  if (!src || i < 0 || i >= length_of(s)) return p.base;
  if (p.mod_kind == 1) return wrap32(int64_t(p.base) + src[i]);
  return wrap32(((int64_t(p.base) >> 4) * (int64_t(src[i]) >> 4)) >> 8);
}

bool unmodulated(const vell_synth* s, const synth_param& p) {
  // True when the parameter has the same value at every index.
  return (p.mod_kind != 1 && p.mod_kind != 2) || !source_buffer(s, p.source);
}

// The skewed triangle; a zero divisor gives the segment's end value.
int32_t triangle(int64_t u, int64_t k) {
  // u is the phase in 0..0xffff and k the peak position. The result rises from -0x1000 at u = 0 to
  // 0x1000 at u = k, because (k << 15) / (k / 4) = 0x20000, then falls back. The divisor is zero
  // only for a k below 4 (rising) or a k within 3 of 0x10003 (falling).
  if (u < k) {
    const int64_t d = k / 4;
    return d == 0 ? 0x1000 : int32_t((((u << 15) / d) - 0x10000) >> 4);
  }
  const int64_t d = (0x10003 - k) / 4;
  return d == 0 ? -0x1000 : int32_t(((((0x10000 - u) << 15) / d) - 0x10000) >> 4);
}

struct voice {
  // One cycle is 0x10000000. cycles counts whole cycles completed; the subtype-7 sampler reads it.
  int64_t phase = 0;   // 28-bit fraction of a cycle
  int64_t cycles = 0;
  int64_t noise_prev = 0;
  int32_t freq = 0x10000;  // 16.16 factor of the step
  int32_t amp = 0x10000;   // 16.16 factor of the amplitude
};

void draw_noise(int32_t* table) {
  // The entries lie in -0x10000..0x10000 inclusive, since gen_random(0x20001) returns 0..0x20000.
  for (int32_t k = 0; k < noise_table_size; k++) table[k] = int32_t(gen_random(0x20001)) - 0x10000;
}

void render_oscillator(vell_synth* s, synth_node* node) {
  const int32_t len = length_of(s);
  int32_t* out = node->buffer;
  synth_param* P = node->params;
  evaluate_all_p(s, node, 0);
  // The integer part of P3 gives the voice count, clamped to 1..16.
  const int32_t voices = std::clamp(P[3].current >> 16, 1, max_voices);
  // node_flags 1 also redraws the table noise on each cycle. Any nonzero value wraps the phase.
  // With 0, the phase stops at the cycle's end, so the waveform plays once.
  const bool periodic = node->node_flags == 1;
  const bool wraps = node->node_flags != 0;
  // When P0 is a constant zero, the step makes one cycle span the whole buffer. For example, 88200
  // values give whole_step = 0x10000000 / 88200 = 3043.
  const bool whole_sound = P[0].base == 0 && unmodulated(s, P[0]);
  const int32_t n_table = node->wave_length <= 0 ? VELL_SYNTH_WAVE_TABLE : std::min(node->wave_length, VELL_SYNTH_WAVE_TABLE);
  // This writes the full table length into the node itself, so later reads of wave_length see 64.
  if (node->subtype == 5 && node->wave_length == 0) node->wave_length = VELL_SYNTH_WAVE_TABLE;
  // Subtype 7 plays another node's buffer as a sample. P2's source names that node.
  const int32_t* sampler = node->subtype == 7 ? source_buffer(s, P[2].source) : nullptr;
  // Subtype 6 divides each entry's delta by this one.
  const int32_t delta49 = get_delta(49, 0);

  int32_t noise[noise_table_size];
  if (node->subtype == 4) draw_noise(noise);
  voice v[max_voices];
  int64_t slide = 0, last = 0;
  // Parameters nothing drives keep their start values: evaluated once.
  bool driven = false;
  // If any of P0-P7 has a live source, all of them are re-evaluated at every index. Otherwise the
  // values at index 0 serve the whole buffer.
  for (int32_t k = 0; k < VELL_SYNTH_SAVED_PARAMS; k++) driven = driven || !unmodulated(s, P[k]);
  const int64_t whole_step = 0x10000000 / std::max(len, 1);
  const int32_t subtype = node->subtype;
  // Parameters in locals: the stores into the buffer cannot then make the loop read them again.
  int32_t p[VELL_SYNTH_SAVED_PARAMS];
  for (int32_t k = 0; k < VELL_SYNTH_SAVED_PARAMS; k++) p[k] = P[k].current;
  for (int32_t i = 0; i < len; i++) {
    if (driven) {
      evaluate_all_p(s, node, i);
      for (int32_t k = 0; k < VELL_SYNTH_SAVED_PARAMS; k++) p[k] = P[k].current;
    }
    const int64_t step0 = whole_sound ? whole_step : p[0];
    // Voice 1 and each odd voice take the frequency of voice k-2 (or voice 0) multiplied by P4;
    // even voices take it divided by P4. With P4 at 2.0, voice 1 runs at 2.0 and voice 3 at 4.0.
    // Each voice's amplitude is the base voice's times P6.
    for (int32_t k = 1; k < voices; k++) {
      const voice& base = v[k >= 2 ? k - 2 : 0];
      v[k].freq = k == 1 || (k & 1) ? fmul_i(base.freq, p[4]) : vell_fdiv(base.freq, p[4]);
      v[k].amp = fmul_i(v[k >= 2 ? k - 2 : 0].amp, p[6]);
    }
    int64_t sum = 0;
    const int64_t amp = int64_t(p[1]) >> 4;
    for (int32_t k = 0; k < voices; k++) {
      voice& vo = v[k];
      // Every 256th value, the slide grows by P7 once per voice and is clamped to one cycle either
      // way. With three voices, it grows by 3 * P7.
      if ((i & 255) == 0 && p[7] != 0) slide = std::clamp<int64_t>(slide + p[7], -0x10000000, 0x10000000);
      // The top 16 bits of the 28-bit phase, offset by P5 for each voice index and wrapped to 16
      // bits.
      const int64_t u = (int64_t(p[5]) * k + (vo.phase >> 12)) & 0xffff;
      int64_t w = 0;
      switch (subtype) {
        case 1: w = triangle(u, p[2]); break;
        // A square wave, high while u is below the duty cycle P2.
        case 2: w = u < p[2] ? 0x1000 : -0x1000; break;
        case 3: w = int32_t(std::sin(2 * 3.1415 * double(u) / 65536) * 65536) >> 4; break;
        case 4:
          // When P2 is 0, noise comes from the table, indexed by phase. Otherwise each voice takes
          // a random walk. Its step size a grows with the square of the pitch (slide + P0) >> 9,
          // and the factor (kk-1)/kk pulls the walk back toward zero.
          if (p[2] == 0) {
            w = noise[u >> 7] >> 4;
          } else {
            const int64_t base = std::max<int64_t>(0, slide + p[0]) >> 9;
            const int64_t a = (base * base) >> 2;
            const int64_t r = vo.noise_prev + int64_t(gen_random(uint64_t(a))) - int64_t(gen_random(uint64_t(a)));
            if (a == 0) {
              vo.noise_prev = r;
              w = r >> 4;
            } else {
              const int64_t kk = 0x40000 / a;
              vo.noise_prev = kk == 0 ? 0 : (kk - 1) * r / kk;
              w = vo.noise_prev >> 4;
            }
          }
          break;
        case 5: {
          // Linear interpolation between entries j and j1. For example, u = 0x8080 with 64 entries
          // gives pos = 0x202000, so j = 32 and f = 0x2000, one eighth of the way to entry 33.
          const int64_t pos = u * n_table;  // 16.16 position in the table
          const int32_t j = int32_t(pos >> 16), f = int32_t(pos & 0xffff);
          int32_t j1 = (j + 1) % n_table;
          // A node that neither wraps nor spans the whole sound holds its last entry instead of
          // blending it into the first.
          if ((!wraps || whole_sound) && j == n_table - 1) j1 = j;
          const int64_t y = int64_t(node->wave_table[j]) * (0x10000 - f) + int64_t(node->wave_table[j1]) * f;
          w = (y / 120) >> 4;
          break;
        }
        case 6: {
          int32_t m = p[2];
          // A P2 of 0 or above 30 becomes 1, and that value is also stored in `current`.
          if (m == 0 || m > 30) P[2].current = p[2] = m = 1;
          const int32_t entry = node->wave_table[std::clamp(int32_t((n_table * u) >> 16), 0, n_table - 1)];
          w = vell_fdiv(get_delta(wrap32(int64_t(entry) * m + 49), 0), delta49) >> 4;
          break;
        }
        case 7:
          if (sampler && len > 0) {
            // Each cycle advances 256 source values. The top 8 bits of the phase step within them,
            // and the next 12 bits weight the blend between b0 and b1. The clamps keep both reads
            // inside the buffer.
            const int64_t j = vo.cycles * 256 + (vo.phase >> 20);
            const int32_t b0 = sampler[std::clamp<int64_t>(j, 0, len - 1)];
            const int32_t b1 = sampler[std::clamp<int64_t>(j + 1, 0, len - 1)];
            const int64_t f = (vo.phase >> 8) & 0xfff;
            w = (f * b1 + (0x1000 - f) * b0) >> 16;
          }
          break;
        // Any other subtype repeats the previous voice's output.
        default: w = last >> 4; break;
      }
      w = clamp32(w);
      // P1 >> 4 is 0x1000 at 1.0. With w = 0x1000, voice 0 gives (0x1000 * 0x1000) >> 8 = 0x10000,
      // which is 1.0 in 16.16. The other voices also scale by their own amp.
      last = k == 0 ? clamp32((amp * w) >> 8) : clamp32((int64_t(clamp32((amp * w) >> 12)) * (int64_t(vo.amp) >> 4)) >> 8);
      sum += last;
      const int64_t step = k == 0 ? step0 : (step0 * vo.freq) >> 16;
      // The slide is never allowed below -step, so the phase can stall but never run backwards.
      vo.phase += step + std::max(-step, slide);
      // Whole cycles are counted before the phase is wrapped or clamped.
      const int64_t whole = vo.phase >> 28;
      vo.cycles += whole;
      if (wraps) vo.phase &= 0xfffffff;
      else vo.phase = vo.phase < 0 ? 0xfffffff : std::min<int64_t>(vo.phase, 0xfffffff);
      // A periodic table-noise node draws a fresh table each time voice 0 completes a cycle.
      if (k == 0 && whole != 0 && periodic && subtype == 4 && p[2] == 0) draw_noise(noise);
    }
    out[i] = clamp32(sum);
  }
}

}  // namespace

// For example, 0x18000 (1.5) times 0x20000 (2.0) gives 0x30000 (3.0).
int32_t fmul_i(int32_t a, int32_t b) { return wrap32((int64_t(a) * b) >> 16); }

void* synth_vell_calloc(int64_t size) {
  // A size of 0 gives null. evaluate_synth_node relies on this: an empty synth then allocates
  // nothing without marking a failure. The upper bound keeps the size within int32 before the
  // narrowing.
  if (size <= 0 || size > VELL_MAX_BLOCK) return nullptr;
  return vell_calloc(int32_t(size));
}

void evaluate_all_p(vell_synth* s, synth_node* node, int32_t index) {
  if (!s || !node) return;
  // Only P0-P7 are refreshed. The `current` values of P8-P15 are left as they were.
  for (int32_t k = 0; k < VELL_SYNTH_SAVED_PARAMS; k++) node->params[k].current = modulated(s, node->params[k], index);
  // Oscillators double their step (P0) and slide (P7). The delay filter halves its delay (P1).
  if (node->node_type == 1) {
    node->params[0].current = wrap32(int64_t(node->params[0].current) * 2);
    node->params[7].current = wrap32(int64_t(node->params[7].current) * 2);
  } else if (node->node_type == 2 && node->subtype == 2) {
    node->params[1].current /= 2;
  }
}

void apply_synth_filter_lphp(vell_synth* s, synth_node* node) {
  // The first pass is a first-order high-pass whose gain, (0x40000 - c²) / 2^18, comes from P2.
  // With P2 at 0, the gain is 1.0 and the pass reproduces x. At 1.0, the gain is 0.75.
  const int32_t* x = source_buffer(s, node->params[0].source);
  int32_t* y = node->buffer;
  const int32_t len = length_of(s);
  if (!x || !y || len == 0) return;
  y[0] = x[0];
  for (int32_t i = 1; i < len; i++) {
    evaluate_all_p(s, node, i);
    const int64_t c = std::clamp(node->params[2].current, 0, 0x10000);
    const int64_t c2 = (c * c) >> 16;
    y[i] = clamp32((((0x40000 - c2) >> 4) * (int64_t(x[i]) + y[i - 1] - x[i - 1])) >> 14);
  }
  int64_t prev = 0;
  for (int32_t i = 0; i < len; i++) {
    evaluate_all_p(s, node, i);
    // The second pass blends each value with the previous output by g / 16384. P1 at 1.0 makes k =
    // 0x8000 and g = 0, leaving the buffer unchanged. P1 above 1.0 skips a value.
    const int64_t a = 0x10000 - int64_t(node->params[1].current);
    if (a >= 0) {
      const int64_t k = (0x10000 - std::min<int64_t>(a, 0x10000)) >> 1;
      const int64_t g = (0x10000 - ((((k * k) >> 15) * k) >> 14)) >> 2;
      y[i] = clamp32((y[i] * (16384 - g) + prev * g) / 16384);
    }
    prev = y[i];
  }
}

void apply_synth_filter_delay(vell_synth* s, synth_node* node) {
  const int32_t* x = source_buffer(s, node->params[0].source);
  int32_t* y = node->buffer;
  const int32_t len = length_of(s);
  if (!x || !y || len == 0) return;
  evaluate_all_p(s, node, 0);
  const synth_param* P = node->params;
  // The delay is taken from P1 and is at least one value. P2 is the feedback factor out of 65536,
  // P3 the echo limit and P4 a per-echo index stretch, where 0 means none.
  const int64_t d = std::max<int64_t>(1, P[1].current / 2);
  const int64_t f = std::clamp(P[2].current, 0, 65535);
  const int64_t most = std::max(P[3].current, 0);
  const int64_t stretch = P[4].current == 0 ? 0x10000 : P[4].current;
  // The gains fall by at least one a step, so there are at most 16384 of them.
  constexpr int64_t max_echoes = 16384;
  auto* gains = static_cast<int64_t*>(synth_vell_calloc(max_echoes * 2 * int64_t(sizeof(int64_t))));
  if (!gains) {
    gen.failed = true;
    return;
  }
  int64_t* stretches = gains + max_echoes;
  int64_t echoes = 0;
  // Gains start at 16384, which means 1.0 here. For example, with P2 = 0x8000, the gains halve
  // each echo: 16384, 8192, ..., 128 is 8 echoes, and 64 stops the list.
  for (int64_t g = 16384, st = 0x10000; g > 64 && echoes < most && echoes < max_echoes; echoes++) {
    gains[echoes] = g;
    stretches[echoes] = st;
    g = g * f / 65536;
    st = clamp32((st * stretch) >> 16);
  }
  for (int64_t t = 0; t < len; t++) {
    int64_t sum = 0;
    // Echoes stop at the buffer's start.
    for (int64_t e = 0; e < echoes && t - d * e >= 0; e++) {
      int64_t idx = t - d * e;
      // Each echo's stretch compounds P4 once more, scaling the index it reads from.
      if (stretch != 0x10000) idx = (idx * stretches[e]) >> 16;
      if (idx >= 0 && idx < len) sum += int64_t(x[idx]) * gains[e];
    }
    // Dividing by 16384 brings the gain-weighted sum back to unit scale.
    y[t] = clamp32(sum / 16384);
  }
  vell_free(gains);
}

void apply_synth_filter_reduce(vell_synth* s, synth_node* node) {
  const int32_t* x = source_buffer(s, node->params[0].source);
  int32_t* y = node->buffer;
  const int32_t len = length_of(s);
  if (!x || !y) return;
  for (int32_t i = 0; i < len; i++) {
    evaluate_all_p(s, node, i);
    const synth_param* P = node->params;
    // The input is clamped between P2 below and P1 above; P2 wins if they cross.
    int64_t v = std::max<int64_t>(P[2].current, std::min<int64_t>(x[i], P[1].current));
    // Truncation toward zero gives a step of 16384 / q. For example, P3 = 64 makes q = 16 and a
    // step of 1024, so 3000 becomes 2048. A |P3| below 4 would make q zero, so it skips this.
    if (P[3].current >= 4 || P[3].current <= -4) {
      const int64_t q = P[3].current / 4;
      v = ((v * q) / 16384 * 16384) / q;
    }
    y[i] = clamp32(v);
  }
}

void apply_synth_filter_mix(vell_synth* s, synth_node* node) {
  int32_t* y = node->buffer;
  const int32_t len = length_of(s);
  if (!y) return;
  for (int32_t i = 0; i < len; i++) {
    evaluate_all_p(s, node, i);
    const synth_param* P = node->params;
    const int64_t total = int64_t(P[0].current) + P[1].current + P[2].current + P[3].current;
    // P0-P3 are summed and scaled by P4 as a 16.16 product. A P4 of 0x10000 keeps the sum as it
    // is.
    y[i] = clamp32(((int64_t(P[4].current) >> 4) * total) / 4096);
  }
  if (node->params[6].base == 0) return;
  // Loopable: the halves cross-faded over each other, so the end runs into the start.
  const int32_t half = len / 2;
  if (half == 0) return;
  // The shift keeps the fade to at most 4096 steps. For example, a half of 44100 gives shift 4 and
  // 2756 steps.
  int32_t shift = 0;
  while ((half >> shift) > 4096) shift++;
  const int64_t steps = std::max(half >> shift, 1);
  for (int32_t i = 0; i < half; i++) {
    const int64_t r = std::min<int64_t>(i >> shift, steps);
    // The first half fades in and the second fades out. Their sum is then copied to both halves,
    // so the buffer is two equal halves that loop seamlessly.
    y[i] = clamp32(int64_t(y[i]) * r / steps);
    y[half + i] = clamp32(int64_t(y[half + i]) * (steps - r) / steps);
  }
  for (int32_t i = 0; i < half; i++) {
    y[i] = clamp32(int64_t(y[i]) + y[half + i]);
    y[half + i] = y[i];
  }
}

void apply_synth_filter(vell_synth* s, synth_node* node) {
  // Subtypes other than 1-4 leave the zeroed buffer as it is.
  if (!s || !node || !node->buffer) return;
  switch (node->subtype) {
    case 1: apply_synth_filter_lphp(s, node); break;
    case 2: apply_synth_filter_delay(s, node); break;
    case 3: apply_synth_filter_reduce(s, node); break;
    case 4: apply_synth_filter_mix(s, node); break;
    default: break;
  }
}

void evaluate_synth_node(vell_synth* s, synth_node* node) {
  if (!s || !node) return;
  const int32_t k = index_of(s, node);
  // A node with a buffer is already rendered, and an empty node renders nothing. Either way the
  // call returns.
  if (k < 0 || node->node_type == 0 || node->buffer) return;
  if (gen.evaluating & (1u << k)) return;
  // The outermost call clears a previous failure and reseeds the generator.
  if (gen.evaluating == 0) {
    gen.failed = false;
    seed_generator(s->seed);
  }
  if (gen.failed) return;
  // The node is marked before its sources are rendered, so any source that reads back to it finds
  // it absent.
  gen.evaluating |= 1u << k;
  for (synth_param& p : node->params) {
    if (p.mod_kind == 0) continue;
    // An out-of-range source turns the parameter's modulation off in the record itself. A
    // parameter naming its own node is not recursed into.
    if (p.source < 0 || p.source >= VELL_SYNTH_NODES) p.mod_kind = 0;
    else if (p.source != k) evaluate_synth_node(s, &s->nodes[p.source]);
  }
  const int32_t len = length_of(s);
  // The buffer is zero-filled. A length of 0 gives null without counting as a failure.
  node->buffer = static_cast<int32_t*>(synth_vell_calloc(int64_t(len) * 4));
  if (!node->buffer) {
    if (len > 0) gen.failed = true;
  } else if (node->node_type == 1) {
    render_oscillator(s, node);
  } else if (node->node_type == 2) {
    apply_synth_filter(s, node);
  }
  // Clearing the mark lets later nodes read this buffer.
  gen.evaluating &= ~(1u << k);
}

namespace {

void free_buffers(vell_synth* s) {
  for (synth_node& node : s->nodes) {
    vell_free(node.buffer);
    node.buffer = nullptr;
  }
}

// The output node's buffer, four values a sample, into a 16-bit sound.
void write_output(vell_synth* s, vell_sound* target) {
  // Only a 16-bit target is written.
  if (s->output_node < 0 || s->output_node >= VELL_SYNTH_NODES || !target || target->bits_per_sample != 16) return;
  synth_node& out = s->nodes[s->output_node];
  const int32_t* buf = out.buffer;
  if (!buf) return;
  const int64_t len = length_of(s);
  // The sample count is the buffer length divided by four, rounded up, then capped at the sound's
  // length. For example, 10 values make 3 samples; the last is the sum of 2 values divided by 4.
  const int64_t n = std::min<int64_t>(len / 4 + (len % 4 ? 1 : 0), target->sample_count);
  // Each end gets a 256-sample fade, except for a loopable mix output or a buffer of 256 values or
  // fewer.
  const bool fades = !(out.node_type == 2 && out.subtype == 4 && out.params[6].base != 0) && len > 256;
  const int64_t whole = len / 4;
  // The lock is held until the function returns, covering the sample writes.
  vell_audio_lock lock;
  auto* samples = reinterpret_cast<uint8_t*>(vell_sound_lock(target));
  if (!samples) return;
  for (int64_t i = 0; i < n; i++) {
    int64_t sum = 0;
    for (int64_t k = 4 * i; k < 4 * i + 4 && k < len; k++) sum += buf[k];
    int64_t v = std::clamp<int64_t>(sum / 4, -32767, 32767);
    if (fades) {
      // For example, sample 64 keeps 64/256 of its value.
      if (i < fade_samples) v = v * i / fade_samples;
      if (i >= whole - fade_samples) v = v * std::max<int64_t>(whole - 1 - i, 0) / fade_samples;
    }
    // Samples are stored as little-endian 16-bit words.
    const uint16_t w = uint16_t(int16_t(v));
    samples[2 * i] = uint8_t(w & 0xff);
    samples[2 * i + 1] = uint8_t(w >> 8);
  }
  vell_sound_release(target);
}

}  // namespace

void vell_synth_generate_slice(vell_synth* s, vell_sound* target, int32_t flags) {
  if (!s || !s->generating) return;
  // Each slice starts from fresh state and reseeds. A node's random draws therefore depend only on
  // the seed and on the order of evaluation within its own slice.
  gen = generation_state{};
  seed_generator(s->seed);
  // The first slice clears the output choice and any buffers left from earlier.
  if (s->next_node == 0) {
    s->output_node = -1;
    free_buffers(s);
  }
  if (s->next_node >= 0 && s->next_node < VELL_SYNTH_NODES) {
    synth_node* node = &s->nodes[s->next_node];
    // The output ends up as the highest-index nonempty node that no lower node rendered as a
    // source.
    if (node->node_type != 0 && !node->buffer) s->output_node = s->next_node;
    evaluate_synth_node(s, node);
  }
  // An allocation failed.
  if (gen.failed) {
    // Out of memory: the generation ends with nothing written and nothing held.
    free_buffers(s);
    s->generating = 0;
    s->next_node = 0;
    return;
  }
  // One node is handled per slice. After node 31, the output is written.
  if (++s->next_node < VELL_SYNTH_NODES) return;
  s->generating = 0;
  s->next_node = 0;
  if (!target) {
    // The synth's own sound holds buffer_length / 4 samples of 16 bits.
    if (!s->rendered_sound) s->rendered_sound = vell_create_sound(std::max(s->buffer_length, 0) / 4, 16);
    target = s->rendered_sound;
  }
  write_output(s, target);
  // Bit 0 of flags keeps the node buffers.
  if (!(flags & 1)) free_buffers(s);
}

int vell_synth_generate(vell_synth* s, vell_sound* target, int32_t flags) {
  // Runs every slice in a single call.
  if (!s) return 0;
  s->generating = 1;
  s->next_node = 0;
  while (s->generating) vell_synth_generate_slice(s, target, flags);
  return 0;
}
