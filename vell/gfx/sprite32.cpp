// The 32-bit sprite copy loop: each pixel blends by its alpha; the destination keeps its alpha.
#include "vell/gfx/blit.h"

void vell_draw_sprite32(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                        int32_t dy, int32_t w, int32_t h) {
  if (w < 1 || h < 1) return;
  for (int32_t i = 0; i < h; i++) {
    const uint32_t* s = vell_row32(source, sy + i) + sx;
    uint32_t* d = vell_row32(destination, dy + i) + dx;
    for (int32_t j = 0; j < w; j++) d[j] = vell_sprite_pixel32(d[j], s[j]);
  }
}
