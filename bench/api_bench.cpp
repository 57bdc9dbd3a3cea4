// Script API benchmark: a cart per drawing call a cart makes every frame (pset, pget, line, rect,
// rectfill, circ, circfill, spr, sspr, map, print, cls, camera, pal), run for a number of frames;
// ns per call = (CPU time - the same cart without the calls) / calls, against a C++ loop in the same
// run calling the rasteriser (or, for the state calls, writing the state) with the same arguments.
// Target: every call at most 1.5 times its direct call. Arguments: frames (30), then case names.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <string>

#include "console/gfx/gfx.h"
#include "console/machine/cart.h"
#include "console/machine/map.h"
#include "console/machine/mem.h"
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
  // lua_newthread pushes the new coroutine onto L's stack, and each cart runs in a fresh one; the
  // pop at the end removes it, so the main stack does not grow from case to case.
  lua_State* co = lua_newthread(L);
  // Mode "t" accepts text only. On failure the message is on top of co's stack, and the benchmark
  // stops, since every number after it would be wrong.
  if (luaL_loadbufferx(co, source.data(), source.size(), "=bench", "t") != LUA_OK) {
    std::fprintf(stderr, "%s\n", lua_tostring(co, -1));
    std::exit(1);
  }
  // The clock starts after the load, so compiling the cart is outside the measured time.
  const double t0 = cpu_ns();
  for (;;) {
    // Before each resume the slice limit is set to its maximum and the cycle count is reset, so
    // the budget never cuts a frame short. A yield, as at a flip, just resumes with a fresh slice
    // until the chunk returns.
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
  // Pops the thread pushed by lua_newthread.
  lua_pop(L, 1);
  return t;
}

// One benchmarked call. The `call` and `args` strings evaluate the same argument expressions, so
// the difference between the two carts' times is the cost of the call alone.
struct bench_case {
  const char* name;
  int calls;       // per frame
  const char* call;  // the call, over i
  const char* args;  // the same argument expressions without the call
  std::function<void(int)> native;  // the rasteriser with the same arguments, call i
};

}  // namespace

