// The console's fixed-point routines: the edge cases carts observe, bit for bit.
#include <gtest/gtest.h>

#include <cmath>

#include "lua/lnum.h"
#include "lua/lua.h"

namespace {
// Scales a double to raw 16.16. The cast truncates toward zero, so F(0.5) is 0x8000 and F(-0.5) is
// -0x8000.
constexpr int32_t F(double v) { return (int32_t)(v * 65536.0); }
constexpr int32_t I(int v) { return (int32_t)((uint32_t)v << 16); }

// Reads the console's cycle counter when constructed; cycles() returns what has been charged
// since, so each case can check the cost of a single call.
struct Charge {
  int32_t before = lua_get_cpu_cycles();
  int32_t cycles() const { return lua_get_cpu_cycles() - before; }
};
}  // namespace

TEST(FixedMath, Multiply) {
  EXPECT_EQ(qv_fmul(I(1), I(1)), I(1));
  EXPECT_EQ(qv_fmul(-1, I(1)), -1);
  EXPECT_EQ(qv_fmul(-1, 1), -1);  // rounds towards minus infinity
  // 200 * 200 = 40000 does not fit the signed integer part, so the product wraps to a negative
  // value.
  EXPECT_EQ(qv_fmul(I(200), I(200)), (int32_t)(uint32_t)(40000u << 16));
  EXPECT_LT(qv_fmul(I(200), I(200)), 0);
  // The raw product 2^62 has no bits left in the low 32 after the 16-bit shift, giving 0. -32768 *
  // -1 wraps back to -32768.
  EXPECT_EQ(qv_fmul(INT32_MIN, INT32_MIN), 0);
  EXPECT_EQ(qv_fmul(INT32_MIN, -I(1)), INT32_MIN);
}

TEST(FixedMath, Divide) {
  struct Case {
    int32_t a, b, q;
  } cases[] = {
      {I(1), 0, 0x7fffffff},
      {-I(1), 0, (int32_t)0x80000001},
      {0, 0, 0x7fffffff},
      {I(7), I(2), F(3.5)},
      {7, I(2), 3},
      {-7, I(2), -3},
      {I(1), I(3), 0x5555},
      {INT32_MIN, I(1), INT32_MIN},  // whole-number path: not clamped
      {I(30000), F(0.5), 0x7fffffff},
      {-I(30000), F(0.5), -0x7fffffff},
      {INT32_MIN, -1, 0x7fffffff},
      {I(1), -I(2), -F(0.5)},
  };
  // Division by zero saturates to 0x7fffffff, or to 0x80000001 for a negative dividend. Raw 7 /
  // I(2) gives 3 and -7 gives -3, so quotients truncate toward zero, unlike fmul. 30000 / 0.5
  // overflows and clamps to ±0x7fffffff.
  for (const Case& c : cases) EXPECT_EQ(qv_fdiv(c.a, c.b), c.q) << c.a << " / " << c.b;
}

TEST(FixedMath, Modulo) {
  struct Case {
    int32_t a, b, r;
  } cases[] = {
      {-I(1), I(3), I(2)},        {F(5.5), -I(2), F(1.5)},  {I(9), 0, 0},
      {-I(1), INT32_MIN, I(32767)}, {INT32_MIN, I(3), I(1)}, {INT32_MIN, INT32_MIN, 0},
      {I(7), I(7), 0},            {-I(7), I(7), 0},        {5, I(1), 5},
      {-5, I(1), I(1) - 5},
  };
  // Results are never negative: -1 % 3 is 2, and 5.5 % -2 is 1.5. A zero divisor gives 0. With b =
  // INT32_MIN the divisor is 32768, so -1 % b is 32767.
  for (const Case& c : cases) EXPECT_EQ(qv_fmod(c.a, c.b), c.r) << c.a << " % " << c.b;
  for (int32_t b : {I(1), I(3), F(0.75), -I(5), INT32_MIN + 1})
    for (int32_t a : {INT32_MIN, -I(100), -1, 0, 1, I(100), INT32_MAX}) {
      int32_t r = qv_fmod(a, b);
      // |b| is taken in 64 bits so that negating the divisor cannot overflow.
      int64_t m = b < 0 ? -(int64_t)b : b;
      EXPECT_GE(r, 0);
      EXPECT_LT(r, m);
    }
}

