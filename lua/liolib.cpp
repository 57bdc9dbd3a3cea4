// The io library of the unopened set has no functions: its opener installs nothing.
#include "lua/lualib.h"

int luaopen_io(lua_State*) { return 0; }
