// The registration table of the script API: which script name binds which native, fast rows,
// and which names the tokenizer counts as API names. Also the API-name list itself.
#include <climits>
#include <cstring>

#include "console/api/api.h"
#include "console/runtime/tokenizer.h"

namespace {

// Engine natives that can run script code (__tostring, __len, __eq) from inside a native call,
// where the engine cannot yield. Past the slice budget that script would fail at a random point;
// instead it runs on, still charged, and only a script that stays 0x800000 cycles past the budget
// errs. The old budget comes back afterwards, so the next instruction outside yields at once.
struct budget_extension {
  // The budget on entry, which the destructor puts back when the wrapped native returns.
  int32_t saved = cpu_cycles_slice_max;
  budget_extension() {
    // Counts from whichever is larger, so a call made after spent cycles already exceed the budget
    // still gets the full 0x800000. With max 100000 and slice 150000 the new limit is 150000 +
    // 0x800000.
    const int64_t base = cpu_cycles_slice > cpu_cycles_slice_max ? cpu_cycles_slice : cpu_cycles_slice_max;
    const int64_t lim = base + 0x800000;
    // Clamped so adding to a budget near INT32_MAX cannot wrap negative.
    cpu_cycles_slice_max = lim > INT32_MAX ? INT32_MAX : int32_t(lim);
  }
  ~budget_extension() { cpu_cycles_slice_max = saved; }
  // Copying is deleted so exactly one guard restores the saved budget, once.
  budget_extension(const budget_extension&) = delete;
  budget_extension& operator=(const budget_extension&) = delete;
};

// Wraps native F in the guard with the same lua_CFunction signature, so the result fits a table
// row in place of F.
template <lua_CFunction F>
int with_budget_extension(lua_State* L) {
  budget_extension guard;
  return F(L);
}

// An ordinary row carries only a C function, and F below carries only a fast function. listed 1
// marks a name for the tokenizer's API-name list.
constexpr c_function_row O(const char* n, lua_CFunction f, int32_t listed) {
  return {n, f, nullptr, api_kind::ordinary, listed};
}
constexpr c_function_row F(const char* n, lua_FastFunction f, int32_t listed) {
  return {n, nullptr, f, api_kind::fast, listed};
}

// Only add, del and tostring are wrapped. tostring_x is bound in the system table alone.
constexpr lua_CFunction tinsert_x = with_budget_extension<tinsert>;
constexpr lua_CFunction tdel_x = with_budget_extension<tdel>;
constexpr lua_CFunction tostring_x = with_budget_extension<luaB_tostring>;

}  // namespace

