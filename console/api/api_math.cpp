// Math, bitwise and random functions. All but rnd are fast: raw arguments in place, one raw result,
// never an error.
#include <algorithm>

#include "console/api/api_args.h"
#include "console/api/natives.h"
#include "lua/lnum.h"
#include "console/machine/random.h"
#include "vell/core/numeric.h"
#include "lua/lhost.h"

namespace {

// One cycle back per argument, but a spread argument list earns at most the function's own
// parameter count: a loop over thousands of values must still cost something.
inline void refund(const fast_args& a, int params) { cpu_cycles_slice -= std::min(a.n, params); }

inline int32_t min_raw(int32_t a, int32_t b) { return b <= a ? b : a; }

}  // namespace

// The fraction bits are cleared, which rounds toward minus infinity: -1.5 (0xFFFE8000) becomes -2.
lua_Number qvf_flr(lua_State* L) {
  const fast_args a = api_fast_args(L);
  refund(a, 1);
  return int32_t(uint32_t(a.raw(0)) & 0xffff0000u);
}

lua_Number qvf_ceil(lua_State* L) {
  const fast_args a = api_fast_args(L);
  refund(a, 1);
  // Adding 0xffff before masking rounds up, so 1.25 (0x14000) becomes 0x23fff and then 2.
  return int32_t((uint32_t(a.raw(0)) + 0xffffu) & 0xffff0000u);
}

lua_Number qvf_abs(lua_State* L) {
  const int32_t x = api_fast_args(L).raw(0);
  // The most negative value has no positive counterpart, so it saturates to INT32_MAX.
  if (x == INT32_MIN) return INT32_MAX;
  return x < 0 ? -x : x;
}

// Zero counts as positive and gives 1.0.
lua_Number qvf_sgn(lua_State* L) { return api_fast_args(L).raw(0) < 0 ? -0x10000 : 0x10000; }

lua_Number qvf_min(lua_State* L) {
  const fast_args a = api_fast_args(L);
  if (a.n == 0) return 0;
  const int32_t x = a.raw(0);
  // A single argument is compared with 0: min(5) is 0 and min(-3) is -3. max does the same from
  // the other side.
  if (a.n == 1) return x < 0 ? x : 0;
  const int32_t y = a.raw(1);
  return y <= x ? y : x;
}

lua_Number qvf_max(lua_State* L) {
  const fast_args a = api_fast_args(L);
  if (a.n == 0) return 0;
  const int32_t x = a.raw(0);
  if (a.n == 1) return x > 0 ? x : 0;
  const int32_t y = a.raw(1);
  return y >= x ? y : x;
}

// Returns the middle value. For (1, 5, 3), m1 = 3 exceeds 1, so the result is 3. For (5, 1, 3), m2
// = 3 is not <= 1, so the result is 3.
lua_Number qvf_mid(lua_State* L) {
  const fast_args a = api_fast_args(L);
  const int32_t x = a.raw(0), y = a.raw(1), z = a.raw(2);
  const int32_t m1 = min_raw(y, z);
  if (m1 > x) return m1;
  const int32_t m2 = min_raw(x, z);
  return m2 <= y ? min_raw(y, x) : m2;
}

lua_Number qvf_band(lua_State* L) {
  const fast_args a = api_fast_args(L);
  refund(a, 2);
  // band returns 0 when given fewer than two arguments.
  return a.n < 2 ? 0 : a.raw(0) & a.raw(1);
}

lua_Number qvf_bor(lua_State* L) {
  const fast_args a = api_fast_args(L);
  refund(a, 2);
  return a.raw(0) | a.raw(1);
}

lua_Number qvf_bxor(lua_State* L) {
  const fast_args a = api_fast_args(L);
  refund(a, 2);
  return a.raw(0) ^ a.raw(1);
}

lua_Number qvf_bnot(lua_State* L) {
  const fast_args a = api_fast_args(L);
  refund(a, 1);
  return ~a.raw(0);
}

lua_Number qvf_shl(lua_State* L) {
  const fast_args a = api_fast_args(L);
  refund(a, 2);
  return mirl6_shl(a.raw(0), a.raw(1));
}

lua_Number qvf_shr(lua_State* L) {
  const fast_args a = api_fast_args(L);
  refund(a, 2);
  return mirl6_ashr(a.raw(0), a.raw(1));
}

lua_Number qvf_lshr(lua_State* L) {
  const fast_args a = api_fast_args(L);
  refund(a, 2);
  return mirl6_lshr(a.raw(0), a.raw(1));
}

lua_Number qvf_rotl(lua_State* L) {
  const fast_args a = api_fast_args(L);
  refund(a, 2);
  return mirl6_rotl(a.raw(0), a.raw(1));
}

lua_Number qvf_rotr(lua_State* L) {
  const fast_args a = api_fast_args(L);
  refund(a, 2);
  return mirl6_rotr(a.raw(0), a.raw(1));
}

lua_Number qvf_sin(lua_State* L) { return fsin(api_fast_args(L).raw(0)); }
lua_Number qvf_cos(lua_State* L) { return fcos(api_fast_args(L).raw(0)); }
lua_Number qvf_atan2(lua_State* L) {
  const fast_args a = api_fast_args(L);
  return ftan2(a.raw(0), a.raw(1));
}

lua_Number qvf_sqrt(lua_State* L) {
  // sqrt costs a fixed 6 cycles and gets no argument refund.
  spend_cpu(6);
  return qv_fsqrt(api_fast_args(L).raw(0));
}

lua_Number qvf_srand(lua_State* L) {
  // The seed is masked to 31 bits before it reaches the generator.
  mirl6_srand(uint32_t(api_fast_args(L).raw(0)) & 0x7fffffffu);
  return 0;
}

int qv_rnd(lua_State* L) {
  spend_cpu(4);
  if (lua_type(L, 1) == LUA_TTABLE) {
    const uint32_t n = uint32_t(lua_rawlen(L, 1));
    // n * 256 must fit the generator's limit: a table of 2^24 elements is far past the memory limit.
    const uint32_t i = (mirl6_random(n * 256u) >> 8) + 1;
    if (n == 0) {
      lua_pushnil(L);
      return 1;
    }
    lua_pushinteger(L, int(i));
    lua_gettable(L, 1);
    return 1;
  }
  // Without an argument the limit is 0x10000, which is 1.0 in 16.16.
  const int32_t limit = api_nargs(L) >= 1 ? api_raw(L, 1) : 0x10000;
  lua_pushnumber(L, int32_t(mirl6_random(uint32_t(limit))));
  return 1;
}
