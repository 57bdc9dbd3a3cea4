// The conventions every native shares: reading numbers, integers and colours, bounded strings,
// the visible area of a rectangle, and the quote escape.
#include <algorithm>
#include <cstring>

#include "console/api/api.h"
#include "console/api/api_args.h"
#include "console/machine/state.h"
#include "vell/gfx/bitmap.h"

// Returns the argument's raw 16.16 value as api_raw reads it, so a numeral string counts as a
// number and anything else reads as 0.
lua_Number api_arg_number(lua_State* L, int i) { return api_raw(L, i); }

int32_t api_arg_int(lua_State* L, int i) {
  // A negative raw value is shifted as its complement, which rounds toward minus infinity: -0.5 is
  // raw -32768, ~v is 32767, that shifts to 0, and ~0 gives -1.
  const int32_t v = api_arg_number(L, i);
  return v >= 0 ? v >> 16 : ~(~v >> 16);  // arithmetic shift, -0.5 reads as -1
}

int32_t getp_col(lua_State* L, int index, int map) {
  // With fewer arguments than index, the current pen colour is kept.
  if (api_nargs(L) >= index) api_take_colour(api_raw(L, index));
  const int32_t c = pstate.draw_state.pen_colour & 255;
  return map ? api_map_colour(c) : c;
}

const char* lua_tolstring_max(lua_State* L, int index, size_t* len, int32_t max) {
  const int t = lua_type(L, index);
  if (t != LUA_TSTRING && t != LUA_TNUMBER) return nullptr;
  size_t n = 0;
  const char* s = lua_tolstring(L, index, &n);
  // A string that is too long or fails to convert gives null and leaves *len untouched.
  if (!s || n > size_t(max)) return nullptr;
  if (len) *len = n;
  return s;
}

const char* lua_tostring_max(lua_State* L, int index, int32_t max) { return lua_tolstring_max(L, index, nullptr, max); }

int32_t count_pixels(int32_t x, int32_t y, int32_t w, int32_t h) {
  const vell_bitmap* t = pstate.draw_target;
  if (!t) return 0;
  // The corners are 64-bit so x + w cannot overflow, and a negative width or height is swapped
  // into order: x 10, w -20 spans -10..10, which keeps 10 columns on a clip starting at 0.
  int64_t x0 = x, y0 = y, x1 = int64_t(x) + w, y1 = int64_t(y) + h;
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  x0 = std::max<int64_t>(x0, t->clip_x0);
  y0 = std::max<int64_t>(y0, t->clip_y0);
  x1 = std::min<int64_t>(x1, t->clip_x1);
  y1 = std::min<int64_t>(y1, t->clip_y1);
  if (x1 <= x0 || y1 <= y0) return 0;
  return int32_t((x1 - x0) * (y1 - y0));
}

const char* escape_string(const char* s) {
  static char out[4096];
  size_t n = 0;
  // The loop stops while two bytes and the terminator still fit, so an escaped quote is never
  // split. A null s gives an empty string, and each call overwrites the previous result.
  for (; s && *s && n + 2 < sizeof out; s++) {
    if (*s == '"') out[n++] = '\\';
    out[n++] = *s;
  }
  out[n] = '\0';
  return out;
}
