// Numbers of the engine: the arithmetic dispatch onto the console's routines, numerals and numeric
// strings to 16.16 values, 16.16 values to text, and the message formatter.
#include "lua/lobject.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lua/lnum.h"
#include "lua/ldebug.h"
#include "lua/ldo.h"
#include "lua/lhost.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/lvm.h"

const TValue luaO_nilobject_ = {{nullptr}, LUA_TNIL};

// Floating-byte encoding (eeeeexxx) of table sizes in NEWTABLE.
int luaO_int2fb(unsigned int x) {
  int e = 0;
  if (x < 8) return (int)x;
  while (x >= 0x10) {
    x = (x + 1) >> 1;
    e++;
  }
  return ((e + 1) << 3) | ((int)x - 8);
}

int luaO_fb2int(int x) {
  int e = (x >> 3) & 0x1f;
  if (e == 0) return x;
  uint64_t v = (uint64_t)((x & 7) + 8) << (e - 1);
  return v > (uint64_t)INT32_MAX ? INT32_MAX : (int)v;
}

int luaO_ceillog2(unsigned int x) {
  int l = 0;
  x--;
  while (x >= 256) {
    l += 8;
    x >>= 8;
  }
  while (x > 0) {
    l++;
    x >>= 1;
  }
  return l;
}

int luaO_hexavalue(int c) {
  if (isdigit(c)) return c - '0';
  return (tolower(c) - 'a') + 10;
}

lua_Number luaO_arith(int op, lua_Number v1, lua_Number v2) {
  const uint32_t a = (uint32_t)v1, b = (uint32_t)v2;
  switch (op) {
    case LUA_OPADD: return (lua_Number)(a + b);
    case LUA_OPSUB: return (lua_Number)(a - b);
    case LUA_OPMUL: return qv_fmul(v1, v2);
    case LUA_OPDIV: return qv_fdiv(v1, v2);
    case LUA_OPMOD: return qv_fmod(v1, v2);
    case LUA_OPPOW: return qv_fpow(v1, v2);
    case LUA_OPBAND: return (lua_Number)(a & b);
    case LUA_OPBOR: return (lua_Number)(a | b);
    case LUA_OPBXOR: return (lua_Number)(a ^ b);
    case LUA_OPSHL: return mirl6_shl(v1, v2);
    case LUA_OPSHR: return mirl6_ashr(v1, v2);
    case LUA_OPLSHR: return mirl6_lshr(v1, v2);
    case LUA_OPROTL: return mirl6_rotl(v1, v2);
    case LUA_OPROTR: return mirl6_rotr(v1, v2);
    case LUA_OPBNOT: return (lua_Number)~a;
    case LUA_OPIDIV: return (lua_Number)((uint32_t)qv_fdiv(v1, v2) & 0xffff0000u);
    case LUA_OPPEEK: return mirl6_peek_1(v1);
    case LUA_OPPEEK2: return mirl6_peek_2(v1);
    case LUA_OPPEEK4: return mirl6_peek_4(v1);
    case LUA_OPUNM: return (lua_Number)(0u - a);
    default: return 0;
  }
}

