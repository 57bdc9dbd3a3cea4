// Rasteriser benchmark: nanoseconds per pixel of the console's primitives and the ratio to a plain
// memset of the 8 KiB packed screen (16384 pixels). Plain timed loops, best of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console/machine/cart.h"
#include "console/print/font.h"
#include "console/gfx/gfx.h"
#include "console/print/print.h"
#include "console/machine/state.h"
#include "tests/support/gfx_console.h"
#include "vell/gfx/bitmap.h"

namespace {

// Keeps the optimiser from dropping work whose result nothing reads.
void touch(const void* p) { asm volatile("" : : "r"(p) : "memory"); }

// Best time of one call in nanoseconds.
double time_ns(const std::function<void()>& op) {
  using clock = std::chrono::steady_clock;
  // Doubles the repetitions until one batch takes more than 20 ms, or reps passes 2^24. Seven
  // batches of that size are then timed, and the best per-call time is kept.
  int reps = 1;
  for (;;) {  // enough repetitions for about 20 ms
    const auto t0 = clock::now();
    for (int i = 0; i < reps; i++) op();
    if (clock::now() - t0 > std::chrono::milliseconds(20) || reps > (1 << 24)) break;
    reps *= 2;
  }
  double best = 1e300;
  for (int run = 0; run < 7; run++) {
    const auto t0 = clock::now();
    for (int i = 0; i < reps; i++) op();
    best = std::min(best, std::chrono::duration<double, std::nano>(clock::now() - t0).count() / reps);
  }
  return best;
}

}  // namespace

