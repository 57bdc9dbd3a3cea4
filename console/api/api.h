// The script API: every native function a cart state binds, the registration table that binds
// them (and fills the tokenizer's API-name list), and the argument conventions they share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lua/lcartlib.h"
#include "lua/lua.h"

// ---- Registration ----------------------------------------------------------------------------

enum class api_kind : int32_t { ordinary = 0, fast = 1 };

struct c_function_row {
  const char* name;
  lua_CFunction func;      // ordinary rows
  lua_FastFunction fast;   // fast rows (pushed with LUA_FASTCALL)
  api_kind kind;
  int32_t listed;          // 1: the name enters the API-name list
};

constexpr int32_t C_FUNCTION_MAIN_ROWS = 150;
constexpr int32_t C_FUNCTION_SYSTEM_ROWS = 30;
extern const c_function_row c_function_table[C_FUNCTION_MAIN_ROWS];
extern const c_function_row c_function_table_system[C_FUNCTION_SYSTEM_ROWS];

// Main set into a fresh state (rebuilds the tokenizer's API-name list); system set before each
// compile.
void add_c_functions(lua_State* L);
void add_c_functions_system(lua_State* L);


// ---- Argument conventions ----------------------------------------------------------------------

// Raw 16.16 value of argument i (0 when absent or not a number / numeral).
lua_Number api_arg_number(lua_State* L, int i);
// Integer part of argument i (arithmetic shift of the raw value).
int32_t api_arg_int(lua_State* L, int i);
// The shared colour-argument reader; map 0 returns the colour byte unmapped.
int32_t getp_col(lua_State* L, int index, int map);
// The argument as a string of at most max characters, else null (numbers convert).
const char* lua_tostring_max(lua_State* L, int index, int32_t max);
const char* lua_tolstring_max(lua_State* L, int index, size_t* len, int32_t max);
// Visible area of a w x h rectangle at x, y on the draw target after clipping.
int32_t count_pixels(int32_t x, int32_t y, int32_t w, int32_t h);
// A copy of s with a backslash before every double quote (static buffer; cut to fit it).
const char* escape_string(const char* s);

// The scratch bitmaps spr and sspr keep between calls, destroyed (at exit, so that nothing the
// application made outlives it).
void release_api_scratch();

// ---- Native functions ------------------------------------------------------------------------
// (The engine's own natives - add, del, deli, count, pack, unpack, next, inext, pairs, ipairs,
// select, type name, tostring, raw access, metatables, assert, cocreate, costatus, trace - are
// declared in lua/lcartlib.h.)

// Frame, time, input and sound.
int qv_flip(lua_State* L);
int qv_superyield(lua_State* L);
int qv_holdframe(lua_State* L);
int qv_set_fps(lua_State* L);
int qv_set_mainloop_exists(lua_State* L);
int qv_update_frame_rate(lua_State* L);
int qv_update_buttons(lua_State* L);
int qv_mark_cpu(lua_State* L);
int qv_map_display(lua_State* L);
int qv_menuitem(lua_State* L);
int qv_get_menu_item_selected(lua_State* L);
int qv_refund_cpu(lua_State* L);
int qv__yielded_to_escape_slice(lua_State* L);
int qv_time(lua_State* L);
int qv_btn(lua_State* L);
int qv_btnp(lua_State* L);
int qv_sfx(lua_State* L);
int qv_music(lua_State* L);

// Draw state and palettes.
int qv_reset(lua_State* L);
int qv_camera(lua_State* L);
int qv_clip(lua_State* L);
int qv_cls(lua_State* L);
int qv_color(lua_State* L);
int qv_cursor(lua_State* L);
int qv_pal(lua_State* L);
int qv_palt(lua_State* L);
int qv_fillp(lua_State* L);

