// The library random generator's state and its seeding.
#include "vell/math.h"

uint32_t m_high = 0xDEADBEEF, m_low = 0x01234567;
uint32_t m_high_backup = 0xDEADBEEF, m_low_backup = 0x01234567;

void vell_srand(int32_t seed) {
  if (seed != 0) {
    m_low = uint32_t(seed);
    m_high = uint32_t(seed) ^ 0xBEAD29BA;
  } else {
    m_low = 0xDEADBEEF;
    m_high = 0x60009755;
  }
}
