// Run-time errors (bare messages; the line goes to the host) and the debug information they and
// the tracebacks use: current lines, function names, variable names.
#pragma once
#include "lua/lstate.h"

#define pcRel(pc, p) ((int)((pc) - (p)->code) - 1)
#define getfuncline(f, pc) (((f)->lineinfo) ? (f)->lineinfo[pc] : 0)
#define ci_func(ci) (clLvalue((ci)->func))

l_noret luaG_typeerror(lua_State* L, const TValue* o, const char* opname);
l_noret luaG_concaterror(lua_State* L, StkId p1, StkId p2);
l_noret luaG_aritherror(lua_State* L, const TValue* p1, const TValue* p2);
l_noret luaG_ordererror(lua_State* L, const TValue* p1, const TValue* p2);
l_noret luaG_runerror(lua_State* L, const char* fmt, ...);
l_noret luaG_errormsg(lua_State* L);

// The tab line and the code tab of a line of the joined cart source, as numbers (no caller).
lua_Number get_mirl6_line(int32_t line);
lua_Number get_mirl6_tab(int32_t line);