// Each row becomes one global. Rows with listed 0 are bound but not counted by the tokenizer;
// several, such as __print, t, dir and exit, are second names for a native listed elsewhere. The
// size comes from C_FUNCTION_MAIN_ROWS, so a row beyond it does not compile.
const c_function_row c_function_table[C_FUNCTION_MAIN_ROWS] = {
    O("deli", tremove, 1),
    O("add", tinsert_x, 1),
    O("del", tdel_x, 1),
    O("count", tcount, 1),
    O("flip", qv_flip, 1),
    O("__flip", qv_flip, 0),
    O("__superyield", qv_superyield, 0),
    O("reset", qv_reset, 1),
    O("camera", qv_camera, 1),
    O("clip", qv_clip, 1),
    O("cls", qv_cls, 1),
    O("folder", qv_folder, 0),
    O("ls", qv_ls, 1),
    O("dir", qv_ls, 0),
    O("cd", qv_cd, 0),
    O("mkdir", qv_mkdir, 0),
    O("backup", qv_backup, 0),
    O("install_demos", qv_install_demos, 0),
    O("install_games", qv_install_games, 0),
    O("keyconfig", qv_keyconfig, 0),
    O("browse", qv_browse, 0),
    F("pset", qvf_pset, 1),
    F("pget", qvf_pget, 1),
    O("color", qv_color, 1),
    O("print", qv_print, 1),
    O("printh", qv_printh, 1),
    O("tostr", qv_tostr, 1),
    O("__tostr", qv_tostr, 0),
    O("__print", qv_print, 0),
    O("__printh", qv_printh, 0),
    O("cursor", qv_cursor, 1),
    O("tonum", qv_tonum, 1),
    O("spr", qv_spr, 1),
    O("sspr", qv_sspr, 1),
    F("rect", qvf_rect, 1),
    F("rectfill", qvf_rectfill, 1),
    O("rrect", qv_rrect, 1),
    O("rrectfill", qv_rrectfill, 1),
    O("circ", qv_circ, 1),
    O("circfill", qv_circfill, 1),
    O("oval", qv_oval, 1),
    O("ovalfill", qv_ovalfill, 1),
    O("line", qv_line, 1),
    O("tline", qv_tline, 1),
    O("pal", qv_pal, 1),
    O("palt", qv_palt, 1),
    O("fillp", qv_fillp, 1),
    O("mapdraw", qv_map, 1),
    O("map", qv_map, 1),
    O("mget", qv_mget, 1),
    O("mset", qv_mset, 1),
    O("fget", qv_fget, 1),
    O("fset", qv_fset, 1),
    O("sget", qv_sget, 1),
    O("sset", qv_sset, 1),
    O("music", qv_music, 1),
    O("sfx", qv_sfx, 1),
    O("serial", qv_serial, 1),
    O("memcpy", qv_memcpy, 1),
    O("memset", qv_memset, 1),
    O("reload", qv_reload, 1),
    O("cstore", qv_cstore, 1),
    O("rnd", qv_rnd, 1),
    F("srand", qvf_srand, 1),
    F("ceil", qvf_ceil, 1),
    F("sgn", qvf_sgn, 1),
    F("abs", qvf_abs, 1),
    F("mid", qvf_mid, 1),
    F("cos", qvf_cos, 1),
    F("sin", qvf_sin, 1),
    F("sqrt", qvf_sqrt, 1),
    F("atan2", qvf_atan2, 1),
    F("bnot", qvf_bnot, 1),
    F("flr", qvf_flr, 1),
    F("band", qvf_band, 1),
    F("bor", qvf_bor, 1),
    F("bxor", qvf_bxor, 1),
    F("shl", qvf_shl, 1),
    F("shr", qvf_shr, 1),
    F("lshr", qvf_lshr, 1),
    F("rotl", qvf_rotl, 1),
    F("rotr", qvf_rotr, 1),
    F("min", qvf_min, 1),
    F("max", qvf_max, 1),
    O("peek", qv_peek_multiple, 1),
    O("peek2", qv_peek2_multiple, 1),
    O("peek4", qv_peek4_multiple, 1),
    F("poke", qvf_poke, 1),
    F("poke2", qvf_poke2, 1),
    F("poke4", qvf_poke4, 1),
    O("__load", qv_load, 0),
    O("load", qv_load, 1),
    O("save", qv_save, 0),
    O("run", qv_run, 1),
    O("stop", qv_stop, 1),
    O("reboot", qv_reboot, 0),
    O("shutdown", qv_shutdown, 0),
    O("exit", qv_shutdown, 0),
    O("info", qv_info, 0),
    O("export", qv_export, 0),
    O("import", qv_import, 0),
    O("help", qv_help, 0),
    O("time", qv_time, 1),
    O("t", qv_time, 0),
    O("scoresub", qv_scoresub, 1),
    O("extcmd", qv_extcmd, 1),
    O("__extcmd", qv_extcmd, 0),
    O("set_draw_slice", qv_set_draw_slice, 1),
    O("btn", qv_btn, 1),
    O("btnp", qv_btnp, 1),
    O("_menuitem", qv_menuitem, 0),
    O("cartdata", qv_cartdata, 1),
    O("dget", qv_dget, 1),
    O("dset", qv_dset, 1),
    O("stat", qv_stat, 1),
    O("sub", qv_sub, 1),
    O("chr", qv_chr, 1),
    O("ord", qv_ord, 1),
    O("split", qv_split, 1),
    O("__pairs__", luaB_pairs, 0),
    O("__ipairs__", luaB_ipairs, 0),
    O("type", qv_type, 1),
    O("next", luaB_next, 1),
    O("inext", ipairsaux, 1),
    O("setmetatable", luaB_setmetatable, 1),
    O("getmetatable", luaB_getmetatable, 1),
    O("rawequal", luaB_rawequal, 1),
    O("rawlen", luaB_rawlen, 1),
    O("rawget", luaB_rawget, 1),
    O("rawset", luaB_rawset, 1),
    O("assert", luaB_assert, 1),
    O("cocreate", luaB_cocreate, 1),
    O("coresume", luaB_coresume_cart, 1),
    O("yield", luaB_yield, 1),
    O("costatus", luaB_costatus, 1),
    O("unpack", unpack, 1),
    O("pack", pack, 1),
    O("select", luaB_select, 1),
    O("__trace", db_traceback, 0),
    O("trace", db_traceback, 0),
    O("holdframe", qv_holdframe, 0),
    O("_startframe", qv_holdframe, 0),
    O("_get_menu_item_selected", qv_get_menu_item_selected, 0),
    O("_update_buttons", qv_update_buttons, 0),
    O("_update_framerate", qv_update_frame_rate, 0),
    O("_set_mainloop_exists", qv_set_mainloop_exists, 0),
    O("_set_fps", qv_set_fps, 0),
    O("_mark_cpu", qv_mark_cpu, 0),
    O("_map_display", qv_map_display, 0),
    O("__refund_cpu__", qv_refund_cpu, 0),
};

