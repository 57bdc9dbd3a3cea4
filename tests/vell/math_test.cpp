// Fixed-point helpers, table trigonometry and the library random generator.
#include <cmath>
#include <numbers>
#include <vector>

#include "test_support.h"
#include "vell/core/numeric.h"

namespace {

TEST(Trig, TablesMatchTheirFormulas) {
  for (int i = 0; i <= 4096; i++)
    ASSERT_EQ(cos_val[size_t(i)], int32_t(std::lround(65536 * std::cos(i * std::numbers::pi / 8192)))) << i;
  for (int i = 0; i <= 2048; i++)
    ASSERT_EQ(atan_val[size_t(i)], int32_t(std::lround(65536 * std::atan(i / 2048.0) / (2 * std::numbers::pi)))) << i;
  EXPECT_EQ(cos_val[0], 65536);
  EXPECT_EQ(cos_val[4096], 0);
  EXPECT_EQ(atan_val[2048], 8192);
}

TEST(Trig, CosineAndSineAtTheAxesAndDiagonals) {
  struct row {
    int32_t angle, cos, sin;
  };
  const row rows[] = {
      {0, 0x10000, 0},
      {0x2000, 46341, -46341},  // eighth turn: screen y points down
      {0x4000, 0, -0x10000},
      {0x6000, -46341, -46341},
      {0x8000, -0x10000, 0},
      {0xC000, 0, 0x10000},
      {0xE000, 46341, 46341},
      {1, 0x10000, 0},                 // rounds to the nearest 1/16384 turn
      {2, cos_val[1], -cos_val[4095]},  // ties round upward
      {-2, cos_val[0], -cos_val[4096]},  // -2 + 2 = 0
      {-3, cos_val[1], cos_val[4095]},
  };
  for (const row& r : rows) {
    EXPECT_EQ(fcos(r.angle), r.cos) << std::hex << r.angle;
    EXPECT_EQ(fsin(r.angle), r.sin) << std::hex << r.angle;
  }
  // Only the low 16 bits of an angle count, including at the ends of the int32 range.
  for (int32_t a : {0, 1, 0x1234, 0x7FFF, 0xBEEF, INT32_MAX - 0x10000, INT32_MIN})
    EXPECT_EQ(fcos(int32_t(uint32_t(a) + 0x10000)), fcos(a)) << a;
  EXPECT_EQ(fcos(INT32_MAX), fcos(0xFFFF));
  // The table follows the true cosine within one table step everywhere.
  for (int32_t a = 0; a < 0x10000; a += 37)
    EXPECT_NEAR(fcos(a) / 65536.0, std::cos(a * 2 * std::numbers::pi / 65536), 0.0005) << a;
}

TEST(Trig, ArctangentOfSlopesAndVectors) {
  struct row {
    int32_t dx, dy, angle;
  };
  const row rows[] = {
      {1, 0, 0},          {0, -1, 0x4000},          {-1, 0, 0x8000},     {0, 1, 0xC000},
      {1, -1, 0x2000},    {-1, -1, 0x6000},         {-1, 1, 0xA000},     {1, 1, 0xE000},
      {0, 0, 0x4000},     {5, 0, 0},                {INT32_MAX, INT32_MIN, 0x2000},
      {1, INT32_MIN, 0x4000},  // slope beyond the 16.16 range: a quarter turn
      {1, INT32_MAX, 0xC000},  {-1, INT32_MIN, 0x4000}, {INT32_MIN, 0, 0x8000},
      {2, -1, atan_val[1024]},  // slope 1/2
      {1, -2, 0x4000 - atan_val[1024]},  // slope 2 through the reciprocal
  };
  for (const row& r : rows) EXPECT_EQ(ftan2(r.dx, r.dy), r.angle) << r.dx << "," << r.dy;
  // Against the real direction, to within the tables' step.
  for (int32_t dy = -40; dy <= 40; dy += 7)
    for (int32_t dx = -40; dx <= 40; dx += 9) {
      if (dx == 0) continue;
      double want = std::atan2(-double(dy), double(dx)) / (2 * std::numbers::pi) * 65536;
      if (want < 0) want += 65536;
      double diff = std::fabs(ftan2(dx, dy) - want);
      EXPECT_LT(std::min(diff, 65536 - diff), 40) << dx << "," << dy;
    }

  EXPECT_EQ(ftan(0), 0);
  EXPECT_EQ(ftan(0x10000), 0x2000);
  EXPECT_EQ(ftan(-0x10000), -0x2000);
  EXPECT_EQ(ftan(0x8000), atan_val[1024]);
  EXPECT_EQ(ftan(0x20000), 0x4000 - atan_val[1024]);
  EXPECT_EQ(ftan(INT32_MAX), 0x4000);
  EXPECT_EQ(ftan(INT32_MIN), -0x4000);
}

TEST(Fixed, MultiplyDivideAndDistance) {
  EXPECT_EQ(vell_fmul(0x18000, 0x20000), 0x30000);
  EXPECT_EQ(vell_fmul(-0x18000, 0x20000), -0x30000);
  EXPECT_EQ(vell_fmul(-1, 1), -1);  // the shift is arithmetic: floor
  EXPECT_EQ(vell_fmul(0x10000 * 200, 0x10000 * 200), int32_t(uint32_t(40000u << 16)));  // wraps
  EXPECT_EQ(vell_fmul(INT32_MIN, INT32_MIN), 0);

  struct row {
    int32_t a, b, q;
  };
  const row rows[] = {
      {0x10000, 0, 0x7FFFFFFF},  {-1, 0, -0x7FFFFFFF},      {0, 0, 0x7FFFFFFF},
      {0x7FFFFFFF, 1, 0x7FFFFFFF}, {INT32_MIN, 1, -0x7FFFFFFF}, {INT32_MIN, -1, 0x7FFFFFFF},
      {0x30000, 0x20000, 0x18000}, {-0x10000, 3 * 0x10000, -0x5555},  // toward zero
      {1, 0x20000, 0},
  };
  for (const row& r : rows) EXPECT_EQ(vell_fdiv(r.a, r.b), r.q) << r.a << "/" << r.b;

  EXPECT_EQ(fdist(3, -4), 5);
  EXPECT_EQ(fdist(-4, 3), 5);
  EXPECT_EQ(fdist(0, -7), 7);
  EXPECT_EQ(fdist(5, 5), 7);
  EXPECT_EQ(fdist(INT32_MIN, 0), INT32_MIN);  // wraps like the 32-bit sum it is
}

TEST(Fixed, MangleIsTheSpecifiedMix) {
  // Worked out independently from the steps (v = (x^0x59C)(x^0x158), v += v>>8,
  // w = (v^0x59C)(v^0x52D), w += w>>8, result w + (w>>8); 32-bit, arithmetic shifts).
  const std::pair<int32_t, uint32_t> rows[] = {
      {0, 0x73F07DCA},      {1, 0xFBFE6B93},         {-1, 0xFBFE6B93},         {12345, 0x0A68F314},
      {-987654, 0x7DF2F803}, {INT32_MAX, 0xFBFE6B93}, {INT32_MIN, 0x73F07DCA},
  };
  for (auto [x, out] : rows) EXPECT_EQ(uint32_t(vell_mangle_int32(x)), out) << x;
}

TEST(Random, SeedsStepsAndSavedState) {
  vell_srand(0);
  uint32_t high, low;
  vell_random_get_seeds(&high, &low);
  EXPECT_EQ(high, 0x60009755u);
  EXPECT_EQ(low, 0xDEADBEEFu);
  const uint32_t first_high = 0x97556000u + 0xDEADBEEFu;
  EXPECT_EQ(vell_random(0x10000), first_high & 0xFFFF);
  vell_random_get_seeds(&high, &low);
  EXPECT_EQ(high, first_high);
  EXPECT_EQ(low, 0xDEADBEEFu + first_high);

  // n = 0 leaves the state alone; n = 1 answers 0 but steps.
  EXPECT_EQ(vell_random(0), 0u);
  uint32_t h2, l2;
  vell_random_get_seeds(&h2, &l2);
  EXPECT_EQ(h2, high);
  EXPECT_EQ(l2, low);
  EXPECT_EQ(vell_random(1), 0u);
  vell_random_get_seeds(&h2, &l2);
  EXPECT_NE(h2, high);

  // A fixed seed gives a fixed sequence; a non-zero seed sets low = s, high = s ^ 0xBEAD29BA.
  vell_srand(12345);
  vell_random_get_seeds(&high, &low);
  EXPECT_EQ(low, 12345u);
  EXPECT_EQ(high, 12345u ^ 0xBEAD29BAu);
  std::vector<uint32_t> a, b;
  for (int i = 0; i < 50; i++) a.push_back(vell_rand());
  vell_srand(12345);
  for (int i = 0; i < 50; i++) b.push_back(vell_rand());
  EXPECT_EQ(a, b);
  // The sequence by hand: high = rotl16(high) + low, low += high.
  uint32_t h = 12345u ^ 0xBEAD29BAu, l = 12345u;
  for (int i = 0; i < 50; i++) {
    h = ((h << 16) | (h >> 16)) + l;
    l += h;
    ASSERT_EQ(a[size_t(i)], h) << i;
  }

  // Saving around a detour leaves the main sequence as it was.
  vell_srand(7);
  const uint32_t r1 = vell_rand();
  vell_random_save();
  vell_srand(99);
  for (int i = 0; i < 10; i++) vell_rand();
  vell_random_restore();
  const uint32_t r2 = vell_rand();
  vell_srand(7);
  EXPECT_EQ(vell_rand(), r1);
  EXPECT_EQ(vell_rand(), r2);

  vell_random_set_seeds(1, 2);
  EXPECT_EQ(vell_rand(), (1u << 16) + 2);
  for (int i = 0; i < 1000; i++) EXPECT_LT(vell_random(6), 6u);
  vell_srand(0);
}

}  // namespace
