// The engine's 16.16 arithmetic (multiply, divide, modulo, power, square root) and the shifts and
// rotates of the bit operators. Bit-exact: carts observe them.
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

// Kept variants that nothing in the player calls.
extern int32_t zxc0;
extern int32_t zxc3;
int32_t qv_fdiv_0_1_12(int32_t a, int32_t b);
int32_t qv_fdiv_experimental(int32_t a, int32_t b);
int32_t qv_fpow_0110(int32_t a, int32_t b);
int32_t fsqrt_Bakhsali(int32_t a);
