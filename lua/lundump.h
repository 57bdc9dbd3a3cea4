// Binary chunks: the loader the protected parser calls for a chunk that starts with byte 27.
#pragma once
#include "lua/lobject.h"
#include "lua/lzio.h"

union Closure;
Closure* luaU_undump(lua_State* L, ZIO* Z, Mbuffer* buff, const char* name);
