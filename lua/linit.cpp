// The library opener of the unopened set: it opens nothing (a cart's state gets only the host's
// registered functions) and only creates the registry table "_PRELOAD".
#include "lua/lauxlib.h"
#include "lua/lualib.h"

void luaL_openlibs(lua_State* L) {
  luaL_getsubtable(L, LUA_REGISTRYINDEX, "_PRELOAD");
  lua_pop(L, 1);
}
