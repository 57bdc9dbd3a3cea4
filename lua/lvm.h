// Value operations that the compiler, the formatter and the interpreter share.
#pragma once
#include "lua/ldo.h"
#include "lua/lobject.h"

#define tostring(L, o) (ttisstring(o) || (luaV_tostring(L, o)))
#define tonumber(o, n) (ttisnumber(o) || (((o) = luaV_tonumber(o, n)) != nullptr))
#define equalobj(L, o1, o2) (ttisequal(o1, o2) && luaV_equalobj_(L, o1, o2))
#define luaV_rawequalobj(o1, o2) equalobj(nullptr, o1, o2)
#define ttisequal(o1, o2) (rttype(o1) == rttype(o2))

int luaV_equalobj_(lua_State* L, const TValue* t1, const TValue* t2);
const TValue* luaV_tonumber(const TValue* obj, TValue* n);
int luaV_tostring(lua_State* L, StkId obj);
void luaV_concat(lua_State* L, int total);