namespace {

inline bool is_space(char c) { return c == ' ' || (c >= 9 && c <= 13); }

inline int digit_value(char c, int radix) {
  if (radix == 2) return (c == '0' || c == '1') ? c - '0' : -1;
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "0x" / "0b" forms: 16 integer bits survive, up to 16 fraction bits, no exponent.
bool read_radix(const char*& p, const char* end, int radix, uint32_t* out) {
  while (p < end && is_space(*p)) p++;
  bool neg = false;
  if (p < end && (*p == '-' || *p == '+')) {
    neg = *p == '-';
    p++;
  }
  const char marker = radix == 16 ? 'x' : 'b';
  if (!(end - p >= 2 && p[0] == '0' && (p[1] | 0x20) == marker)) return false;
  p += 2;
  uint32_t i = 0;
  int nint = 0;
  for (int d; p < end && (d = digit_value(*p, radix)) >= 0; p++, nint++) i = i * (uint32_t)radix + (uint32_t)d;
  uint32_t f = 0;
  int nfrac = 0;
  const int maxfrac = radix == 16 ? 4 : 16;
  if (p < end && *p == '.') {
    p++;
    for (int d; p < end && (d = digit_value(*p, radix)) >= 0; p++, nfrac++)
      if (nfrac < maxfrac) f = f * (uint32_t)radix + (uint32_t)d;
  }
  if (nint == 0 && nfrac == 0) return false;
  if (nfrac > 0 && nfrac < maxfrac) f <<= (radix == 16 ? 4 : 1) * (maxfrac - nfrac);
  uint32_t v = (i << 16) + f;
  *out = neg ? 0u - v : v;
  return true;
}

bool read_decimal(const char*& p, const char* end, uint32_t* out) {
  // strtod needs a terminated text; the caller's may hold zeros or be unterminated.
  char small[128];
  std::string big;
  const size_t len = (size_t)(end - p);
  const char* text;
  if (len < sizeof(small)) {
    memcpy(small, p, len);
    small[len] = '\0';
    text = small;
  } else {
    big.assign(p, len);
    text = big.c_str();
  }
  char* stop;
  double d = strtod(text, &stop);
  if (stop == text) return false;
  p += stop - text;
  double scaled = d * 65536.0;
  // Outside the signed 64-bit range the product reads as 0.
  if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) {
    *out = 0;
  } else {
    *out = (uint32_t)(uint64_t)(int64_t)scaled;
  }
  return true;
}

}  // namespace

int luaO_str2d(const char* s, size_t len, lua_Number* result) {
  if (memchr(s, 'n', len) || memchr(s, 'N', len)) return 0;
  const char* p = s;
  const char* end = s + len;
  uint32_t v;
  bool ok;
  if (memchr(s, 'x', len) || memchr(s, 'X', len)) ok = read_radix(p, end, 16, &v);
  else if (memchr(s, 'b', len) || memchr(s, 'B', len)) ok = read_radix(p, end, 2, &v);
  else ok = read_decimal(p, end, &v);
  if (!ok) return 0;
  while (p < end && is_space(*p)) p++;
  if (p != end) return 0;
  *result = (lua_Number)v;
  return 1;
}

