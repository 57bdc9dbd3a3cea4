// Script API benchmark: carts drawing per frame 10000 pset, 1000 spr, 200 circfill (r = 10) or 500
// print, run for a number of frames; ns per call = (CPU time - the same cart without the calls) /
// calls, against a C++ loop in the same run calling the rasteriser with the same arguments.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "console/gfx/gfx.h"
#include "console/machine/cart.h"
#include "console/machine/mem.h"
#include "console/machine/state.h"
#include "console/print/print.h"
#include "lua/lauxlib.h"
#include "lua/lua.h"
#include "tests/support/api_table.h"
#include "tests/support/gfx_console.h"

namespace {

double cpu_ns() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

// CPU time of running source to its end, every flip a new slice with no budget.
double run_cart(lua_State* L, const std::string& source) {
  lua_State* co = lua_newthread(L);
  if (luaL_loadbufferx(co, source.data(), source.size(), "=bench", "t") != LUA_OK) {
    std::fprintf(stderr, "%s\n", lua_tostring(co, -1));
    std::exit(1);
  }
  const double t0 = cpu_ns();
  for (;;) {
    lua_set_cpu_cycles_slice_max(INT32_MAX);
    lua_reset_cpu_cycles();
    lua_cpu_prepare_for_resume();
    const int status = lua_resume(co, nullptr, 0);
    if (status == LUA_YIELD) continue;
    if (status != LUA_OK) {
      std::fprintf(stderr, "%s\n", lua_tostring(co, -1));
      std::exit(1);
    }
    break;
  }
  const double t = cpu_ns() - t0;
  lua_pop(L, 1);
  return t;
}

struct bench_case {
  const char* name;
  int calls;       // per frame
  const char* call;  // the call, over i
  const char* args;  // the same argument expressions without the call
  std::function<void(int)> native;  // the rasteriser with the same arguments, call i
};

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  gfx_console console;
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) console.cart->sprite_sheet->rows[y][x] = uint8_t((x + y) % 16);
  lua_State* L = lua_newstate(mirl6_lua_alloc, nullptr);
  api_test_register(L);
  vell_bitmap* screen = console.screen;
  const int32_t palette[16] = {0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  vell_bitmap* spr_tmp = vell_create_bitmap(8, 8, 8);
  const bench_case cases[] = {
      {"pset", 10000, "pset(i % 128, i \\ 128 % 128, 8)", "local a, b, c = i % 128, i \\ 128 % 128, 8",
       [&](int i) { putpixel(screen, i % 128, (i / 128) % 128, 8, 0); }},
      {"spr", 1000, "spr(i % 64, i % 120, i \\ 8 % 120)", "local a, b, c = i % 64, i % 120, i \\ 8 % 120",
       [&](int i) {
         const int n = i % 64;
         for (int y = 0; y < 8; y++) std::fill(spr_tmp->rows[y], spr_tmp->rows[y] + 8, uint8_t(16));
         mirl6_blit(console.cart->sprite_source, spr_tmp, 8 * (n & 15), 8 * (n >> 4), 0, 0, 8, 8, 0, 0, palette);
         mirl6_draw_sprite(spr_tmp, screen, 0, 0, i % 120, (i / 8) % 120, 8, 8);
       }},
      {"circfill", 200, "circfill(i % 128, i \\ 2 % 128, 10, 9)", "local a, b, c, d = i % 128, i \\ 2 % 128, 10, 9",
       [&](int i) {
         const int cx = i % 128, cy = (i / 2) % 128;
         draw_filloval(screen, cx - 10, cy - 10, cx + 10, cy + 10, 9);
       }},
      {"print", 500, "print('hello', i % 100, i \\ 4 % 120, 7)", "local a, b, c, d = 'hello', i % 100, i \\ 4 % 120, 7",
       [&](int i) {
         pstate.draw_state.cursor_x = pstate.draw_state.print_home_x = i % 100;
         pstate.draw_state.cursor_y = (i / 4) % 120;
         mirl6_print_text(screen, "hello", 5, 0, 7);
       }},
  };
  std::printf("%-9s %9s %9s %7s  (%d frames)\n", "call", "script ns", "native ns", "ratio", frames);
  for (const bench_case& c : cases) {
    const std::string head = "for f = 1, " + std::to_string(frames) + " do for i = 1, " + std::to_string(c.calls) + " do ";
    const std::string tail = " end flip() end";
    double with = 1e300, without = 1e300, native = 1e300;
    for (int run = 0; run < 3; run++) {
      with = std::min(with, run_cart(L, head + c.call + tail));
      without = std::min(without, run_cart(L, head + c.args + tail));
      const double t0 = cpu_ns();
      for (int f = 0; f < frames; f++)
        for (int i = 1; i <= c.calls; i++) c.native(i);
      native = std::min(native, cpu_ns() - t0);
    }
    const double calls = double(frames) * c.calls;
    const double script_ns = (with - without) / calls, native_ns = native / calls;
    std::printf("%-9s %9.1f %9.1f %7.2f\n", c.name, script_ns, native_ns, script_ns / native_ns);
  }
  vell_destroy_bitmap(spr_tmp);
  lua_close(L);
  return 0;
}
