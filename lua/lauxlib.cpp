// Auxiliary functions: loading chunks from memory.
#include "lua/lauxlib.h"

#include <cstring>

namespace {
struct LoadS {
  const char* s;
  size_t size;
};

const char* getS(lua_State*, void* ud, size_t* size) {
  LoadS* ls = static_cast<LoadS*>(ud);
  if (ls->size == 0) return nullptr;
  *size = ls->size;
  ls->size = 0;
  return ls->s;
}
}  // namespace

int luaL_loadbufferx(lua_State* L, const char* buff, size_t size, const char* name, const char* mode) {
  LoadS ls{buff, size};
  return lua_load(L, getS, &ls, name, mode);
}

int luaL_loadstring(lua_State* L, const char* s) { return luaL_loadbufferx(L, s, strlen(s), s, "t"); }