// Decimal digits of v, right to left, ending at end; the start.
static char* write_uint(char* end, uint32_t v) {
  do {
    *--end = (char)('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return end;
}

// The text printf's "%.<digits>f" gives for a 16.16 magnitude (whole part ip, fraction frac/65536),
// with its rounding: the exact binary value to nearest, ties to even. Returns the length.
static const uint32_t pow10[] = {1, 10, 100, 1000, 10000, 100000};

// frac/65536 in units of 10^-digits, rounded as printf rounds the exact binary value: to nearest,
// ties to even. May come out as 10^digits (a carry into the whole part).
static uint32_t round_fraction(uint32_t frac, int digits) {
  uint64_t scaled = (uint64_t)frac * pow10[digits];
  uint32_t q = (uint32_t)(scaled >> 16);
  uint32_t rem = (uint32_t)(scaled & 0xffff);
  if (rem > 0x8000 || (rem == 0x8000 && (q & 1))) q++;
  return q;
}

static int write_fixed(char* out, bool neg, uint32_t ip, uint32_t frac, int digits) {
  uint32_t q = round_fraction(frac, digits);
  if (q == pow10[digits]) {
    q = 0;
    ip++;
  }
  char tmp[24];
  char* end = tmp + sizeof tmp;
  char* p = end;
  for (int i = 0; i < digits; i++) {
    *--p = (char)('0' + q % 10);
    q /= 10;
  }
  *--p = '.';
  p = write_uint(p, ip);
  if (neg) *--p = '-';
  int n = (int)(end - p);
  memcpy(out, p, (size_t)n);
  return n;
}

// Whole numbers print as integers; others with 4 decimals (3 where the fifth would show a run of
// 9s or 0s), trailing zeros dropped. Computed exactly, as printf's "%d" and "%.Nf" would.
int mirl6_fixed_to_string(char* buffer, lua_Number value) {
  const bool neg = value < 0;
  const uint32_t mag = neg ? 0u - (uint32_t)value : (uint32_t)value;
  if ((value & 0xffff) == 0) {  // at most 5 digits
    const uint32_t ip = mag >> 16;
    const int digits = ip < 10 ? 1 : ip < 100 ? 2 : ip < 1000 ? 3 : ip < 10000 ? 4 : 5;
    const int n = digits + (neg ? 1 : 0);
    buffer[0] = '-';
    buffer[n] = '\0';
    (void)write_uint(buffer + n, ip);
    return n;
  }
  const uint32_t ip = mag >> 16, frac = mag & 0xffff;
  // The fifth-decimal test: ".9999" or ".0000" in the text with 5 decimals.
  uint32_t q5 = round_fraction(frac, 5);
  if (q5 == 100000) q5 = 0;
  char tmp[32];
  int n = write_fixed(tmp, neg, ip, frac, (q5 >= 99990 || q5 < 10) ? 3 : 4);
  while (n > 0 && tmp[n - 1] == '0') n--;
  if (n > 1 && tmp[n - 1] == '.') n--;
  memcpy(buffer, tmp, (size_t)n);
  buffer[n] = '\0';
  return n;
}

static void pushstr(lua_State* L, const char* str, size_t l) {
  setsvalue2s(L, L->top, luaS_newlstr(L, str, l));
  L->top++;
}

const char* luaO_pushvfstring(lua_State* L, const char* fmt, va_list argp) {
  int n = 0;
  for (;;) {
    const char* e = strchr(fmt, '%');
    if (e == nullptr) break;
    luaD_checkstack(L, 2);
    pushstr(L, fmt, (size_t)(e - fmt));
    switch (*(e + 1)) {
      case 's': {
        const char* s = va_arg(argp, char*);
        if (s == nullptr) s = "(null)";
        pushstr(L, s, strlen(s));
        break;
      }
      case 'c': {
        char buff = (char)va_arg(argp, int);
        pushstr(L, &buff, 1);
        break;
      }
      case 'd':
      case 'f': {
        // A raw 16.16 value: callers pass a plain integer k as k << 16.
        setnvalue(L->top, (lua_Number)va_arg(argp, int));
        L->top++;
        break;
      }
      case 'p': {
        char buff[4 * sizeof(void*) + 8];
        int l = snprintf(buff, sizeof buff, "0x%x", (unsigned)(uintptr_t)va_arg(argp, void*));
        pushstr(L, buff, (size_t)l);
        break;
      }
      case '%': {
        pushstr(L, "%", 1);
        break;
      }
      default: {
        luaG_runerror(L, "invalid option '%%%c' to 'lua_pushfstring'", *(e + 1));
      }
    }
    n += 2;
    fmt = e + 2;
  }
  luaD_checkstack(L, 1);
  pushstr(L, fmt, strlen(fmt));
  if (n > 0) luaV_concat(L, n + 1);
  return svalue(L->top - 1);
}

const char* luaO_pushfstring(lua_State* L, const char* fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  const char* msg = luaO_pushvfstring(L, fmt, argp);
  va_end(argp);
  return msg;
}

#define RETS "..."
#define PRE "[string \""
#define POS "\"]"
#define LL(x) (sizeof(x) / sizeof(char) - 1)
#define addstr(a, b, l) (memcpy(a, b, (l) * sizeof(char)), a += (l))

void luaO_chunkid(char* out, const char* source, size_t bufflen) {
  size_t l = strlen(source);
  if (*source == '=') {
    if (l <= bufflen) {
      memcpy(out, source + 1, l * sizeof(char));
    } else {
      addstr(out, source + 1, bufflen - 1);
      *out = '\0';
    }
  } else if (*source == '@') {
    if (l <= bufflen) {
      memcpy(out, source + 1, l * sizeof(char));
    } else {
      addstr(out, RETS, LL(RETS));
      bufflen -= LL(RETS);
      memcpy(out, source + 1 + l - bufflen, bufflen * sizeof(char));
    }
  } else {
    const char* nl = strchr(source, '\n');
    addstr(out, PRE, LL(PRE));
    bufflen -= LL(PRE RETS POS) + 1;
    if (l < bufflen && nl == nullptr) {
      addstr(out, source, l);
    } else {
      if (nl != nullptr) l = (size_t)(nl - source);
      if (l > bufflen) l = bufflen;
      addstr(out, source, l);
      addstr(out, RETS, LL(RETS));
    }
    memcpy(out, POS, (LL(POS) + 1) * sizeof(char));
  }
}
