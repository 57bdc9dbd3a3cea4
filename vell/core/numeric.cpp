// The library's numeric kit: fixed-point helpers, table trigonometry and the random generator.
#include "vell/core/numeric.h"

#include <array>
#include <numbers>

namespace {

// The tables are built by the compiler from short power series (std::cos is not constexpr
// everywhere). Both series are summed where they converge fast; the tests compare every entry
// with the C library's functions.
constexpr double series_cos(double x) {  // |x| <= pi/4
  double term = 1, sum = 1;
  for (int k = 1; k < 16; k++) {
    term *= -x * x / ((2 * k - 1) * (2 * k));
    sum += term;
  }
  return sum;
}

constexpr double series_sin(double x) {  // |x| <= pi/4
  double term = x, sum = x;
  for (int k = 1; k < 16; k++) {
    term *= -x * x / ((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

// Euler's series: atan(x) = sum c_n x^(2n+1) / (1+x^2)^(n+1), c_n = c_(n-1) * 2n / (2n+1).
constexpr double series_atan(double x) {  // 0 <= x <= 0.42
  const double r = x * x / (1 + x * x);
  double term = x / (1 + x * x), sum = term;
  for (int n = 1; n < 40; n++) {
    term *= r * (2 * n) / (2 * n + 1);
    sum += term;
  }
  return sum;
}

constexpr double exact_atan(double x) {  // 0 <= x <= 1
  // Past tan(pi/8), atan(x) = pi/4 + atan((x - 1) / (x + 1)) with a small negative argument.
  if (x <= 0.41) return series_atan(x);
  return std::numbers::pi / 4 - series_atan((1 - x) / (1 + x));
}

constexpr int32_t round_positive(double v) { return int32_t(v + 0.5); }

constexpr std::array<int32_t, 4097> make_cos() {
  std::array<int32_t, 4097> t{};
  for (int i = 0; i <= 4096; i++) {
    const double x = i * std::numbers::pi / 8192;
    // Past an eighth of a turn the sine of the rest converges faster.
    const double c = i <= 2048 ? series_cos(x) : series_sin(std::numbers::pi / 2 - x);
    t[size_t(i)] = round_positive(65536 * c);
  }
  return t;
}

constexpr std::array<int32_t, 2049> make_atan() {
  std::array<int32_t, 2049> t{};
  for (int i = 0; i <= 2048; i++) t[size_t(i)] = round_positive(65536 * exact_atan(i / 2048.0) / (2 * std::numbers::pi));
  return t;
}

}  // namespace

constexpr std::array<int32_t, 4097> cos_val = make_cos();
constexpr std::array<int32_t, 2049> atan_val = make_atan();
static_assert(cos_val[0] == 65536 && cos_val[4096] == 0 && cos_val[2048] == 46341);
static_assert(atan_val[0] == 0 && atan_val[2048] == 8192);

namespace {

// The angle of a non-negative slope m in 16.16 (m > 1 through atan(x) = quarter turn - atan(1/x)).
int32_t slope_angle(uint32_t m) {
  if (m <= 0x10000) return atan_val[m >> 5];
  return 0x4000 - atan_val[(0x100000000ull / m) >> 5];
}

uint32_t magnitude(int32_t v) { return v < 0 ? 0u - uint32_t(v) : uint32_t(v); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// 16.16 helpers.

int32_t vell_fmul(int32_t a, int32_t b) { return int32_t(uint32_t(uint64_t((int64_t(a) * b) >> 16))); }

int32_t vell_fdiv(int32_t a, int32_t b) {
  if (b == 0) return a >= 0 ? 0x7FFFFFFF : -0x7FFFFFFF;
  const int64_t q = int64_t(a) * 65536 / b;
  if (q > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (q < -0x7FFFFFFF) return -0x7FFFFFFF;
  return int32_t(q);
}

// ---------------------------------------------------------------------------------------------
// Angles.

int32_t fcos(int32_t angle) {
  // The nearest 1/16384 turn (ties upward), wrapped; the low bits are the same for either shift.
  int32_t i = int32_t(((uint32_t(angle) + 2) >> 2) & 0x3FFF);
  if (i > 0x1FFF) i = 0x4000 - i;
  return i > 0xFFF ? -cos_val[size_t(0x2000 - i)] : cos_val[size_t(i)];
}

int32_t fsin(int32_t angle) { return fcos(int32_t(uint32_t(angle) + 0x4000)); }

int32_t ftan(int32_t v) {
  // -0x80000000 has magnitude 2^31 here, which gives the quarter turn as every huge slope does.
  const int32_t a = slope_angle(magnitude(v));
  return v < 0 ? -a : a;
}

int32_t ftan2(int32_t dx, int32_t dy) {
  if (dx == 0) return dy > 0 ? 0xC000 : 0x4000;
  const int64_t up = dy == INT32_MIN ? 0x7FFFFFFF : -int64_t(dy);
  const int64_t q = up * 65536 / dx;
  int32_t base;
  if (q > 0x7FFFFFFF)
    base = 0x4000;
  else if (q < -0x7FFFFFFF)
    base = -0x4000;
  else {
    const int32_t a = slope_angle(magnitude(int32_t(q)));
    base = q < 0 ? -a : a;
  }
  if (dx < 0) base += 0x8000;
  return base & 0xFFFF;
}

int32_t fdist(int32_t a, int32_t b) {
  const uint32_t x = magnitude(a), y = magnitude(b);
  const uint32_t hi = x > y ? x : y, lo = x > y ? y : x;
  return int32_t(hi + (lo >> 1));
}

int32_t vell_mangle_int32(int32_t x) {
  // 32-bit wrapping products; the shifts are arithmetic on the signed value.
  const uint32_t ux = uint32_t(x);
  uint32_t v = (ux ^ 0x59C) * (ux ^ 0x158);
  v += uint32_t(int32_t(v) >> 8);
  uint32_t w = (v ^ 0x59C) * (v ^ 0x52D);
  w += uint32_t(int32_t(w) >> 8);
  return int32_t(w + uint32_t(int32_t(w) >> 8));
}

// ---------------------------------------------------------------------------------------------
// The random generator.

std::atomic<uint32_t> m_high{0xDEADBEEF}, m_low{0x01234567};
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

uint32_t vell_rand() {
  const uint32_t high = m_high.load(std::memory_order_relaxed), low = m_low.load(std::memory_order_relaxed);
  const uint32_t next = ((high << 16) | (high >> 16)) + low;
  m_high.store(next, std::memory_order_relaxed);
  m_low.store(low + next, std::memory_order_relaxed);
  return next;
}

uint32_t vell_random(uint32_t n) {
  if (n == 0) return 0;
  return vell_rand() % n;
}

void vell_random_save() {
  m_high_backup = m_high;
  m_low_backup = m_low;
}

void vell_random_restore() {
  m_high = m_high_backup;
  m_low = m_low_backup;
}

void vell_random_get_seeds(uint32_t* high, uint32_t* low) {
  if (high) *high = m_high;
  if (low) *low = m_low;
}

void vell_random_set_seeds(uint32_t high, uint32_t low) {
  m_high = high;
  m_low = low;
}
