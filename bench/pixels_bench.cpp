// Per-frame pixel work: the console screen blitted into the back page, the enlarged presentation
// copy, sprite draws at both depths, lines and text. Run: tools/bench.sh pixels_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "vell/gfx/blit.h"
#include "vell/gfx/bitmap.h"

namespace {

// A 128 x 128 8-bit sprite sheet: about half transparent, in runs as sprites have them.
vell_bitmap* sprite_sheet() {
  vell_bitmap* b = vell_create_bitmap(128, 128, 8);
  std::mt19937 rng(1);
  // A fixed seed of 1 gives the same sheet on every run, and (x/4 + y/4) & 1 lays out 4 x 4 cells
  // in a checkerboard. For example, x=5, y=0 falls in cell (1,0) and gets a colour from 1 to 15,
  // while x=0, y=0 gets 0.
  for (int32_t y = 0; y < 128; y++)
    for (int32_t x = 0; x < 128; x++) b->rows[y][x] = ((x / 4 + y / 4) & 1) ? uint8_t(1 + rng() % 15) : 0;
  return b;
}

void BM_Blit8To32(benchmark::State& state) {
  vell_gfx_init();
  vell_bitmap* screen = sprite_sheet();
  vell_bitmap* page = vell_create_bitmap(128, 128, 32);
  for (auto _ : state) {
    vell_blit(screen, page, 0, 0, 0, 0, 128, 128);
    // ClobberMemory makes the benchmark library treat memory as read and written, so the pixel
    // writes of each iteration are not optimised away.
    benchmark::ClobberMemory();
  }
  // One item is one pixel, so each iteration counts 128 * 128 = 16384.
  state.SetItemsProcessed(state.iterations() * 128 * 128);
  vell_destroy_bitmap(screen);
  vell_destroy_bitmap(page);
}
BENCHMARK(BM_Blit8To32);

void BM_BlitSameDepth(benchmark::State& state) {
  // The depth comes from the registered Args, so the same copy is timed at 8 and at 32 bits.
  const int32_t depth = int32_t(state.range(0));
  vell_bitmap* a = vell_create_bitmap(128, 128, depth);
  vell_bitmap* b = vell_create_bitmap(128, 128, depth);
  for (auto _ : state) {
    vell_blit(a, b, 0, 0, 0, 0, 128, 128);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 128 * 128);
  vell_destroy_bitmap(a);
  vell_destroy_bitmap(b);
}
BENCHMARK(BM_BlitSameDepth)->Arg(8)->Arg(32);

void BM_StretchPresentationCopy(benchmark::State& state) {
  const int32_t f = int32_t(state.range(0));
  vell_bitmap* page = vell_create_bitmap(128, 128, 32);
  // The target is f times larger on each side: 256 x 256 for f=2 and 512 x 512 for f=4.
  vell_bitmap* fat = vell_create_bitmap(128 * f, 128 * f, 32);
  for (auto _ : state) {
    vell_stretch_blit(page, fat, 0, 0, 128 * f, 128 * f, 0);
    benchmark::ClobberMemory();
  }
  // Items are target pixels, so for f=4 one iteration counts 16384 * 16 = 262144.
  state.SetItemsProcessed(state.iterations() * 128 * 128 * f * f);
  vell_destroy_bitmap(page);
  vell_destroy_bitmap(fat);
}
BENCHMARK(BM_StretchPresentationCopy)->Arg(2)->Arg(4);

void BM_Sprite8(benchmark::State& state) {
  vell_bitmap* sheet = sprite_sheet();
  vell_bitmap* target = vell_create_bitmap(128, 128, 8);
  for (auto _ : state) {
    vell_draw_sprite(sheet, target, 0, 0, 0, 0, 128, 128);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 128 * 128);
  vell_destroy_bitmap(sheet);
  vell_destroy_bitmap(target);
}
BENCHMARK(BM_Sprite8);

void BM_Sprite32(benchmark::State& state) {
  vell_bitmap* src = vell_create_bitmap(128, 128, 32);
  vell_bitmap* target = vell_create_bitmap(128, 128, 32);
  // Over the low bits 0x123456, the top byte cycles through 0x00, 0x7F and 0xFE as i % 3 goes 0,
  // 1, 2.
  for (int32_t i = 0; i < 128 * 128; i++) vell_row32(src, i / 128)[i % 128] = uint32_t(i % 3) * 0x7F000000u | 0x123456;
  for (auto _ : state) {
    vell_draw_sprite(src, target, 0, 0, 0, 0, 128, 128);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 128 * 128);
  vell_destroy_bitmap(src);
  vell_destroy_bitmap(target);
}
BENCHMARK(BM_Sprite32);

void BM_Lines(benchmark::State& state) {
  vell_bitmap* b = vell_create_bitmap(128, 128, 8);
  for (auto _ : state) {
    // This draws 32 lines, for i = 0, 4, ..., 124. Each runs from x=-20 to x=150, so both ends lie
    // outside the 128-pixel width, and the colour is i.
    for (int32_t i = 0; i < 128; i += 4) vell_line(b, -20, i, 150, 127 - i, uint32_t(i));
    benchmark::ClobberMemory();
  }
  // One item is one line, 32 per iteration.
  state.SetItemsProcessed(state.iterations() * 32);
  vell_destroy_bitmap(b);
}
BENCHMARK(BM_Lines);

}  // namespace

BENCHMARK_MAIN();
