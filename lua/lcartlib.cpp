// The script names of the engine's own functions in a cart's state. The host registers them with
// its API (by name, as ordinary native functions); nothing here opens a library.
#include "lua/lcartlib.h"

const luaL_Reg mirl6_engine_cart_functions[] = {
    {"add", tinsert},
    {"del", tdel},
    {"deli", tremove},
    {"count", tcount},
    {"pack", pack},
    {"unpack", unpack},
    {"next", luaB_next},
    {"inext", ipairsaux},
    {"__pairs__", luaB_pairs},
    {"__ipairs__", luaB_ipairs},
    {"select", luaB_select},
    {"__select", luaB_select},
    {"__type", luaB_type},
    {"tostring", luaB_tostring},
    {"__tostring__", luaB_tostring},
    {"rawequal", luaB_rawequal},
    {"rawlen", luaB_rawlen},
    {"rawget", luaB_rawget},
    {"rawset", luaB_rawset},
    {"getmetatable", luaB_getmetatable},
    {"setmetatable", luaB_setmetatable},
    {"assert", luaB_assert},
    {"cocreate", luaB_cocreate},
    {"costatus", luaB_costatus},
    {"trace", db_traceback},
    {"__trace", db_traceback},
    {nullptr, nullptr}};
