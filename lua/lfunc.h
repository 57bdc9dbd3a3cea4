// Prototypes, closures and upvalues.
#pragma once
#include "lua/lobject.h"

Proto* luaF_newproto(lua_State* L);
Closure* luaF_newCclosure(lua_State* L, int nelems);
Closure* luaF_newLclosure(lua_State* L, int nelems);
UpVal* luaF_newupval(lua_State* L);
// Returns the open upvalue for stack slot level, creating and linking a new one when none exists.
UpVal* luaF_findupval(lua_State* L, StkId level);
void luaF_close(lua_State* L, StkId level);
void luaF_freeproto(lua_State* L, Proto* f);
void luaF_freeupval(lua_State* L, UpVal* uv);
// Returns null when fewer than local_number locals are live at pc.
const char* luaF_getlocalname(const Proto* func, int local_number, int pc);
