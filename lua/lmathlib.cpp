// The math library of the unopened set. It computes with the raw 32-bit value as a plain number,
// so its results are not meaningful 16.16 values (pi is the raw 3); results outside the 32-bit
// range wrap instead of overflowing.
#include <cmath>
#include <cstdlib>

#include "lua/lauxlib.h"
#include "lua/lualib.h"

// A double result as a raw value: truncated, wrapped to 32 bits; NaN and huge values give 0.
static lua_Number fromdouble(double d) {
  // The range check comes before the cast because converting a double outside int64_t is
  // undefined; NaN fails both comparisons and gives 0. The uint32_t step keeps the low 32 bits:
  // 4294967301.0 gives 5.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return 0;
  return (lua_Number)(uint32_t)(uint64_t)(int64_t)d;
}

// Reads an argument as a double, raising the usual argument error when it is not a number.
static double arg(lua_State* L, int i) { return (double)luaL_checknumber(L, i); }
static void pushd(lua_State* L, double d) { lua_pushnumber(L, fromdouble(d)); }

static int math_abs(lua_State* L) { pushd(L, std::fabs(arg(L, 1))); return 1; }
static int math_sin(lua_State* L) { pushd(L, std::sin(arg(L, 1))); return 1; }
static int math_sinh(lua_State* L) { pushd(L, std::sinh(arg(L, 1))); return 1; }
static int math_cos(lua_State* L) { pushd(L, std::cos(arg(L, 1))); return 1; }
static int math_cosh(lua_State* L) { pushd(L, std::cosh(arg(L, 1))); return 1; }
static int math_tan(lua_State* L) { pushd(L, std::tan(arg(L, 1))); return 1; }
static int math_tanh(lua_State* L) { pushd(L, std::tanh(arg(L, 1))); return 1; }
static int math_asin(lua_State* L) { pushd(L, std::asin(arg(L, 1))); return 1; }
static int math_acos(lua_State* L) { pushd(L, std::acos(arg(L, 1))); return 1; }
static int math_atan(lua_State* L) { pushd(L, std::atan(arg(L, 1))); return 1; }
static int math_atan2(lua_State* L) { pushd(L, std::atan2(arg(L, 1), arg(L, 2))); return 1; }
static int math_ceil(lua_State* L) { pushd(L, std::ceil(arg(L, 1))); return 1; }
static int math_floor(lua_State* L) { pushd(L, std::floor(arg(L, 1))); return 1; }

static int math_fmod(lua_State* L) {
  double b = arg(L, 2);
  // A zero divisor gives 0 directly rather than going through fmod.
  pushd(L, b == 0 ? 0 : std::fmod(arg(L, 1), b));
  return 1;
}

static int math_modf(lua_State* L) {
  double ip;
  // Pushes two results, the integral part and then the fractional part, each through fromdouble.
  double fp = std::modf(arg(L, 1), &ip);
  pushd(L, ip);
  pushd(L, fp);
  return 2;
}

static int math_sqrt(lua_State* L) { pushd(L, std::sqrt(arg(L, 1))); return 1; }

static int math_pow(lua_State* L) { pushd(L, std::pow(arg(L, 1), arg(L, 2))); return 1; }

static int math_log(lua_State* L) {
  double x = arg(L, 1);
  double res;
  if (lua_isnoneornil(L, 2)) {
    res = std::log(x);
  } else {
    double base = arg(L, 2);
    // Base 10 goes through log10 and other bases divide natural logs; without a base the result is
    // the natural log.
    res = (base == 10.0) ? std::log10(x) : std::log(x) / std::log(base);
  }
  pushd(L, res);
  return 1;
}

static int math_exp(lua_State* L) { pushd(L, std::exp(arg(L, 1))); return 1; }
static int math_deg(lua_State* L) { pushd(L, arg(L, 1) * (180.0 / M_PI)); return 1; }
static int math_rad(lua_State* L) { pushd(L, arg(L, 1) * (M_PI / 180.0)); return 1; }

