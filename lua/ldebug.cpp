// Run-time errors: message formatting, the line handed to the host, and the operand errors.
#include "lua/ldebug.h"

#include "lua/ldo.h"
#include "lua/lobject.h"
#include "lua/ltm.h"
#include "lua/lvm.h"

int32_t mirl6_runtime_line = 0;

int luaG_currentline(CallInfo* ci) {
  Proto* p = ci_func(ci)->p;
  int pc = pcRel(ci->u.l.savedpc, p);
  if (pc < 0 || pc >= p->sizelineinfo) return 0;
  return getfuncline(p, pc);
}

l_noret luaG_typeerror(lua_State* L, const TValue* o, const char* op) {
  // Naming the variable involved needs the code tracer of the interpreter half.
  luaG_runerror(L, "attempt to %s a %s value", op, objtypename(o));
}

l_noret luaG_concaterror(lua_State* L, StkId p1, StkId p2) {
  if (ttisstring(p1) || ttisnumber(p1)) p1 = p2;
  luaG_typeerror(L, p1, "concatenate");
}

l_noret luaG_aritherror(lua_State* L, const TValue* p1, const TValue* p2) {
  TValue temp;
  if (luaV_tonumber(p1, &temp) == nullptr) p2 = p1;
  luaG_typeerror(L, p2, "perform arithmetic on");
}

l_noret luaG_ordererror(lua_State* L, const TValue* p1, const TValue* p2) {
  const char* t1 = objtypename(p1);
  const char* t2 = objtypename(p2);
  if (t1 == t2) luaG_runerror(L, "attempt to compare two %s values", t1);
  luaG_runerror(L, "attempt to compare %s with %s", t1, t2);
}

l_noret luaG_errormsg(lua_State* L) {
  // A message handler (L->errfunc) is called by the call machinery before the throw.
  luaD_throw(L, LUA_ERRRUN);
}

l_noret luaG_runerror(lua_State* L, const char* fmt, ...) {
  CallInfo* ci = L->ci;
  va_list argp;
  va_start(argp, fmt);
  luaO_pushvfstring(L, fmt, argp);
  va_end(argp);
  // No position prefix: the host reports the line itself.
  if (ci && isLua(ci)) mirl6_runtime_line = luaG_currentline(ci);
  luaG_errormsg(L);
}
