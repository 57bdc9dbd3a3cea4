// Binary chunks: the loader the protected parser calls for a chunk that starts with byte 27.
#pragma once
#include "lua/lobject.h"
#include "lua/lzio.h"

union Closure;
Closure* luaU_undump(lua_State* L, ZIO* Z, Mbuffer* buff, const char* name);

// Size of a binary chunk's header.
#define LUAC_HEADERSIZE 18
// Writes the header bytes (LUAC_HEADERSIZE of them).
void luaU_header(unsigned char* h);
// Writes a prototype as a binary chunk through the writer; returns the writer's last status.
int luaU_dump(lua_State* L, const Proto* f, lua_Writer w, void* data, int strip);
