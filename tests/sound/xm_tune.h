// Modules built in memory for the player's tests: a one-channel module for single effects, and a
// short four-channel tune of our own (bass, lead, pad, drum) whose render is the golden file.
#pragma once

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "vell/core/mem.h"
#include "vell/sound/xm.h"

namespace xt {

struct cell {
  int note = 0, ins = 0, vol = 0, eff = 0, par = 0;
};

inline void set_cell(xm_module* m, int pattern, int channel, int row, cell c) {
  uint8_t* at = m->patterns[pattern].cells[channel][row];
  at[0] = uint8_t(c.note);
  at[1] = uint8_t(c.ins);
  at[2] = uint8_t(c.vol);
  at[3] = uint8_t(c.eff);
  at[4] = uint8_t(c.par);
}

// Instrument i with a sample of n values from f(k), looped over the whole when loop is set.
template <typename F>
void set_sample(xm_module* m, int i, int n, bool loop, int volume, F f) {
  xm_instrument& ins = m->instruments[i];
  vell_free(ins.sample_data);
  ins.sample_data = static_cast<int16_t*>(vell_calloc(int32_t((n + 1) * sizeof(int16_t))));
  for (int k = 0; k < n; k++) ins.sample_data[k] = int16_t(f(k));
  ins.sample_data[n] = ins.sample_data[0];
  ins.sample_length = n;
  ins.instrument_samples = 1;
  ins.loop_start = 0;
  ins.loop_length = loop ? n : 0;
  ins.sample_type = 16 | (loop ? 1 : 0);
  ins.bits = 16;
  ins.sample_volume = volume;
  ins.finetune = -256;  // as a file byte of 0 loads
}

// A module with the given channels, patterns of 64 rows, orders 0..patterns-1 and instruments.
inline xm_module* new_module(int channels, int patterns, int instruments, int tempo = 6, int bpm = 125) {
  xm_module* m = vell_create_xm();
  std::strncpy(m->module_name, "test module", sizeof m->module_name);
  m->module_channels = channels;
  m->default_tempo = tempo;
  m->default_bpm = bpm;
  m->song_length = patterns;
  m->pattern_count = patterns;
  m->patterns = static_cast<xm_pattern*>(vell_calloc(int32_t(sizeof(xm_pattern)) * patterns));
  for (int p = 0; p < patterns; p++) {
    m->patterns[p].row_count = 64;
    m->order_table[p] = uint8_t(p);
  }
  xm_instrument* grown = static_cast<xm_instrument*>(vell_calloc(int32_t(sizeof(xm_instrument)) * (instruments + 1)));
  grown[0] = m->instruments[0];
  vell_free(m->instruments);
  m->instruments = grown;
  m->instrument_count = instruments;
  return m;
}

// One channel, one looped instrument (a 100-value ramp), one pattern.
inline xm_module* one_channel(std::initializer_list<std::pair<int, cell>> rows, int patterns = 1) {
  xm_module* m = new_module(1, patterns, 1);
  set_sample(m, 1, 100, true, 48, [](int k) { return (k - 50) * 600; });
  for (auto [row, c] : rows) set_cell(m, row / 64, 0, row % 64, c);
  return m;
}

// The tune: two patterns at 150 BPM, 3 ticks a row.
inline xm_module* tune() {
  xm_module* m = new_module(4, 2, 4, 3, 150);
  std::memset(m->module_name, 0, sizeof m->module_name);
  std::strncpy(m->module_name, "lantern walk", sizeof m->module_name);
  const double pi = 3.14159265358979;
  // 1: a round bass, 64 values a cycle.
  set_sample(m, 1, 256, true, 56, [&](int k) { return 14000 * std::sin(2 * pi * k / 64) + 5000 * std::sin(6 * pi * k / 64); });
  // 2: a hollow lead, 32 values a cycle, with a volume envelope that swells and settles.
  set_sample(m, 2, 128, true, 40, [&](int k) { return (k % 32 < 12 ? 12000 : -9000) + 3000 * std::sin(2 * pi * k / 32); });
  xm_instrument& lead = m->instruments[2];
  lead.volume_points = 3;
  lead.envelope_bytes[0] = 3;
  lead.envelope_bytes[XM_ENV_VOLUME_TYPE] = 1;
  const int ex[3] = {0, 4, 24}, ey[3] = {20, 64, 40};
  for (int k = 0; k < 3; k++) lead.volume_x[k] = ex[k], lead.volume_y[k] = ey[k];
  // 3: a soft pad, detuned pair of sines.
  set_sample(m, 3, 512, true, 30, [&](int k) { return 8000 * std::sin(2 * pi * k / 128) + 6000 * std::sin(2 * pi * k / 127.0 * 1.0); });
  // 4: a drum, falling pitch and noise from a fixed pattern, not looped.
  uint32_t seed = 0x2545f491;
  set_sample(m, 4, 3000, false, 64, [&](int k) {
    seed = seed * 1103515245u + 12345u;
    const double decay = std::exp(-k / 600.0);
    return decay * (16000 * std::sin(2 * pi * k * (0.02 - k * 0.000004)) + int(seed >> 20 & 0xfff) * 2 - 4096);
  });
  m->instruments[4].relative_note = -12;

  const int bass[2][8] = {{37, 37, 44, 37, 42, 42, 40, 35}, {37, 37, 44, 49, 42, 45, 44, 40}};
  const int lead_line[2][16] = {{61, 0, 64, 66, 68, 0, 66, 64, 61, 0, 59, 61, 0, 0, 56, 0},
                                {61, 64, 68, 0, 73, 0, 71, 68, 66, 0, 68, 64, 61, 0, 0, 0}};
  for (int p = 0; p < 2; p++) {
    for (int r = 0; r < 64; r++) {
      if (r % 8 == 0) set_cell(m, p, 0, r, {bass[p][r / 8], 1, 0, r % 16 == 8 ? 4 : 0, r % 16 == 8 ? 0x24 : 0});
      if (r % 8 == 6) set_cell(m, p, 0, r, {0, 0, 0, 10, 2});
      if (r % 4 == 0 && lead_line[p][r / 4]) {
        const bool slide = p == 1 && r == 16;
        set_cell(m, p, 1, r, {lead_line[p][r / 4], 2, 0, slide ? 3 : (r % 8 == 4 ? 4 : 0), slide ? 0x30 : (r % 8 == 4 ? 0x35 : 0)});
      }
      if (r % 32 == 0) set_cell(m, p, 2, r, {p == 0 ? 49 : 54, 3, 0x40, 0, 0x47});
      if (r % 32 == 16) set_cell(m, p, 2, r, {0, 0, 0, 0, 0x37});
      if (r % 8 == 0 || r % 16 == 14) set_cell(m, p, 3, r, {r % 16 == 14 ? 56 : 49, 4, 0, 0, 0});
      if (p == 0 && r == 12) set_cell(m, p, 1, r, {0, 0, 0, 1, 3});
    }
    set_cell(m, p, 1, 62, {97, 0, 0, 0, 0});
  }
  set_cell(m, 1, 2, 60, {0, 0, 0, 2, 2});
  return m;
}

}  // namespace xt
