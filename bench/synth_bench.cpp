// Synth generation's cost: samples a second of a one-node sine oscillator rendered through
// vell_synth_generate, and in the same run a plain loop that steps the same 28-bit phase through the
// same sin. The ratio of their times is the price of the graph (parameters, voices, fades).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "vell/sound/sound.h"
#include "vell/sound/synth.h"

namespace {

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

constexpr int32_t samples = 22050 * 4;  // four seconds
constexpr int rounds = 15;

// One round of each, timed alone.
double graph_round(vell_synth* s, int64_t* check) {
  const double t0 = cpu_seconds();
  vell_synth_generate(s, nullptr, 0);
  const double t = cpu_seconds() - t0;
  *check += reinterpret_cast<const int16_t*>(s->rendered_sound->sample_block)[samples / 3];
  return t;
}

double plain_round(std::vector<int32_t>& values, std::vector<int16_t>& out, int64_t* check) {
  const double t0 = cpu_seconds();
  int64_t phase = 0;
  for (int32_t i = 0; i < samples * 4; i++) {
    const int64_t u = (phase >> 12) & 0xffff;
    values[size_t(i)] = ((0x4000 >> 4) * (int32_t(std::sin(2 * 3.1415 * double(u) / 65536) * 65536) >> 4)) >> 8;
    phase = (phase + 0x80000) & 0xfffffff;
  }
  for (int32_t i = 0; i < samples; i++)
    out[size_t(i)] = int16_t((values[size_t(4 * i)] + values[size_t(4 * i + 1)] + values[size_t(4 * i + 2)] + values[size_t(4 * i + 3)]) / 4);
  const double t = cpu_seconds() - t0;
  *check += out[size_t(samples / 3)];
  return t;
}

}  // namespace

int main() {
  int64_t check = 0;
  vell_synth* s = vell_create_synth(samples);
  synth_node& n = s->nodes[0];
  n.node_type = 1;
  n.subtype = 3;
  n.node_flags = 1;
  n.params[0].base = 0x40000;  // a few hundred cycles
  n.params[1].base = 0x4000;
  std::vector<int32_t> values(static_cast<size_t>(samples) * 4);
  std::vector<int16_t> out(static_cast<size_t>(samples));
  // Rounds taken in turns, the best of each kept: a busy machine slows both alike at worst.
  double graph = 1e9, plain = 1e9;
  for (int r = 0; r < rounds; r++) {
    graph = std::min(graph, graph_round(s, &check));
    plain = std::min(plain, plain_round(values, out, &check));
  }
  vell_destroy_synth(s);
  std::printf("one-node sine: %.1f M samples/s (graph), %.1f M samples/s (plain loop), ratio %.2f (target <= 2)\n",
              samples / graph / 1e6, samples / plain / 1e6, graph / plain);
  std::printf("(check %lld)\n", static_cast<long long>(check));
  return 0;
}