// Returns the mantissa through fromdouble and the exponent as an integer.
static int math_frexp(lua_State* L) {
  int e;
  pushd(L, std::frexp(arg(L, 1), &e));
  lua_pushinteger(L, e);
  return 2;
}

static int math_ldexp(lua_State* L) {
  int e = luaL_checkint(L, 2);
  // Exponents above 64 are capped at 64 before ldexp.
  if (e > 64) e = 64;
  pushd(L, std::ldexp(arg(L, 1), e));
  return 1;
}

static int math_min(lua_State* L) {
  int n = lua_gettop(L);
  // min and max compare raw values and push the winner unchanged, without fromdouble; the first
  // argument is required, so a call with none raises an argument error.
  lua_Number dmin = luaL_checknumber(L, 1);
  for (int i = 2; i <= n; i++) {
    lua_Number d = luaL_checknumber(L, i);
    if (d < dmin) dmin = d;
  }
  lua_pushnumber(L, dmin);
  return 1;
}

static int math_max(lua_State* L) {
  int n = lua_gettop(L);
  lua_Number dmax = luaL_checknumber(L, 1);
  for (int i = 2; i <= n; i++) {
    lua_Number d = luaL_checknumber(L, i);
    if (d > dmax) dmax = d;
  }
  lua_pushnumber(L, dmax);
  return 1;
}

// The fraction rand()/RAND_MAX is taken in the number type, which has no fraction here: 0.
static int math_random(lua_State* L) {
  const lua_Number r = (lua_Number)(rand() % RAND_MAX) / (lua_Number)RAND_MAX;
  // No arguments push r itself; one argument u gives (int64_t)r * u + 1 after checking 1 <= u; two
  // give r * (u - l + 1) + l through fromdouble after checking l <= u; more are an error.
  switch (lua_gettop(L)) {
    case 0: lua_pushnumber(L, r); break;
    case 1: {
      lua_Number u = luaL_checknumber(L, 1);
      luaL_argcheck(L, 1 <= u, 1, "interval is empty");
      lua_pushnumber(L, (lua_Number)((int64_t)r * u + 1));
      break;
    }
    case 2: {
      lua_Number l = luaL_checknumber(L, 1);
      lua_Number u = luaL_checknumber(L, 2);
      luaL_argcheck(L, l <= u, 2, "interval is empty");
      lua_pushnumber(L, fromdouble((double)r * ((double)u - l + 1) + l));
      break;
    }
    default: return luaL_error(L, "wrong number of arguments");
  }
  return 1;
}

static int math_randomseed(lua_State* L) {
  // Seeds the C generator with the unsigned argument and discards the first value it then returns.
  srand(luaL_checkunsigned(L, 1));
  (void)rand();
  return 0;
}

static const luaL_Reg mathlib[] = {{"abs", math_abs},   {"acos", math_acos},       {"asin", math_asin},
                                   {"atan2", math_atan2}, {"atan", math_atan},     {"ceil", math_ceil},
                                   {"cosh", math_cosh},   {"cos", math_cos},       {"deg", math_deg},
                                   {"exp", math_exp},     {"floor", math_floor},   {"fmod", math_fmod},
                                   {"frexp", math_frexp}, {"ldexp", math_ldexp},   {"log", math_log},
                                   {"max", math_max},     {"min", math_min},       {"modf", math_modf},
                                   {"pow", math_pow},     {"rad", math_rad},       {"random", math_random},
                                   {"randomseed", math_randomseed}, {"sinh", math_sinh}, {"sin", math_sin},
                                   {"sqrt", math_sqrt},   {"tanh", math_tanh},     {"tan", math_tan},
                                   {nullptr, nullptr}};

int luaopen_math(lua_State* L) {
  // Builds the table from mathlib, then adds pi and huge as fields.
  luaL_newlib(L, mathlib);
  lua_pushnumber(L, fromdouble(M_PI));
  lua_setfield(L, -2, "pi");
  lua_pushnumber(L, 32766);
  lua_setfield(L, -2, "huge");
  return 1;
}
