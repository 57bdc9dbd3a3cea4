// What every native function of the script API shares: reading arguments by the argument rules
// (raw 16.16 values, integer parts, counts), the arguments of fast functions in place, the colour
// reader, pushing integers, and raising a script error.
#pragma once

#include <cstdint>

#include "console/machine/state.h"
#include "lua/lstate.h"
#include "lua/lua.h"

// ---- Ordinary functions ---------------------------------------------------------------------------

inline int api_nargs(lua_State* L) { return int(L->top - (L->ci->func + 1)); }
// Raw value of argument i (from 1): numbers and numeral strings; anything else, or missing, 0.
// A number argument is read in place; strings and the rest go through the engine's conversion.
inline int32_t api_raw(lua_State* L, int i) {
  const TValue* o = L->ci->func + i;
  if (i > 0 && o < L->top && ttisnumber(o)) [[likely]] return nvalue(o);
  return lua_tonumberx(L, i, nullptr);
}
// Integer part: the arithmetic shift, so -0.5 reads as -1.
inline int32_t api_int(lua_State* L, int i) { return api_raw(L, i) >> 16; }
inline void api_push_int(lua_State* L, int64_t k) { lua_pushnumber(L, int32_t(uint32_t(uint64_t(k) << 16))); }

// ---- Fast functions: arguments lie in place at the top of the stack ---------------------------------

struct fast_args {
  const TValue* base;
  int n;
  int32_t raw(int i) const {  // i from 0
    if (i >= n) return 0;
    return ttisnumber(base + i) ? nvalue(base + i) : lua_tonumber_from_tvalue(base + i);
  }
  int32_t integer(int i) const { return raw(i) >> 16; }
};
inline fast_args api_fast_args(lua_State* L) { return {L->top - L->native_nargs, int(L->native_nargs)}; }

// ---- Colours --------------------------------------------------------------------------------------

// Steps 1-2 of the colour reader for a given raw value: the pen byte, and the fill pattern and
// inverted flag where register 0x5f34 lets a colour argument carry them.
inline void api_take_colour(int32_t v) {
  draw_state& ds = pstate.draw_state;
  ds.pen_colour = (v >> 16) & 255;
  const uint32_t u = uint32_t(v);
  if (u & 0x10000000u) {
    const int32_t mode = pstate.memory[0x5f34];
    if (mode & 1)
      ds.fill_pattern = (u & 0xffff) | ((u & 0x1000000u) ? 0x10000u : 0) | ((u & 0x2000000u) ? 0x20000u : 0) |
                        ((u & 0x4000000u) ? 0x40000u : 0);
    if (mode & 2) ds.inverted_fill = int32_t(u & 0x8000000u);
  }
}
// The pen byte through the draw palette (both nibbles). Under flag 0x40000 the secondary palette
// then supplies both colours: its entry for the mapped main colour, so pal() applies first.
inline int32_t api_map_colour(int32_t c) {
  const draw_state& ds = pstate.draw_state;
  const int32_t mapped = ((ds.draw_palette[(c >> 4) & 15] << 4) & 255) + (ds.draw_palette[c & 15] & 15);
  if (ds.fill_pattern & 0x40000) return ds.secondary_palette[mapped & 15] & 255;
  return mapped;
}
// The shared colour-argument reader (getp_col, declared in api.h) for a fast function's argument
// i (from 0).
inline int32_t api_fast_col(const fast_args& a, int i) {
  if (i < a.n) api_take_colour(a.raw(i));
  return api_map_colour(pstate.draw_state.pen_colour);
}

// ---- Errors ---------------------------------------------------------------------------------------

// Raises message as a script error through mirl6_runtime_error; returns only while the reset glitch
// runs (the caller then returns no result).
void api_runtime_error(lua_State* L, const char* message);
