// The interpreter and the value operations it shares with the compiler, the formatter and the
// native interface: conversions, comparisons, indexing, concatenation, length and arithmetic.
#pragma once
#include "lua/ldo.h"
#include "lua/lobject.h"
#include "lua/ltm.h"

#define tostring(L, o) (ttisstring(o) || (luaV_tostring(L, o)))
#define tonumber(o, n) (ttisnumber(o) || (((o) = luaV_tonumber(o, n)) != nullptr))
#define equalobj(L, o1, o2) (ttisequal(o1, o2) && luaV_equalobj_(L, o1, o2))
#define luaV_rawequalobj(o1, o2) equalobj(nullptr, o1, o2)
#define ttisequal(o1, o2) (rttype(o1) == rttype(o2))

// A raw store into a table cell: the table's metamethod cache is reset and the collector told.
// Expands where ltable.h and lgc.h are included.
#define luaV_storeslot(L, h, slot, v) \
  do {                                \
    setobj2t(L, slot, v);             \
    invalidateTMcache(h);             \
    luaC_barrierback(L, h, v);        \
  } while (0)

// Limit of __index / __newindex steps.
#define MAXTAGLOOP 100

// Equality of two values with equal tags; with L given, tables and full userdata try __eq.
int luaV_equalobj_(lua_State* L, const TValue* t1, const TValue* t2);
int luaV_lessthan(lua_State* L, const TValue* l, const TValue* r);
int luaV_lessequal(lua_State* L, const TValue* l, const TValue* r);
const TValue* luaV_tonumber(const TValue* obj, TValue* n);
int luaV_tostring(lua_State* L, StkId obj);
void luaV_gettable(lua_State* L, const TValue* t, TValue* key, StkId val);
// The rest of a get: from t's handler tm when the caller's raw lookup in table t missed and found
// an __index (so the lookup is not repeated), else the whole get as luaV_gettable.
void luaV_finishget(lua_State* L, const TValue* t, TValue* key, StkId val, const TValue* tm);
void luaV_settable(lua_State* L, const TValue* t, TValue* key, const TValue* val);
// The rest of a store: slot is the caller's raw lookup of key in table t (a nil cell, or
// luaO_nilobject when the key is absent), so the lookup is not repeated; null does the whole store.
void luaV_finishset(lua_State* L, const TValue* t, TValue* key, const TValue* val, const TValue* slot);
void luaV_concat(lua_State* L, int total);
void luaV_arith(lua_State* L, StkId ra, const TValue* rb, const TValue* rc, TMS op);
void luaV_objlen(lua_State* L, StkId ra, const TValue* rb);
// Completes the instruction that a yield inside a metamethod or call interrupted.
void luaV_finishOp(lua_State* L);
// Runs the current script frame and the script frames it calls, until that frame returns.
void luaV_execute(lua_State* L);

// b - a; kept for the host, which has no caller of it.
int32_t distance(int32_t a, int32_t b);
