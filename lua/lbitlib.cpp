// The bit32 library of the unopened set: it combines the integer parts of its arguments and
// returns results shifted back by 16, so they wrap to 16 bits.
#include "lua/lauxlib.h"
#include "lua/lualib.h"

#define LUA_NBITS 32
// The low LUA_NBITS bits set: ~0 is shifted by 31 and then by 1, never by the full 32 in one step,
// which C++ leaves undefined when lua_Unsigned is 32 bits wide.
#define ALLONES (~(((~(lua_Unsigned)0) << (LUA_NBITS - 1)) << 1))
#define trim(x) ((x) & ALLONES)
// A value whose low n bits are set, so mask(3) ends in binary 111; splitting the shift into 1 and
// n - 1 keeps n = 32 from being one full-width shift.
#define mask(n) (~((ALLONES << 1) << ((n) - 1)))

typedef lua_Unsigned b_uint;

static b_uint andaux(lua_State* L) {
  int n = lua_gettop(L);
  // Starts from all ones, so band() with no arguments gives ALLONES and btest() with no arguments
  // gives true.
  b_uint r = ~(b_uint)0;
  for (int i = 1; i <= n; i++) r &= luaL_checkunsigned(L, i);
  return trim(r);
}

static int b_and(lua_State* L) {
  lua_pushunsigned(L, andaux(L));
  return 1;
}

static int b_test(lua_State* L) {
  // True when the AND of all arguments keeps at least one of the low 32 bits.
  lua_pushboolean(L, andaux(L) != 0);
  return 1;
}

static int b_or(lua_State* L) {
  int n = lua_gettop(L);
  // Starts from zero, so bor() with no arguments gives 0; bxor below does the same.
  b_uint r = 0;
  for (int i = 1; i <= n; i++) r |= luaL_checkunsigned(L, i);
  lua_pushunsigned(L, trim(r));
  return 1;
}

static int b_xor(lua_State* L) {
  int n = lua_gettop(L);
  b_uint r = 0;
  for (int i = 1; i <= n; i++) r ^= luaL_checkunsigned(L, i);
  lua_pushunsigned(L, trim(r));
  return 1;
}

static int b_not(lua_State* L) {
  b_uint r = ~luaL_checkunsigned(L, 1);
  lua_pushunsigned(L, trim(r));
  return 1;
}

// A negative count shifts right. The value is trimmed before a right shift so that bits above bit
// 31 cannot move down into the result, and after a left shift so that bits pushed past bit 31 are
// dropped. Counts of 32 or more give 0, so lshift(1, 31) is 0x80000000 and lshift(1, 32) is 0.
static int b_shift(lua_State* L, b_uint r, int i) {
  if (i < 0) {
    i = -i;
    r = trim(r);
    if (i >= LUA_NBITS) r = 0;
    else r >>= i;
  } else {
    if (i >= LUA_NBITS) r = 0;
    else r <<= i;
    r = trim(r);
  }
  lua_pushunsigned(L, r);
  return 1;
}

static int b_lshift(lua_State* L) { return b_shift(L, luaL_checkunsigned(L, 1), luaL_checkint(L, 2)); }
// Negates the count, so rshift(x, -2) is the same as lshift(x, 2).
static int b_rshift(lua_State* L) { return b_shift(L, luaL_checkunsigned(L, 1), -luaL_checkint(L, 2)); }

static int b_arshift(lua_State* L) {
  b_uint r = luaL_checkunsigned(L, 1);
  int i = luaL_checkint(L, 2);
  // A negative count, or a value whose bit 31 is clear, takes the logical path; a negative count
  // there becomes a left shift by its size.
  if (i < 0 || !(r & ((b_uint)1 << (LUA_NBITS - 1)))) return b_shift(L, r, -i);
  // A set sign bit and a count of 32 or more leave only sign bits, so every bit is set.
  if (i >= LUA_NBITS) r = ALLONES;
  else r = trim((r >> i) | ~(~(b_uint)0 >> i));  // sign fill
  lua_pushunsigned(L, r);
  return 1;
}

static int b_rot(lua_State* L, int i) {
  b_uint r = luaL_checkunsigned(L, 1);
  // Keeps the count modulo 32, which also turns negative counts into left rotations: rrotate by 1
  // arrives as -1 and becomes 31.
  i &= (LUA_NBITS - 1);
  r = trim(r);
  // A count of 0 is skipped because r >> 32 would be a full-width shift.
  if (i != 0) r = (r << i) | (r >> (LUA_NBITS - i));
  lua_pushunsigned(L, trim(r));
  return 1;
}

static int b_lrot(lua_State* L) { return b_rot(L, luaL_checkint(L, 2)); }
static int b_rrot(lua_State* L) { return b_rot(L, -luaL_checkint(L, 2)); }

// Checks that f >= 0 and w >= 1 (w defaults to 1) and that the field fits in 32 bits. For example
// f = 30 and w = 3 raise an error because bits 30 to 32 are needed.
static int fieldargs(lua_State* L, int farg, int* width) {
  int f = luaL_checkint(L, farg);
  int w = luaL_optint(L, farg + 1, 1);
  luaL_argcheck(L, 0 <= f, farg, "field cannot be negative");
  luaL_argcheck(L, 0 < w, farg + 1, "width must be positive");
  if (f + w > LUA_NBITS) luaL_error(L, "trying to access non-existent bits");
  *width = w;
  return f;
}

static int b_extract(lua_State* L) {
  int w;
  b_uint r = luaL_checkunsigned(L, 1);
  int f = fieldargs(L, 2, &w);
  // For example, extract(0xF0, 4, 4) gives 0xF.
  r = (r >> f) & mask(w);
  lua_pushunsigned(L, r);
  return 1;
}

static int b_replace(lua_State* L) {
  int w;
  b_uint r = luaL_checkunsigned(L, 1);
  b_uint v = luaL_checkunsigned(L, 2);
  int f = fieldargs(L, 3, &w);
  b_uint m = mask(w);
  // The new value is cut to w bits so that it cannot spill outside the field. For example,
  // replace(0xFF, 0, 4, 4) gives 0x0F.
  v &= m;
  r = (r & ~(m << f)) | (v << f);
  lua_pushunsigned(L, r);
  return 1;
}

static const luaL_Reg bitlib[] = {{"arshift", b_arshift}, {"band", b_and},        {"bnot", b_not},
                                  {"bor", b_or},          {"bxor", b_xor},        {"btest", b_test},
                                  {"extract", b_extract}, {"lrotate", b_lrot},    {"lshift", b_lshift},
                                  {"replace", b_replace}, {"rrotate", b_rrot},    {"rshift", b_rshift},
                                  {nullptr, nullptr}};

int luaopen_bit32(lua_State* L) {
  luaL_newlib(L, bitlib);
  return 1;
}
