// String and conversion functions: tonum, sub, split, ord, chr, type (tostr is the runner's).
#include <cstdio>
#include <cstring>
#include <string>

#include "console/api/api_args.h"
#include "console/api/natives.h"
#include "lua/lobject.h"
#include "lua/lhost.h"

namespace {

// A string argument, or a number as the engine writes it; null for anything else.
const char* string_arg(lua_State* L, int i, size_t* len) {
  // Only strings and numbers pass. For a number, lua_tolstring replaces the value in slot i with
  // its text. Callers that push onto the stack afterwards copy the text first.
  const int t = lua_type(L, i);
  if (t != LUA_TSTRING && t != LUA_TNUMBER) return nullptr;
  return lua_tolstring(L, i, len);
}

// A field as a number when convert is on and it is a numeral, else as a string.
void push_field(lua_State* L, const char* s, size_t len, bool convert) {
  lua_Number n;
  // An empty field stays the empty string and is never tried as a numeral. A field such as "12"
  // becomes the number 12.
  if (convert && len > 0 && luaO_str2d(s, len, &n))
    lua_pushnumber(L, n);
  else
    lua_pushlstring(L, s, len);
}

}  // namespace

int qv_tonum(lua_State* L) {
  // Flags come from argument 2 when given, else 0. Bits 0 and 1 pick the format: 0 is a numeral, 1
  // and 3 are hex, 2 is a raw decimal integer. Bit 2 makes a failed numeral give 0.
  const int32_t flags = api_nargs(L) >= 2 ? api_int(L, 2) : 0;
  switch (lua_type(L, 1)) {
    case LUA_TNUMBER: lua_pushvalue(L, 1); return 1;
    case LUA_TBOOLEAN:
      // false gives 0. true gives 0x10000, the same 16-bit shift hex format 1 applies, or 1 when
      // flags has 2 set.
      lua_pushnumber(L, lua_toboolean(L, 1) ? ((flags & 2) ? 1 : 0x10000) : 0);
      return 1;
    case LUA_TSTRING: break;
    // Nil, tables, functions and other types return no value at all, not even nil.
    default: return 0;
  }
  spend_cpu(2);
  size_t len = 0;
  const char* s = lua_tolstring(L, 1, &len);
  switch (flags & 3) {
    case 0: {
      lua_Number v;
      if (luaO_str2d(s, len, &v)) {
        lua_pushnumber(L, v);
        return 1;
      }
      // With flag 4, a string that is no numeral, such as "abc", gives 0 instead of nothing.
      if (flags & 4) {
        lua_pushnumber(L, 0);
        return 1;
      }
      return 0;
    }
    case 1:
    case 3: {
      uint32_t v = 0;
      // Digits are added four bits at a time, so "ff" gives v = 0xff. Only the low 32 bits are
      // kept.
      for (size_t i = 0; i < len; i++) {
        const char c = s[i];
        uint32_t d = 0;
        if (c >= '0' && c <= '9') d = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
        v = v * 16 + d;
      }
      // Format 1 places the digits in the upper 16 bits, so 0xff becomes 0xff0000. Format 3 keeps
      // them as they are.
      lua_pushnumber(L, int32_t((flags & 3) == 1 ? v << 16 : v));
      return 1;
    }
    default: {
      // A decimal integer read into the raw bits, wrapping like the machine's words.
      uint32_t v = 0;
      size_t i = 0;
      while (i < len && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v')) i++;
      bool neg = false;
      // One sign is read after leading whitespace, and digits stop at the first other character,
      // so " -12x" gives -12. Negation is done on unsigned bits, so large values wrap instead of
      // overflowing.
      if (i < len && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
      while (i < len && s[i] >= '0' && s[i] <= '9') v = v * 10 + uint32_t(s[i++] - '0');
      lua_pushnumber(L, int32_t(neg ? 0u - v : v));
      return 1;
    }
  }
}

int qv_sub(lua_State* L) {
  size_t len = 0;
  const char* s = string_arg(L, 1, &len);
  if (!s) return 0;
  const int64_t L_ = int64_t(len);
  const int n = api_nargs(L);
  int64_t i = n >= 2 ? api_int(L, 2) : 1;
  // A third argument that is not a number, such as nil or a string, means "to the end".
  int64_t j = (n >= 3 && lua_type(L, 3) == LUA_TNUMBER) ? api_int(L, 3) : L_;
  // Negative positions count from the end. For "hello" (length 5), sub(s, -3) gives i = 3 and j =
  // 5, which is "llo".
  if (i < 0) i += L_ + 1;
  if (j < 0) j += L_ + 1;
  // Reversed ranges, ranges ending before 1, and ranges starting past the end give "". Otherwise
  // the bounds are clamped, so sub("hello", 0, 99) becomes 1..5.
  if (i <= j && j > 0 && i <= L_) {
    if (i < 1) i = 1;
    if (j > L_) j = L_;
    // sub('', 0, 1) lands here with an empty range: the string has no character to give.
    if (j >= i) {
      const int64_t count = j - i + 1;
      // Charged half a unit per character taken, rounded down.
      spend_cpu(int(count / 2));
      lua_pushlstring(L, s + i - 1, size_t(count));
      return 1;
    }
  }
  lua_pushliteral(L, "");
  return 1;
}

int qv_split(lua_State* L) {
  const int n = api_nargs(L);
  size_t len = 0;
  const char* s = n >= 1 ? string_arg(L, 1, &len) : nullptr;
  if (!s) return 0;
  // Keep the text: a number argument's conversion lives in the stack slot.
  std::string text(s, len);
  s = text.data();
  lua_newtable(L);
  const int t = lua_gettop(L);
  // Charged by the input length, clamped so the count fits an int.
  spend_cpu(int(len > 0x7fffffff ? 0x7fffffff : len));
  // With one or two arguments, fields are converted. A third argument decides by its truth.
  const bool convert = n <= 2 ? true : lua_toboolean(L, 3) != 0;
  int key = 1;
  if (n >= 2 && lua_type(L, 2) == LUA_TNUMBER) {
    int64_t g = api_int(L, 2);
    // The group size is clamped to 1..len. split("abcde", 2) gives "ab", "cd", "e", and a group
    // larger than the string gives it as one field. An empty string gives an empty table.
    g = std::max<int64_t>(std::min<int64_t>(g, int64_t(len)), 1);
    for (size_t p = 0; p < len; p += size_t(g)) {
      push_field(L, s + p, std::min(size_t(g), len - p), convert);
      lua_rawseti(L, t, key++);
    }
    return 1;
  }
  size_t seplen = 0;
  const char* sep = n >= 2 && lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &seplen) : nullptr;
  // An empty separator gives one field per character, with digits as integers when converting.
  if (sep && seplen == 0) {
    for (size_t p = 0; p < len; p++) {
      if (convert && s[p] >= '0' && s[p] <= '9')
        lua_pushinteger(L, s[p] - '0');
      else
        lua_pushlstring(L, s + p, 1);
      lua_rawseti(L, t, key++);
    }
    return 1;
  }
  // Only the first character of the separator is used. A missing separator, or one longer than 256
  // characters, means ','.
  const char c = (sep && seplen <= 256) ? sep[0] : ',';
  size_t start = 0;
  // p runs up to len inclusive so the last field is pushed too. "1,,2" gives 1, "", 2, and a
  // trailing comma gives a trailing "".
  for (size_t p = 0; p <= len; p++) {
    if (p == len || s[p] == c) {
      push_field(L, s + start, p - start, convert);
      lua_rawseti(L, t, key++);
      start = p + 1;
    }
  }
  return 1;
}

int qv_ord(lua_State* L) {
  size_t len = 0;
  const char* s = string_arg(L, 1, &len);
  // Copied as in split, because the results are pushed after the argument is read. A non-string
  // first argument gives nil at every position.
  std::string text = s ? std::string(s, len) : std::string();
  const int nargs = api_nargs(L);
  const int64_t i = nargs >= 2 ? api_int(L, 2) : 1;
  int64_t n = 1;
  if (nargs >= 3) {
    // A count whose raw value is under 0x10000 returns no values at all.
    if (api_raw(L, 3) < 0x10000) return 0;
    n = api_int(L, 3);
  }
  // The stack must grow by n before n values are pushed. A count it cannot hold is a runtime
  // error.
  if (n > 0x7fffffff - 64 || !lua_checkstack(L, int(n))) {
    api_runtime_error(L, "too many ord results");
    return 0;
  }
  spend_cpu(int(n));
  for (int64_t k = 0; k < n; k++) {
    const int64_t pos = i + k;  // 1-based
    // Positions outside 1..len give nil in their place, so ord("ab", 2, 3) gives 98, nil.
    if (s && pos >= 1 && pos <= int64_t(len))
      lua_pushinteger(L, static_cast<unsigned char>(text[size_t(pos - 1)]));
    else
      lua_pushnil(L);
  }
  return int(n);
}

int qv_chr(lua_State* L) {
  const int n = api_nargs(L);
  char small[16];
  std::string big;
  char* out = small;
  // Up to 16 codes use the local buffer. More go into a string sized to n.
  if (n > 16) {
    big.resize(size_t(n));
    out = big.data();
  }
  // Each code keeps only its low 8 bits, so chr(321) equals chr(65).
  for (int i = 0; i < n; i++) out[i] = char(api_int(L, i + 1) & 255);
  spend_cpu(n);
  lua_pushlstring(L, out, size_t(n));
  return 1;
}

int qv_type(lua_State* L) {
  // With no argument nothing is returned. An explicit nil gives "nil".
  if (api_nargs(L) == 0) return 0;
  lua_pushstring(L, lua_typename(L, lua_type(L, 1)));
  return 1;
}
