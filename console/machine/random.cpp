// The machine's random generator: two words, visible in registers 0x5f44-0x5f4b.
#include "console/machine/random.h"

#include "lua/lhost.h"

uint32_t qv_m_high;
uint32_t qv_m_low;

namespace {
// Rotates the high word by 16 bits and adds the low word, then adds that new high word to the low
// word; both wrap modulo 2^32.
inline void rand_step() {
  qv_m_high = ((qv_m_high << 16) | (qv_m_high >> 16)) + qv_m_low;
  qv_m_low += qv_m_high;
}
}  // namespace

void mirl6_srand(uint32_t seed) {
  if (seed != 0) {
    qv_m_high = seed ^ 0xbead29bau;
    qv_m_low = seed;
  } else {
    qv_m_high = 0x60009755u;
    qv_m_low = 0xdeadbeefu;
  }
  // Thirty-two steps mix the seed before the first draw.
  for (int i = 0; i < 32; i++) rand_step();
  spend_cpu(8);
}

uint32_t mirl6_random(uint32_t n) {
  // A zero range returns 0 without advancing the generator.
  if (n == 0) return 0;
  rand_step();
  return qv_m_high % n;
}

uint32_t mirl6_rand() {
  rand_step();
  return qv_m_high;
}

// Any index other than 0 or 1 reads 0, and set_rand_seed ignores it.
uint32_t get_rand_seed(int i) { return i == 0 ? qv_m_high : i == 1 ? qv_m_low : 0; }

void set_rand_seed(int i, uint32_t v) {
  if (i == 0) qv_m_high = v;
  else if (i == 1) qv_m_low = v;
}