TEST(FixedMath, PowerAndItsCharges) {
  struct Case {
    int32_t a, b, r;
    int cycles;
  } cases[] = {
      {I(2), I(3), I(8), 16},
      {I(4), F(0.5), I(2), 32},
      {I(2), -I(1), F(0.5), 16},
      {0, -I(1), 0x7fffffff, 16},
      {-I(8), F(1.5), 0, 16},  // a negative base has no square root
      {I(5), 0, I(1), 0},
      {I(5), INT32_MIN, I(1), 16},  // the negated exponent stays negative: neither loop runs
      {I(9), F(0.25), F(1.7320), 48},
  };
  for (const Case& c : cases) {
    Charge ch;
    int32_t r = qv_fpow(c.a, c.b);
    // 9^0.25 is checked to within 8 raw units of F(1.7320). The charges are 16 for the whole
    // exponents here, 32 for 0.5, 48 for 0.25 and 0 for a zero exponent.
    if (c.a == I(9)) EXPECT_NEAR(r, c.r, 8);
    else EXPECT_EQ(r, c.r) << c.a << " ^ " << c.b;
    EXPECT_EQ(ch.cycles(), c.cycles) << c.a << " ^ " << c.b;
  }
}

TEST(FixedMath, SquareRoot) {
  Charge ch;
  // The root is floored, as the floor of sqrt(2) * 65536 shows, and it costs 16 cycles. A negative
  // input returns 0 with no charge.
  EXPECT_EQ(qv_fsqrt(I(2)), (int32_t)std::floor(std::sqrt(2.0) * 65536.0));
  EXPECT_EQ(ch.cycles(), 16);
  Charge neg;
  EXPECT_EQ(qv_fsqrt(-I(1)), 0);
  EXPECT_EQ(neg.cycles(), 0);
  EXPECT_EQ(qv_fsqrt(0), 0);
  // For a raw x, the 16.16 root is sqrt(x * 65536), computed here in double as the reference.
  EXPECT_EQ(qv_fsqrt(INT32_MAX), (int32_t)std::floor(std::sqrt((double)INT32_MAX * 65536.0)));
}

TEST(FixedMath, ShiftsOverEveryCount) {
  for (int k = -40; k <= 40; k++) {
    for (int32_t a : {1, -1, (int32_t)0x80000001, 0x12345678, INT32_MIN}) {
      uint32_t u = (uint32_t)a;
      // Reference results: a negative count shifts the other way. Counts of 32 or more clear shl
      // and lshr while ashr fills with the sign bit, and counts below -31 give 0.
      uint32_t shl = k >= 32 || k < -31 ? 0 : k >= 0 ? u << k : u >> -k;
      uint32_t lshr = k >= 32 || k < -31 ? 0 : k >= 0 ? u >> k : u << -k;
      uint32_t ashr = k >= 32 ? (uint32_t)(a >> 31) : k < -31 ? 0 : k >= 0 ? (uint32_t)(a >> k) : u << -k;
      EXPECT_EQ((uint32_t)mirl6_shl(a, I(k)), shl) << a << " shl " << k;
      EXPECT_EQ((uint32_t)mirl6_lshr(a, I(k)), lshr) << a << " lshr " << k;
      EXPECT_EQ((uint32_t)mirl6_ashr(a, I(k)), ashr) << a << " ashr " << k;
      // Rotations use the count modulo 32, so a count of -1 rotates left by 31.
      unsigned r = (unsigned)k & 31;
      uint32_t rotl = r ? (u << r) | (u >> (32 - r)) : u;
      uint32_t rotr = r ? (u >> r) | (u << (32 - r)) : u;
      EXPECT_EQ((uint32_t)mirl6_rotl(a, I(k)), rotl) << a << " rotl " << k;
      EXPECT_EQ((uint32_t)mirl6_rotr(a, I(k)), rotr) << a << " rotr " << k;
    }
  }
  EXPECT_EQ(mirl6_shl(1, I(32)), 0);
  EXPECT_EQ(mirl6_shl(INT32_MIN, -I(31)), 1);
  EXPECT_EQ(mirl6_ashr(-1, I(40)), -1);
  EXPECT_EQ(mirl6_lshr(-1, I(28)), 15);
  EXPECT_EQ(mirl6_rotl((int32_t)0x80000001, I(1)), 3);
  EXPECT_EQ(mirl6_rotr(1, I(1)), INT32_MIN);
  EXPECT_EQ(mirl6_shl(1, F(1.5)), 2);  // a fractional count counts as its integer part
}
