// The script API's natives under their script names, for the API tests, fuzz target and benchmark
// until the runner's registration table is merged: ordinary rows and the fast rows.
#pragma once

#include "console/api/natives.h"
#include "lua/lcartlib.h"
#include "lua/lua.h"

// One script name bound to a native. Every row in the table below sets exactly one of f and ff,
// and the registration loop tests f first.
struct api_test_row {
  // The global name the native is set under. Some functions appear under two names, such as "map"
  // and "mapdraw", "time" and "t", or "ls" and "dir".
  const char* name;
  lua_CFunction f;      // ordinary, or null
  lua_FastFunction ff;  // fast, or null
};

// Row order matters only for repeated names. Registration walks the table front to back, so a
// later row with the same name would replace an earlier one.
inline const api_test_row api_test_rows[] = {
    {"reset", qv_reset, nullptr}, {"camera", qv_camera, nullptr}, {"clip", qv_clip, nullptr},
    {"cls", qv_cls, nullptr}, {"color", qv_color, nullptr}, {"cursor", qv_cursor, nullptr},
    {"pal", qv_pal, nullptr}, {"palt", qv_palt, nullptr}, {"fillp", qv_fillp, nullptr},
    {"pset", nullptr, qvf_pset}, {"pget", nullptr, qvf_pget}, {"sget", qv_sget, nullptr},
    {"sset", qv_sset, nullptr}, {"rect", nullptr, qvf_rect}, {"rectfill", nullptr, qvf_rectfill},
    {"rrect", qv_rrect, nullptr}, {"rrectfill", qv_rrectfill, nullptr}, {"circ", qv_circ, nullptr},
    {"circfill", qv_circfill, nullptr}, {"oval", qv_oval, nullptr}, {"ovalfill", qv_ovalfill, nullptr},
    {"line", qv_line, nullptr}, {"tline", qv_tline, nullptr}, {"spr", qv_spr, nullptr},
    {"sspr", qv_sspr, nullptr}, {"map", qv_map, nullptr}, {"mapdraw", qv_map, nullptr},
    {"mget", qv_mget, nullptr}, {"mset", qv_mset, nullptr}, {"fget", qv_fget, nullptr},
    {"fset", qv_fset, nullptr}, {"print", qv_print, nullptr}, {"peek", qv_peek_multiple, nullptr},
    {"peek2", qv_peek2_multiple, nullptr}, {"peek4", qv_peek4_multiple, nullptr}, {"poke", nullptr, qvf_poke},
    {"poke2", nullptr, qvf_poke2}, {"poke4", nullptr, qvf_poke4}, {"memcpy", qv_memcpy, nullptr},
    {"memset", qv_memset, nullptr}, {"reload", qv_reload, nullptr}, {"cstore", qv_cstore, nullptr},
    {"cartdata", qv_cartdata, nullptr}, {"dget", qv_dget, nullptr}, {"dset", qv_dset, nullptr},
    {"serial", qv_serial, nullptr}, {"flr", nullptr, qvf_flr}, {"ceil", nullptr, qvf_ceil},
    {"abs", nullptr, qvf_abs}, {"sgn", nullptr, qvf_sgn}, {"min", nullptr, qvf_min}, {"max", nullptr, qvf_max},
    {"mid", nullptr, qvf_mid}, {"band", nullptr, qvf_band}, {"bor", nullptr, qvf_bor},
    {"bxor", nullptr, qvf_bxor}, {"bnot", nullptr, qvf_bnot}, {"shl", nullptr, qvf_shl},
    {"shr", nullptr, qvf_shr}, {"lshr", nullptr, qvf_lshr}, {"rotl", nullptr, qvf_rotl},
    {"rotr", nullptr, qvf_rotr}, {"sin", nullptr, qvf_sin}, {"cos", nullptr, qvf_cos},
    {"atan2", nullptr, qvf_atan2}, {"sqrt", nullptr, qvf_sqrt}, {"srand", nullptr, qvf_srand},
    {"rnd", qv_rnd, nullptr}, {"tostr", qv_tostr, nullptr}, {"tonum", qv_tonum, nullptr},
    {"sub", qv_sub, nullptr}, {"split", qv_split, nullptr}, {"ord", qv_ord, nullptr}, {"chr", qv_chr, nullptr},
    {"type", qv_type, nullptr}, {"btn", qv_btn, nullptr}, {"btnp", qv_btnp, nullptr},
    {"time", qv_time, nullptr}, {"t", qv_time, nullptr}, {"sfx", qv_sfx, nullptr}, {"music", qv_music, nullptr},
    {"yield", luaB_yield, nullptr}, {"extcmd", qv_extcmd, nullptr}, {"printh", qv_printh, nullptr},
    {"stat", qv_stat, nullptr}, {"flip", qv_flip, nullptr}, {"load", qv_load, nullptr},
    {"save", qv_save, nullptr}, {"run", qv_run, nullptr}, {"reboot", qv_reboot, nullptr},
    {"shutdown", qv_shutdown, nullptr}, {"info", qv_info, nullptr}, {"ls", qv_ls, nullptr}, {"dir", qv_ls, nullptr},
    {"cd", qv_cd, nullptr}, {"mkdir", qv_mkdir, nullptr}, {"folder", qv_folder, nullptr},
    {"backup", qv_backup, nullptr}, {"install_demos", qv_install_demos, nullptr},
    {"install_games", qv_install_games, nullptr}, {"keyconfig", qv_keyconfig, nullptr},
    {"browse", qv_browse, nullptr}, {"help", qv_help, nullptr}, {"login", qv_login, nullptr},
    {"scoresub", qv_scoresub, nullptr}, {"export", qv_export, nullptr}, {"import", qv_import, nullptr},
    {"set_draw_slice", qv_set_draw_slice, nullptr},
};

// Registers the rows above and the engine's own cart functions as globals of L.
inline void api_test_register(lua_State* L) {
  for (const api_test_row& r : api_test_rows) {
    // An ordinary function is pushed with no upvalues. A fast one is cast to lua_CFunction and
    // pushed with LUA_FASTCALL where an ordinary row passes 0, so both kinds go through the same
    // push call.
    if (r.f)
      lua_pushcclosure(L, r.f, 0);
    else
      lua_pushcclosure(L, reinterpret_cast<lua_CFunction>(r.ff), LUA_FASTCALL);
    // lua_setglobal pops the pushed closure, so the stack ends each row as it began.
    lua_setglobal(L, r.name);
  }
  // The engine's list ends at an entry with a null name. Its functions are set after the table's
  // rows, so a name found in both ends up bound to the engine's function.
  for (const luaL_Reg* r = mirl6_engine_cart_functions; r->name; r++) {
    lua_pushcfunction(L, r->func);
    lua_setglobal(L, r->name);
  }
  // These three base-library functions are in neither list, so they are set one by one here, last,
  // over any earlier global of the same name.
  lua_pushcfunction(L, luaB_pairs);
  lua_setglobal(L, "pairs");
  lua_pushcfunction(L, luaB_ipairs);
  lua_setglobal(L, "ipairs");
  lua_pushcfunction(L, luaB_coresume);
  lua_setglobal(L, "coresume");
}