// Every row here has listed 0, and add_c_functions_system ignores the flag anyway, so none of
// these names reach the tokenizer. Several bind names the main table also binds, such as cd, run
// and load.
const c_function_row c_function_table_system[C_FUNCTION_SYSTEM_ROWS] = {
    O("__refund_cpu__", qv_refund_cpu, 0),
    O("__pairs__", luaB_pairs, 0),
    O("__ipairs__", luaB_ipairs, 0),
    O("__stop", qv_stop, 0),
    O("__print", qv_print, 0),
    O("__printh", qv_printh, 0),
    O("__tostr", qv_tostr, 0),
    O("__load", qv_load, 0),
    O("__extcmd", qv_extcmd, 0),
    O("__tostring__", tostring_x, 0),
    O("tostring", tostring_x, 0),
    O("__type", luaB_type, 0),
    O("__select", luaB_select, 0),
    O("__coresume", luaB_coresume_cart, 0),
    O("__yielded_to_escape_slice", qv__yielded_to_escape_slice, 0),
    O("cd", qv_cd, 0),
    O("mkdir", qv_mkdir, 0),
    O("run", qv_run, 0),
    O("ls", qv_ls, 0),
    O("login", qv_login, 0),
    O("load", qv_load, 0),
    O("save", qv_save, 0),
    O("help", qv_help, 0),
    O("reboot", qv_reboot, 0),
    O("reset", qv_reset, 0),
    O("shutdown", qv_shutdown, 0),
    O("exit", qv_shutdown, 0),
    O("info", qv_info, 0),
    O("export", qv_export, 0),
    O("import", qv_import, 0),
};

namespace {

void register_row(lua_State* L, const c_function_row& r) {
  // A fast function is stored through the C-function pointer type, with LUA_FASTCALL passed where
  // the upvalue count goes. Ordinary rows get no upvalues.
  if (r.kind == api_kind::fast) lua_pushcclosure(L, reinterpret_cast<lua_CFunction>(r.fast), LUA_FASTCALL);
  else lua_pushcclosure(L, r.func, 0);
  // Binds the closure as a global, replacing any earlier global of that name.
  lua_setglobal(L, r.name);
}

}  // namespace

void add_c_functions(lua_State* L) {
  // The API-name list is initialised before any listed row adds its name.
  init_api_function_names();
  for (const c_function_row& r : c_function_table) {
    register_row(L, r);
    if (r.listed) add_api_function_name(r.name);
  }
}

void add_c_functions_system(lua_State* L) {
  // Binds every system row with no name bookkeeping.
  for (const c_function_row& r : c_function_table_system) register_row(L, r);
}
