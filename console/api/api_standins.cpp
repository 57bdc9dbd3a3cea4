// Stand-ins for the script API's natives whose owners land later: each binds its script name and
// does nothing (an ordinary native returns no result, a fast one 0), except where a small real
// behaviour keeps the prelude, the trailer and simple carts sane (noted). Delete each one as its
// owner lands.
#include "console/api/api.h"
#include "console/app/runner.h"
#include "console/machine/video.h"

// Each of these natives ignores its arguments, touches no state and returns 0, so a script call to
// it produces no values, which Lua reads as nil in an assignment.
int qv_reset(lua_State*) { return 0; }
int qv_camera(lua_State*) { return 0; }
int qv_clip(lua_State*) { return 0; }
int qv_cls(lua_State*) { return 0; }
int qv_folder(lua_State*) { return 0; }
int qv_ls(lua_State*) { return 0; }
int qv_cd(lua_State*) { return 0; }
int qv_mkdir(lua_State*) { return 0; }
int qv_backup(lua_State*) { return 0; }
int qv_install_demos(lua_State*) { return 0; }
int qv_install_games(lua_State*) { return 0; }
int qv_keyconfig(lua_State*) { return 0; }
int qv_browse(lua_State*) { return 0; }
int qv_color(lua_State*) { return 0; }
// qv_stop calls this with stop's arguments, so with this body stop(msg) prints nothing before
// stopping.
int qv_print(lua_State*) { return 0; }
int qv_cursor(lua_State*) { return 0; }
int qv_tonum(lua_State*) { return 0; }
int qv_spr(lua_State*) { return 0; }
int qv_sspr(lua_State*) { return 0; }
int qv_rrect(lua_State*) { return 0; }
int qv_rrectfill(lua_State*) { return 0; }
int qv_circ(lua_State*) { return 0; }
int qv_circfill(lua_State*) { return 0; }
int qv_oval(lua_State*) { return 0; }
int qv_ovalfill(lua_State*) { return 0; }
int qv_line(lua_State*) { return 0; }
int qv_tline(lua_State*) { return 0; }
int qv_pal(lua_State*) { return 0; }
int qv_palt(lua_State*) { return 0; }
int qv_fillp(lua_State*) { return 0; }
int qv_map(lua_State*) { return 0; }
int qv_mget(lua_State*) { return 0; }
int qv_mset(lua_State*) { return 0; }
int qv_fget(lua_State*) { return 0; }
int qv_fset(lua_State*) { return 0; }
int qv_sget(lua_State*) { return 0; }
int qv_sset(lua_State*) { return 0; }
int qv_music(lua_State*) { return 0; }
int qv_sfx(lua_State*) { return 0; }
int qv_serial(lua_State*) { return 0; }
int qv_memcpy(lua_State*) { return 0; }
int qv_memset(lua_State*) { return 0; }
int qv_reload(lua_State*) { return 0; }
int qv_cstore(lua_State*) { return 0; }
int qv_rnd(lua_State*) { return 0; }
// With these peek natives, a script reading memory gets no value back rather than a byte.
int qv_peek_multiple(lua_State*) { return 0; }
int qv_peek2_multiple(lua_State*) { return 0; }
int qv_peek4_multiple(lua_State*) { return 0; }
int qv_load(lua_State*) { return 0; }
int qv_save(lua_State*) { return 0; }
int qv_run(lua_State*) { return 0; }
int qv_reboot(lua_State*) { return 0; }
int qv_shutdown(lua_State*) { return 0; }
int qv_info(lua_State*) { return 0; }
int qv_export(lua_State*) { return 0; }
int qv_import(lua_State*) { return 0; }
int qv_help(lua_State*) { return 0; }
int qv_scoresub(lua_State*) { return 0; }
int qv_extcmd(lua_State*) { return 0; }
int qv_set_draw_slice(lua_State*) { return 0; }
int qv_btn(lua_State*) { return 0; }
int qv_btnp(lua_State*) { return 0; }
int qv_cartdata(lua_State*) { return 0; }
int qv_dget(lua_State*) { return 0; }
int qv_dset(lua_State*) { return 0; }
int qv_sub(lua_State*) { return 0; }
int qv_chr(lua_State*) { return 0; }
int qv_ord(lua_State*) { return 0; }
int qv_split(lua_State*) { return 0; }
int qv_login(lua_State*) { return 0; }

// A fast native hands back its result as a lua_Number, so each of these gives the script the
// number 0 rather than nothing.
lua_Number qvf_pset(lua_State*) { return 0; }
lua_Number qvf_pget(lua_State*) { return 0; }
lua_Number qvf_rect(lua_State*) { return 0; }
lua_Number qvf_rectfill(lua_State*) { return 0; }
lua_Number qvf_srand(lua_State*) { return 0; }
lua_Number qvf_ceil(lua_State*) { return 0; }
lua_Number qvf_sgn(lua_State*) { return 0; }
lua_Number qvf_abs(lua_State*) { return 0; }
lua_Number qvf_mid(lua_State*) { return 0; }
lua_Number qvf_cos(lua_State*) { return 0; }
lua_Number qvf_sin(lua_State*) { return 0; }
lua_Number qvf_sqrt(lua_State*) { return 0; }
lua_Number qvf_atan2(lua_State*) { return 0; }
lua_Number qvf_bnot(lua_State*) { return 0; }
lua_Number qvf_flr(lua_State*) { return 0; }
lua_Number qvf_band(lua_State*) { return 0; }
lua_Number qvf_bor(lua_State*) { return 0; }
lua_Number qvf_bxor(lua_State*) { return 0; }
lua_Number qvf_shl(lua_State*) { return 0; }
lua_Number qvf_shr(lua_State*) { return 0; }
lua_Number qvf_lshr(lua_State*) { return 0; }
lua_Number qvf_rotl(lua_State*) { return 0; }
lua_Number qvf_rotr(lua_State*) { return 0; }
lua_Number qvf_min(lua_State*) { return 0; }
lua_Number qvf_max(lua_State*) { return 0; }
// These poke natives write nothing, so later reads see memory unchanged.
lua_Number qvf_poke(lua_State*) { return 0; }
lua_Number qvf_poke2(lua_State*) { return 0; }
lua_Number qvf_poke4(lua_State*) { return 0; }

// The engine's type name.
int qv_type(lua_State* L) { return luaB_type(L); }

// Seconds of 60 Hz ticks.
int qv_time(lua_State* L) {
  // The tick count is multiplied by 65536 in 64 bits before dividing by 60, giving seconds in
  // 16.16. For example, 90 ticks gives 5898240 / 60 = 98304, which is 1.5. In 32 bits the product
  // would overflow from 32768 ticks on.
  lua_pushnumber(L, lua_Number((int64_t(runner.tick_count) * 65536) / 60));
  return 1;
}

// Yields the running coroutine with its arguments.
int qv_yield(lua_State* L) { return lua_yield(L, lua_gettop(L)); }

// The two queries the trailer asks: stat(7) the frame rate in force, stat(11) the display count.
// Everything else reads 0.
int qv_stat(lua_State* L) {
  // The 16-cycle charge is taken for every query, including the ones answered with 0.
  spend_cpu(16);
  const int32_t n = api_arg_int(L, 1);
  int32_t v = 0;
  // Only 7 and 11 are answered. Every other n leaves v at 0, which is pushed as an integer.
  if (n == 7) v = runner.current_fps;
  else if (n == 11) v = get_number_of_displays();
  lua_pushinteger(L, v);
  return 1;
}
