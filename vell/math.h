// The library random generator's state and seeding (the rest of the numeric kit lands with the
// bitmaps and trigonometry).
#pragma once

#include <cstdint>

extern uint32_t m_high, m_low;
extern uint32_t m_high_backup, m_low_backup;

void vell_srand(int32_t seed);
