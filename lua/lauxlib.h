// Auxiliary functions over the native interface.
#pragma once
#include "lua/lua.h"

// Compiles a text chunk; binary chunks are refused (mode "t"): text loaders never run bytecode.
int luaL_loadstring(lua_State* L, const char* s);
int luaL_loadbufferx(lua_State* L, const char* buff, size_t sz, const char* name, const char* mode);
