// The engine's 16.16 arithmetic: multiply, divide, modulo, power, square root, shifts and rotates.
// Every routine is total: raw values wrap in uint32_t, products and quotients widen to int64_t, no
// signed overflow, no trap.
#include "lua/lnum.h"

#include "lua/lhost.h"

namespace {

constexpr int32_t kOne = 0x10000;

inline int32_t wrap(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }
inline int32_t wrapu(uint32_t v) { return (int32_t)v; }
// Arithmetic shift right of a 64-bit value (defined for negatives in C++20).
inline int64_t sar64(int64_t v, int n) { return v >> n; }

// 16.16 product of raw values, keeping the low 32 bits (no saturation).
inline int32_t mul_raw(int32_t a, int32_t b) { return wrap(sar64((int64_t)a * (int64_t)b, 16)); }

}  // namespace

int32_t qv_fmul(int32_t a, int32_t b) { return mul_raw(a, b); }

int32_t qv_fdiv(int32_t a, int32_t b) {
  if (b == 0) return a >= 0 ? 0x7fffffff : (int32_t)0x80000001;
  if ((b & 0xffff) == 0 && b >= kOne) return a / (b >> 16);  // divisor >= 1: cannot overflow
  int64_t q = ((int64_t)a * 65536) / (int64_t)b;
  if (q > 0x7fffffff) return 0x7fffffff;
  if (q < -0x7fffffff) return -0x7fffffff;
  return (int32_t)q;
}

int32_t qv_fmod(int32_t a, int32_t b) {
  if (b == 0) return 0;
  // m = |b|, with -32768.0 staying 0x80000000 (read as a negative int32 by the remainders).
  int32_t m = b < 0 ? wrapu(0u - (uint32_t)b) : b;
  int64_t mm = m;
  if (a == INT32_MIN) a = wrapu((uint32_t)m - 0x80000000u);
  if (a < 0) {
    int64_t r = (-(int64_t)a) % mm;  // remainder of truncating division
    a = wrapu((uint32_t)m - (uint32_t)r);
  }
  return (int32_t)((int64_t)a % mm);
}

int32_t qv_fsqrt(int32_t a) {
  if (a < 0) return 0;
  uint64_t value = (uint64_t)(uint32_t)a << 16;
  uint64_t result = 0;
  uint64_t bit = (uint64_t)1 << 62;
  while (bit > value) bit >>= 2;
  while (bit != 0) {
    if (value >= result + bit) {
      value -= result + bit;
      result = (result >> 1) + bit;
    } else {
      result >>= 1;
    }
    bit >>= 2;
  }
  spend_cpu(8);
  return (int32_t)result;
}

int32_t qv_fpow(int32_t a, int32_t b) {
  if (b == 0) return kOne;
  int32_t x = a;
  if (b < 0) {
    x = qv_fdiv(kOne, a);
    b = wrapu(0u - (uint32_t)b);  // -(-32768.0) stays negative: neither loop below runs
  }
  int32_t r = kOne;
  int32_t s = x;
  for (int32_t e = b >> 16; e > 0; e >>= 1) {
    if (e & 1) r = mul_raw(r, s);
    s = mul_raw(s, s);
  }
  // Fraction bit 2^-k multiplies in x^(1/2^k), each root taken from the previous one. A negative
  // base has no roots: its square root reads as 0 (uncharged), which zeroes the result for good.
  uint32_t f = (uint32_t)b & 0xffff;
  while (f != 0) {
    f <<= 1;
    x = qv_fsqrt(x);
    if (f >= 0x10000) {
      r = mul_raw(x, r);
      f -= 0x10000;
    }
  }
  spend_cpu(8);
  return r;
}

int32_t mirl6_shl(int32_t a, int32_t n) {
  int32_t k = n >> 16;
  if (k >= 32 || k < -31) return 0;
  if (k >= 0) return wrapu((uint32_t)a << k);
  return wrapu((uint32_t)a >> -k);
}

int32_t mirl6_lshr(int32_t a, int32_t n) {
  int32_t k = n >> 16;
  if (k >= 32 || k < -31) return 0;
  if (k >= 0) return wrapu((uint32_t)a >> k);
  return wrapu((uint32_t)a << -k);
}

int32_t mirl6_ashr(int32_t a, int32_t n) {
  int32_t k = n >> 16;
  if (k >= 32) return a >> 31;
  if (k < -31) return 0;
  if (k >= 0) return a >> k;
  return wrapu((uint32_t)a << -k);
}

int32_t mirl6_rotl(int32_t a, int32_t n) {
  unsigned k = (unsigned)(n >> 16) & 31;
  uint32_t u = (uint32_t)a;
  return k == 0 ? a : wrapu((u << k) | (u >> (32 - k)));
}

int32_t mirl6_rotr(int32_t a, int32_t n) {
  unsigned k = (unsigned)(n >> 16) & 31;
  uint32_t u = (uint32_t)a;
  return k == 0 ? a : wrapu((u >> k) | (u << (32 - k)));
}

int32_t zxc0;
int32_t zxc3;

int32_t qv_fdiv_0_1_12(int32_t a, int32_t b) {
  if (b == 0) return a >= 0 ? 0x7fffffff : (int32_t)0x80000001;
  int64_t q = ((int64_t)a * 65536) / (int64_t)b;
  if (q > 0x7fffffff) return 0x7fffffff;
  if (q < -0x7fffffff) return -0x7fffffff;
  return (int32_t)q;
}

int32_t qv_fdiv_experimental(int32_t a, int32_t b) {
  if (b == 0) {
    zxc3++;
    return a >= 0 ? 0x7fffffff : (int32_t)0x80000001;
  }
  int32_t w = b >> 16;
  if ((b & 0xffff) == 0 && w != -1) {
    zxc0++;
    return a / w;
  }
  zxc3++;
  return qv_fdiv_0_1_12(a, b);
}

int32_t qv_fpow_0110(int32_t a, int32_t b) {
  int32_t e = b >> 16;
  if (e == 0) return kOne;
  if (e < 0) return 0;
  if (e > 256) e = 256;
  int32_t r = a;
  for (int32_t i = 1; i < e; i++) r = qv_fmul(r, a);
  spend_cpu(2 * e - 2);
  return r;
}

int32_t fsqrt_Bakhsali(int32_t a) {
  if (a <= 0) return 0;
  if (a > 0x7ff8ffff) return 181 * kOne;
  bool inverted = false;
  if (a < kOne) {
    a = qv_fdiv(kOne, a);
    inverted = true;
  }
  double x = a / 65536.0;
  int n = 0;
  while (n < 180 && (double)(n + 1) * (n + 1) <= x) n++;
  double p = (x - (double)n * n) / (2.0 * (n > 0 ? n : 1));
  double r = n + p - p * p / (2.0 * (n + p));
  int32_t out = (int32_t)(r * 65536.0);
  if (inverted && out != 0) out = qv_fdiv(kOne, out);
  spend_cpu(8);
  return out;
}
