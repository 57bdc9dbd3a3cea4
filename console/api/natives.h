// The script API's native functions: every function a cart calls that the console (not the engine)
// provides. Ordinary ones take the state and return the count of results they pushed; fast ones
// (qvf_) read their arguments in place and return one raw 16.16 number.
#pragma once

#include "lua/lua.h"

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

// Shapes and pixels.
lua_Number qvf_pset(lua_State* L);
lua_Number qvf_pget(lua_State* L);
int qv_sget(lua_State* L);
int qv_sset(lua_State* L);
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

// Sprites, map, flags and print.
int qv_spr(lua_State* L);
int qv_sspr(lua_State* L);
int qv_map(lua_State* L);
int qv_mget(lua_State* L);
int qv_mset(lua_State* L);
int qv_fget(lua_State* L);
int qv_fset(lua_State* L);
int qv_print(lua_State* L);

// Memory, cart data and serial.
int qv_peek_multiple(lua_State* L);
int qv_peek2_multiple(lua_State* L);
int qv_peek4_multiple(lua_State* L);
lua_Number qvf_poke(lua_State* L);
lua_Number qvf_poke2(lua_State* L);
lua_Number qvf_poke4(lua_State* L);
int qv_memcpy(lua_State* L);
int qv_memset(lua_State* L);
int qv_reload(lua_State* L);
int qv_cstore(lua_State* L);
int qv_cartdata(lua_State* L);
int qv_dget(lua_State* L);
int qv_dset(lua_State* L);
int qv_serial(lua_State* L);

// Math, bitwise and random.
lua_Number qvf_flr(lua_State* L);
lua_Number qvf_ceil(lua_State* L);
lua_Number qvf_abs(lua_State* L);
lua_Number qvf_sgn(lua_State* L);
lua_Number qvf_min(lua_State* L);
lua_Number qvf_max(lua_State* L);
lua_Number qvf_mid(lua_State* L);
lua_Number qvf_band(lua_State* L);
lua_Number qvf_bor(lua_State* L);
lua_Number qvf_bxor(lua_State* L);
lua_Number qvf_bnot(lua_State* L);
lua_Number qvf_shl(lua_State* L);
lua_Number qvf_shr(lua_State* L);
lua_Number qvf_lshr(lua_State* L);
lua_Number qvf_rotl(lua_State* L);
lua_Number qvf_rotr(lua_State* L);
lua_Number qvf_sin(lua_State* L);
lua_Number qvf_cos(lua_State* L);
lua_Number qvf_atan2(lua_State* L);
lua_Number qvf_sqrt(lua_State* L);
lua_Number qvf_srand(lua_State* L);
int qv_rnd(lua_State* L);

// Strings and conversion.
int qv_tostr(lua_State* L);
int qv_tonum(lua_State* L);
int qv_sub(lua_State* L);
int qv_split(lua_State* L);
int qv_ord(lua_State* L);
int qv_chr(lua_State* L);
int qv_type(lua_State* L);

// Input, time and sound.
int qv_btn(lua_State* L);
int qv_btnp(lua_State* L);
int qv_time(lua_State* L);
int qv_sfx(lua_State* L);
int qv_music(lua_State* L);
int qv_yield(lua_State* L);

// Carts, files and the shell words.
int qv_load(lua_State* L);
int qv_save(lua_State* L);
int qv_run(lua_State* L);
int qv_reboot(lua_State* L);
int qv_shutdown(lua_State* L);
int qv_info(lua_State* L);
int qv_ls(lua_State* L);
int qv_cd(lua_State* L);
int qv_mkdir(lua_State* L);
int qv_folder(lua_State* L);
int qv_backup(lua_State* L);
int qv_install_demos(lua_State* L);
int qv_install_games(lua_State* L);
int qv_keyconfig(lua_State* L);
int qv_browse(lua_State* L);
int qv_help(lua_State* L);
int qv_login(lua_State* L);
int qv_scoresub(lua_State* L);
int qv_export(lua_State* L);
int qv_import(lua_State* L);
int qv_set_draw_slice(lua_State* L);

// Host commands, host output and system queries.
int qv_extcmd(lua_State* L);
int qv_printh(lua_State* L);
int qv_stat(lua_State* L);