int main() {
  gfx_console console;  // the tests' set-up: draw target, live cart, reset registers
  vell_bitmap* screen = console.screen;
  cart_record* cart = console.cart;
  std::mt19937 rng(1);
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) cart->sprite_sheet->rows[y][x] = uint8_t(rng() % 16);
  // After the font is built, bytes from 8 on are overwritten with random nibbles; the first 8 stay
  // as built.
  build_bitwise_font(nullptr);
  for (int i = 8; i < FONT_BYTES; i++) bitwise_font_dat[i] = uint8_t(rng() & 0x0f);
  vell_bitmap* sprite = vell_create_bitmap(8, 8, 8);
  for (int i = 0; i < 64; i++) sprite->pixels[i] = uint8_t(rng() % 17);  // some transparent
  // 8192 bytes hold 128 * 128 pixels at two pixels per byte.
  std::vector<uint8_t> packed(8192);
  // Incremented by each memset, so consecutive fills write different values.
  uint8_t fill_value = 0;

  struct row {
    std::string name;
    double pixels;
    std::function<void()> op;
  };
  std::vector<int> sx(1000), sy(1000), lx(1000), ly(1000), ldx(1000), ldy(1000);
  for (int i = 0; i < 1000; i++) {
    // Sprite positions stay within 0..119, so an 8x8 sprite fits on the 128-pixel screen. Lines
    // start in 0..117 and move -10..10 on each axis.
    sx[i] = int(rng() % 120), sy[i] = int(rng() % 120);
    lx[i] = int(rng() % 118), ly[i] = int(rng() % 118), ldx[i] = int(rng() % 21) - 10, ldy[i] = int(rng() % 21) - 10;
  }
  const std::string text(1000, 'a');
  // Pixels the shapes really cover, measured once on a blank screen.
  auto covered = [&](const std::function<void()>& op) {
    // Counts nonzero pixels after op on a cleared screen; this works because the shape is drawn in
    // colour 7, which is nonzero.
    vell_clear_bitmap(screen);
    op();
    int n = 0;
    for (int i = 0; i < 128 * 128; i++) n += screen->pixels[i] != 0;
    return double(n);
  };
  int line_pixels = 0;
  // A line covers max(|dx|, |dy|) + 1 pixels; for example, dx = -7, dy = 3 gives 8.
  for (int i = 0; i < 1000; i++)
    line_pixels += std::max(std::abs(ldx[i]), std::abs(ldy[i])) + 1;
  // The disc's pixel count is measured once and used below as the per-circle pixel count for the
  // circfill row.
  const double disc = covered([&] { draw_filloval(screen, 44, 44, 84, 84, 7); });

  const double memset_ns = time_ns([&] {
    std::memset(packed.data(), fill_value++, packed.size());
    touch(packed.data());
  });
  std::vector<row> rows = {
      {"rectfill full screen, solid", 16384, [&] { draw_rectfill(screen, 0, 0, 127, 127, 7); touch(screen->pixels); }},
      {"rectfill full screen, pattern 0xa5a5", 16384, [&] {
         // The fill pattern is set and cleared inside the op, so later rows draw with no pattern.
         pstate.draw_state.fill_pattern = 0xa5a5;
         draw_rectfill(screen, 0, 0, 127, 127, 0x1c);
         pstate.draw_state.fill_pattern = 0;
         touch(screen->pixels);
       }},
      {"rectfill full screen, pattern + transparency", 16384, [&] {
         // The same pattern with the bit above its 16 pattern bits set: the row its name calls
         // transparency.
         pstate.draw_state.fill_pattern = 0x1a5a5;
         draw_rectfill(screen, 0, 0, 127, 127, 0x1c);
         pstate.draw_state.fill_pattern = 0;
         touch(screen->pixels);
       }},
      {"1000 sprites 8x8", 64000, [&] {
         for (int i = 0; i < 1000; i++) mirl6_draw_sprite(sprite, screen, 0, 0, sx[i], sy[i], 8, 8);
         touch(screen->pixels);
       }},
      {"1000 short lines", double(line_pixels), [&] {
         for (int i = 0; i < 1000; i++) draw_line(screen, lx[i], ly[i], lx[i] + ldx[i], ly[i] + ldy[i], 7);
         touch(screen->pixels);
       }},
      {"100 circfill r=20", 100 * disc, [&] {
         // i % 5 shifts the disc 0 to 4 pixels right, so consecutive calls do not draw exactly the
         // same pixels.
         for (int i = 0; i < 100; i++) draw_filloval(screen, 44 + i % 5, 44, 84 + i % 5, 84, 7);
         touch(screen->pixels);
       }},
      {"tline full screen (128 rows)", 16384, [&] {
         // Each screen row y is one tline from x 0 to 127; the coordinates are passed shifted left
         // by 16 bits.
         for (int y = 0; y < 128; y++) draw_tline(screen, 0, y << 16, 127 << 16, y << 16, 0, y << 13, 0x2000, 0, 0, 13);
         touch(screen->pixels);
       }},
      {"print 1000 characters (4x6 cells)", 1000 * 24, [&] {
         // Five chunks of 200 characters, each started from cursor (0, 0); a 4x6 cell counts as 24
         // pixels per character.
         for (int i = 0; i < 5; i++) {
           pstate.draw_state.cursor_x = pstate.draw_state.cursor_y = 0;
           mirl6_print_text(screen, text.data() + 200 * i, 200, 16, 7);
         }
         touch(screen->pixels);
       }},
  };
  // memset cost per pixel: its time over the 16384 pixels the 8 KiB holds.
  const double memset_px = memset_ns / 16384;
  std::printf("memset of the 8 KiB screen: %.1f ns (%.4f ns per pixel)\n\n", memset_ns, memset_px);
  std::printf("%-46s %10s %12s %10s %10s\n", "primitive", "pixels", "ns/call", "ns/pixel", "x memset");
  for (const row& r : rows) {
    // The last column divides each primitive's ns per pixel by memset's ns per pixel.
    const double ns = time_ns(r.op);
    std::printf("%-46s %10.0f %12.1f %10.4f %10.2f\n", r.name.c_str(), r.pixels, ns, ns / r.pixels,
                (ns / r.pixels) / memset_px);
  }
  // Frees the print buffer and the test sprite.
  destroy_print_buffer();
  vell_destroy_bitmap(sprite);
  return 0;
}
