// The engine's own native functions that the host binds to script names in every cart state:
// table functions with the console's semantics and CPU charges, iteration, raw and metatable
// access, select, tostring, the type name, assert, coroutines and trace.
#pragma once
#include "lua/lauxlib.h"

// Table functions (add, del, deli, count, pack, unpack).
int tinsert(lua_State* L);
int tdel(lua_State* L);
int tremove(lua_State* L);
int tcount(lua_State* L);
int pack(lua_State* L);
int unpack(lua_State* L);

// Base functions.
int luaB_next(lua_State* L);
int ipairsaux(lua_State* L);  // inext
int luaB_pairs(lua_State* L);
int luaB_ipairs(lua_State* L);
int luaB_select(lua_State* L);
int luaB_type(lua_State* L);
int luaB_tostring(lua_State* L);
int luaB_rawequal(lua_State* L);
int luaB_rawlen(lua_State* L);
int luaB_rawget(lua_State* L);
int luaB_rawset(lua_State* L);
int luaB_getmetatable(lua_State* L);
int luaB_setmetatable(lua_State* L);
int luaB_assert(lua_State* L);

// Coroutines. luaB_coresume_cart is the cart's coresume: a coroutine that the budget stopped
// makes its resumer yield in turn and is resumed again with it. luaB_coresume is the plain one.
int luaB_cocreate(lua_State* L);
int luaB_costatus(lua_State* L);
int luaB_coresume(lua_State* L);
int luaB_coresume_cart(lua_State* L);
int luaB_yield(lua_State* L);

// Traceback text (trace, __trace).
int db_traceback(lua_State* L);

// The script names under which the host registers the functions above (all ordinary native
// functions), ending with {nullptr, nullptr}.
extern const luaL_Reg mirl6_engine_cart_functions[];