// Shapes, pixels, sprites, map, flags and print.
lua_Number qvf_pset(lua_State* L);
lua_Number qvf_pget(lua_State* L);
lua_Number qvf_rect(lua_State* L);
lua_Number qvf_rectfill(lua_State* L);
int qv_rrect(lua_State* L);
int qv_rrectfill(lua_State* L);
int qv_circ(lua_State* L);
int qv_circfill(lua_State* L);
int qv_oval(lua_State* L);
int qv_ovalfill(lua_State* L);
int qv_line(lua_State* L);
int qv_tline(lua_State* L);
int qv_sget(lua_State* L);
int qv_sset(lua_State* L);
int qv_spr(lua_State* L);
int qv_sspr(lua_State* L);
int qv_map(lua_State* L);
int qv_mget(lua_State* L);
int qv_mset(lua_State* L);
int qv_fget(lua_State* L);
int qv_fset(lua_State* L);
int qv_print(lua_State* L);

// Memory, cart data and serial.
int qv_serial(lua_State* L);
int qv_memcpy(lua_State* L);
int qv_memset(lua_State* L);
int qv_reload(lua_State* L);
int qv_cstore(lua_State* L);
int qv_peek_multiple(lua_State* L);
int qv_peek2_multiple(lua_State* L);
int qv_peek4_multiple(lua_State* L);
lua_Number qvf_poke(lua_State* L);
lua_Number qvf_poke2(lua_State* L);
lua_Number qvf_poke4(lua_State* L);
int qv_cartdata(lua_State* L);
int qv_dget(lua_State* L);
int qv_dset(lua_State* L);

// Math, bitwise and random.
int qv_rnd(lua_State* L);
lua_Number qvf_srand(lua_State* L);
lua_Number qvf_ceil(lua_State* L);
lua_Number qvf_sgn(lua_State* L);
lua_Number qvf_abs(lua_State* L);
lua_Number qvf_mid(lua_State* L);
lua_Number qvf_cos(lua_State* L);
lua_Number qvf_sin(lua_State* L);
lua_Number qvf_sqrt(lua_State* L);
lua_Number qvf_atan2(lua_State* L);
lua_Number qvf_bnot(lua_State* L);
lua_Number qvf_flr(lua_State* L);
lua_Number qvf_band(lua_State* L);
lua_Number qvf_bor(lua_State* L);
lua_Number qvf_bxor(lua_State* L);
lua_Number qvf_shl(lua_State* L);
lua_Number qvf_shr(lua_State* L);
lua_Number qvf_lshr(lua_State* L);
lua_Number qvf_rotl(lua_State* L);
lua_Number qvf_rotr(lua_State* L);
lua_Number qvf_min(lua_State* L);
lua_Number qvf_max(lua_State* L);

// Strings and conversion.
int qv_tostr(lua_State* L);
int qv_tonum(lua_State* L);
int qv_sub(lua_State* L);
int qv_chr(lua_State* L);
int qv_ord(lua_State* L);
int qv_split(lua_State* L);
int qv_type(lua_State* L);

// Cart, file and system.
int qv_folder(lua_State* L);
int qv_ls(lua_State* L);
int qv_cd(lua_State* L);
int qv_mkdir(lua_State* L);
int qv_backup(lua_State* L);
int qv_install_demos(lua_State* L);
int qv_install_games(lua_State* L);
int qv_keyconfig(lua_State* L);
int qv_browse(lua_State* L);
int qv_load(lua_State* L);
int qv_save(lua_State* L);
int qv_run(lua_State* L);
int qv_stop(lua_State* L);
int qv_reboot(lua_State* L);
int qv_shutdown(lua_State* L);
int qv_info(lua_State* L);
int qv_export(lua_State* L);
int qv_import(lua_State* L);
int qv_help(lua_State* L);
int qv_login(lua_State* L);
int qv_scoresub(lua_State* L);
int qv_set_draw_slice(lua_State* L);

// Host commands, host output and system queries.
int qv_extcmd(lua_State* L);
int qv_printh(lua_State* L);
int qv_stat(lua_State* L);
// The mixer snapshot of the console channels that stat 46-56 read, taken once per logical frame.
void update_audio_moment_cache();
