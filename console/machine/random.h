// The machine's random generator: two words, visible in registers 0x5f44-0x5f4b. Bit-exact: carts
// observe it.
#pragma once
#include <cstdint>

extern uint32_t qv_m_high;
extern uint32_t qv_m_low;
void mirl6_srand(uint32_t seed);
uint32_t mirl6_random(uint32_t n);
uint32_t get_rand_seed(int i);
void set_rand_seed(int i, uint32_t v);
// A kept variant that nothing in the player calls.
uint32_t mirl6_rand();
