// The console's 16.16 arithmetic (multiply, divide, modulo, power, square root), the shifts and
// rotates of the bit operators, and the machine's random generator. Bit-exact: carts observe them.
#pragma once
#include <cstdint>

int32_t qv_fmul(int32_t a, int32_t b);
int32_t qv_fdiv(int32_t a, int32_t b);
int32_t qv_fmod(int32_t a, int32_t b);
int32_t qv_fpow(int32_t a, int32_t b);
int32_t qv_fsqrt(int32_t a);

int32_t mirl6_shl(int32_t a, int32_t n);
int32_t mirl6_lshr(int32_t a, int32_t n);
int32_t mirl6_ashr(int32_t a, int32_t n);
int32_t mirl6_rotl(int32_t a, int32_t n);
int32_t mirl6_rotr(int32_t a, int32_t n);

// Random generator: two words, visible in registers 0x5f44-0x5f4b.
extern uint32_t qv_m_high;
extern uint32_t qv_m_low;
void mirl6_srand(uint32_t seed);
uint32_t mirl6_random(uint32_t n);
uint32_t get_rand_seed(int i);
void set_rand_seed(int i, uint32_t v);

// Kept variants that nothing in the player calls.
extern int32_t zxc0;
extern int32_t zxc3;
int32_t qv_fdiv_0_1_12(int32_t a, int32_t b);
int32_t qv_fdiv_experimental(int32_t a, int32_t b);
int32_t qv_fpow_0110(int32_t a, int32_t b);
int32_t fsqrt_Bakhsali(int32_t a);
uint32_t mirl6_rand();

// Charges host work to the running cart (the runner provides it): 2 * max(n, 1) cycles for n >= 0.
void spend_cpu(int n);