int main(int argc, char** argv) {
  // Any argument below 1, or one atoi cannot read (giving 0), becomes 1 frame; with no argument
  // the default is 30.
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  gfx_console console;
  // Sprite sheet pixel (x, y) gets colour (x + y) % 16, for example (3, 5) gets 8, so every 8x8
  // sprite holds many colours.
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) console.cart->sprite_sheet->rows[y][x] = uint8_t((x + y) % 16);
  lua_State* L = lua_newstate(mirl6_lua_alloc, nullptr);
  api_test_register(L);
  vell_bitmap* screen = console.screen;
  // Entry 0 is 0x10 and entries 1 to 15 map each colour to itself; `spr` and `map` native calls
  // draw through this table.
  const int32_t palette[16] = {0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  vell_bitmap* sspr_tmp = vell_create_bitmap(16, 16, 8);
  // Map cell (c, r) over 128x32 cells gets (c + r) % 255 + 1, always in 1..255 and never 0, so the
  // `map` native case draws every cell. For example, (254, 0) gives 255 % 255 + 1 = 1.
  for (int r = 0; r < 32; r++)
    for (int c = 0; c < 128; c++) map_putpixel(c, r, (c + r) % 255 + 1);
  draw_state& ds = pstate.draw_state;
  // In the Lua strings, "\\" is Lua's floor division `\`, which agrees with C++ `/` here because i
  // is never negative.
  const bench_case cases[] = {
      {"pset", 10000, "pset(i % 128, i \\ 128 % 128, 8)", "local a, b, c = i % 128, i \\ 128 % 128, 8",
       [&](int i) { putpixel(screen, i % 128, (i / 128) % 128, 8, 0); }},
      {"pget", 10000, "pget(i % 128, i \\ 128 % 128)", "local a, b = i % 128, i \\ 128 % 128",
       [&](int i) {
         // volatile keeps the optimiser from dropping a read whose value nothing uses.
         volatile int v = screen->rows[(i / 128) % 128][i % 128] & 15;
         (void)v;
       }},
      {"line", 1000, "line(i % 100, i \\ 8 % 100, i % 100 + 20, i \\ 8 % 100 + 13, 9)",
       "local a, b, c, d, e = i % 100, i \\ 8 % 100, i % 100 + 20, i \\ 8 % 100 + 13, 9",
       [&](int i) { draw_line(screen, i % 100, (i / 8) % 100, i % 100 + 20, (i / 8) % 100 + 13, 9); }},
      {"rect", 1000, "rect(i % 100, i \\ 8 % 100, i % 100 + 20, i \\ 8 % 100 + 13, 9)",
       "local a, b, c, d, e = i % 100, i \\ 8 % 100, i % 100 + 20, i \\ 8 % 100 + 13, 9",
       [&](int i) {
         // The top and bottom edges span x0..x1 in full. The sides run from y0 + 1 to y1 - 1, so
         // corner pixels are not drawn twice.
         const int x0 = i % 100, y0 = (i / 8) % 100, x1 = x0 + 20, y1 = y0 + 13;
         draw_hline(screen, x0, x1, y0, 9);
         draw_hline(screen, x0, x1, y1, 9);
         draw_vline(screen, x0, y0 + 1, y1 - 1, 9);
         draw_vline(screen, x1, y0 + 1, y1 - 1, 9);
       }},
      {"rectfill", 1000, "rectfill(i % 100, i \\ 8 % 100, i % 100 + 20, i \\ 8 % 100 + 13, 9)",
       "local a, b, c, d, e = i % 100, i \\ 8 % 100, i % 100 + 20, i \\ 8 % 100 + 13, 9",
       [&](int i) { draw_rectfill(screen, i % 100, (i / 8) % 100, i % 100 + 20, (i / 8) % 100 + 13, 9); }},
      {"circ", 1000, "circ(i % 128, i \\ 2 % 128, 6, 9)", "local a, b, c, d = i % 128, i \\ 2 % 128, 6, 9",
       [&](int i) {
         const int cx = i % 128, cy = (i / 2) % 128;
         // A circle of radius 6 is drawn as the oval in the box cx ± 6, cy ± 6.
         draw_oval(screen, cx - 6, cy - 6, cx + 6, cy + 6, 9);
       }},
      {"circfill", 200, "circfill(i % 128, i \\ 2 % 128, 10, 9)", "local a, b, c, d = i % 128, i \\ 2 % 128, 10, 9",
       [&](int i) {
         const int cx = i % 128, cy = (i / 2) % 128;
         draw_filloval(screen, cx - 10, cy - 10, cx + 10, cy + 10, 9);
       }},
      {"spr", 1000, "spr(i % 64, i % 120, i \\ 8 % 120)", "local a, b, c = i % 64, i % 120, i \\ 8 % 120",
       [&](int i) {
         // Sprite n sits at sheet column 8 * (n & 15), row 8 * (n >> 4); for example, n = 17 gives
         // (8, 8).
         const int n = i % 64;
         mirl6_draw_sprite_pal(console.cart->sprite_source, screen, 8 * (n & 15), 8 * (n >> 4), i % 120, (i / 8) % 120,
                               8, 8, palette);
       }},
      {"sspr", 500, "sspr(i % 64, 8, 16, 16, i % 100, i \\ 4 % 100, 24, 24)",
       "local a, b, c, d, e, f, g, h = i % 64, 8, 16, 16, i % 100, i \\ 4 % 100, 24, 24",
       [&](int i) {
         // The 16x16 scratch is refilled with 16 on every call, so each blit starts from the same
         // bitmap. The sheet region is copied into it through the palette, then stretched to 24x24
         // on screen.
         for (int y = 0; y < 16; y++) std::fill(sspr_tmp->rows[y], sspr_tmp->rows[y] + 16, uint8_t(16));
         mirl6_blit(console.cart->sprite_source, sspr_tmp, i % 64, 8, 0, 0, 16, 16, 0, 0, palette);
         mirl6_stretch_blit(sspr_tmp, screen, i % 100, (i / 4) % 100, 24, 24);
       }},
      {"map", 100, "map(i % 64, i % 16, i % 40 - 20, i % 24 - 12, 8, 6)",
       "local a, b, c, d, e, f = i % 64, i % 16, i % 40 - 20, i % 24 - 12, 8, 6",
       [&](int i) {
         // 8x6 cells are drawn from cell (cx, cy) at screen offset (x, y). Cells holding 0 are
         // skipped. A cell's low nibble picks the sheet column and the next nibble the sheet row.
         const int cx = i % 64, cy = i % 16, x = i % 40 - 20, y = i % 24 - 12;
         for (int r = 0; r < 6; r++)
           for (int c = 0; c < 8; c++) {
             const int v = map_getpixel(cx + c, cy + r);
             if (v) mirl6_draw_sprite_pal(console.cart->sprite_source, screen, 8 * (v & 15), 8 * ((v >> 4) & 15),
                                          x + 8 * c, y + 8 * r, 8, 8, palette);
           }
       }},
      {"print", 500, "print('hello', i % 100, i \\ 4 % 120, 7)", "local a, b, c, d = 'hello', i % 100, i \\ 4 % 120, 7",
       [&](int i) {
         // The cursor and print home x are set before drawing, as `print` with coordinates
         // positions the text.
         pstate.draw_state.cursor_x = pstate.draw_state.print_home_x = i % 100;
         pstate.draw_state.cursor_y = (i / 4) % 120;
         mirl6_print_text(screen, "hello", 5, 0, 7);
       }},
      {"cls", 50, "cls()", "", [&](int) { vell_rectfill(screen, 0, 0, 127, 127, 0); }},
      {"camera", 1000, "camera(i % 8, i % 4)", "local a, b = i % 8, i % 4",
       [&](int i) {
         // The x value goes to 0x5f28 with 0 in 0x5f29, and the y value to 0x5f2a with 0 in
         // 0x5f2b: the four bytes `camera` writes.
         mirl6_poke(&pstate, pstate.live_cart, 0x5f28, i % 8);
         mirl6_poke(&pstate, pstate.live_cart, 0x5f29, 0);
         mirl6_poke(&pstate, pstate.live_cart, 0x5f2a, i % 4);
         mirl6_poke(&pstate, pstate.live_cart, 0x5f2b, 0);
       }},
      {"pal", 1000, "pal(i % 16, i % 16)", "local a, b = i % 16, i % 16",
       [&](int i) { ds.draw_palette[i % 16] = (ds.draw_palette[i % 16] & 0x10) | (i % 16); }},
  };
  std::printf("%-9s %9s %9s %7s  (%d frames; target: ratio <= 1.5)\n", "call", "script ns", "native ns", "ratio",
              frames);
  for (const bench_case& c : cases) {
    // With no case names on the command line every case runs; otherwise only the named ones run.
    bool chosen = argc <= 2;
    for (int k = 2; k < argc; k++) chosen = chosen || std::strcmp(argv[k], c.name) == 0;
    if (!chosen) continue;
    // For 30 frames and pset's 10000 calls the cart reads "for f = 1, 30 do for i = 1, 10000 do
    // pset(...) end flip() end".
    const std::string head = "for f = 1, " + std::to_string(frames) + " do for i = 1, " + std::to_string(c.calls) + " do ";
    const std::string tail = " end flip() end";
    // Each time is the best of three runs. The three variants take turns within a run, so a busy
    // moment on the machine hits all of them alike.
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
    // For example, 30 frames of 10000 calls give 300000 calls; a 6e6 ns gap between the two carts
    // gives 20 ns per call.
    const double script_ns = (with - without) / calls, native_ns = native / calls;
    const double ratio = script_ns / native_ns;
    std::printf("%-9s %9.1f %9.1f %7.2f  %s\n", c.name, script_ns, native_ns, ratio, ratio <= 1.5 ? "ok" : "MISSED");
  }
  // Frees the sspr scratch bitmap and closes the Lua state after every case has run.
  vell_destroy_bitmap(sspr_tmp);
  lua_close(L);
  return 0;
}
