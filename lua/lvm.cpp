// Value operations shared by the compiler, the formatter and the interpreter: conversions between
// numbers and strings, raw equality, concatenation; and the cycle budget shared with the host.
#include "lua/lvm.h"

#include "lua/ldebug.h"
#include "lua/ldo.h"
#include "lua/lgc.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/ltm.h"

int32_t cpu_cycles_slice = 0;
int32_t cpu_cycles_frame = 0;
int32_t cpu_cycles_slice_max = 139810;  // 0x800000 / 60
int32_t cpu_superyield = 0;

void lua_cpu_prepare_for_resume() { cpu_superyield = 0; }
void lua_cpu_prepare_for_slice() {
  cpu_cycles_frame = (int32_t)((uint32_t)cpu_cycles_frame + (uint32_t)cpu_cycles_slice);
  cpu_cycles_slice = 0;
}
int32_t lua_get_cpu_cycles() { return (int32_t)((uint32_t)cpu_cycles_frame + (uint32_t)cpu_cycles_slice); }
void lua_add_cpu_cycles(int32_t n) { cpu_cycles_slice = (int32_t)((uint32_t)cpu_cycles_slice + (uint32_t)n); }
void lua_set_cpu_cycles_slice_max(int32_t n) { cpu_cycles_slice_max = n; }
void lua_reset_cpu_cycles() {
  cpu_cycles_frame = 0;
  cpu_cycles_slice = 0;
}
void lua_cpu_superyield() { cpu_superyield = 0x40000000; }

const TValue* luaV_tonumber(const TValue* obj, TValue* n) {
  lua_Number num;
  if (ttisnumber(obj)) return obj;
  if (ttisstring(obj) && luaO_str2d(svalue(obj), tsvalue(obj)->len, &num)) {
    setnvalue(n, num);
    return n;
  }
  return nullptr;
}

int luaV_tostring(lua_State* L, StkId obj) {
  if (!ttisnumber(obj)) return 0;
  char s[32];
  int l = mirl6_fixed_to_string(s, nvalue(obj));
  setsvalue2s(L, obj, luaS_newlstr(L, s, (size_t)l));
  return 1;
}

// Raw equality of two values with equal tags. Tables and full userdata compare by identity here;
// their __eq metamethods are tried by the interpreter's comparison when L is given.
int luaV_equalobj_(lua_State*, const TValue* t1, const TValue* t2) {
  switch (ttype(t1)) {
    case LUA_TNIL: return 1;
    case LUA_TNUMBER: return nvalue(t1) == nvalue(t2);
    case LUA_TBOOLEAN: return bvalue(t1) == bvalue(t2);
    case LUA_TLIGHTUSERDATA: return pvalue(t1) == pvalue(t2);
    case LUA_TLCF: return fvalue(t1) == fvalue(t2);
    case LUA_TFCF: return ffvalue(t1) == ffvalue(t2);
    case LUA_TSHRSTR: return eqshrstr(rawtsvalue(t1), rawtsvalue(t2));
    case LUA_TLNGSTR: return luaS_eqlngstr(rawtsvalue(t1), rawtsvalue(t2));
    default: return gcvalue(t1) == gcvalue(t2);
  }
}

// Concatenates the top 'total' values into the lowest of them, from the top pair down. Numbers
// become their number text; each piece copied charges its length / 32 cycles.
void luaV_concat(lua_State* L, int total) {
  do {
    StkId top = L->top;
    int n = 2;
    if (!(ttisstring(top - 2) || ttisnumber(top - 2)) || !tostring(L, top - 1)) {
      luaG_concaterror(L, top - 2, top - 1);
    } else if (tsvalue(top - 1)->len == 0) {
      (void)tostring(L, top - 2);
    } else if (ttisstring(top - 2) && tsvalue(top - 2)->len == 0) {
      setobjs2s(L, top - 2, top - 1);
    } else {
      size_t tl = tsvalue(top - 1)->len;
      int i;
      for (i = 1; i < total && tostring(L, top - i - 1); i++) {
        size_t l = tsvalue(top - i - 1)->len;
        if (l >= MAX_SIZET - tl) luaG_runerror(L, "string length overflow");
        tl += l;
      }
      char* buffer = luaZ_openspace(L, &G(L)->buff, tl);
      tl = 0;
      n = i;
      do {
        size_t l = tsvalue(top - i)->len;
        memcpy(buffer + tl, svalue(top - i), l);
        tl += l;
        cpu_cycles_slice = (int32_t)((uint32_t)cpu_cycles_slice + (uint32_t)(l / 32));
      } while (--i > 0);
      setsvalue2s(L, top - n, luaS_newlstr(L, buffer, tl));
    }
    total -= n - 1;
    L->top -= n - 1;
  } while (total > 1);
}
