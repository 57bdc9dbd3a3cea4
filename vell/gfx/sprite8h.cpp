// The mirrored 8-bit sprite copy loop: each source row is written right to left, 0 transparent.
#include "vell/gfx/blit.h"

void vell_draw_sprite8_h(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                         int32_t dy, int32_t w, int32_t h) {
  if (w < 1 || h < 1) return;
  for (int32_t i = 0; i < h; i++) {
    const uint8_t* s = source->rows[sy + i] + sx;
    uint8_t* d = destination->rows[dy + i] + dx + (w - 1);
    for (int32_t j = 0; j < w; j++)
      if (s[j]) d[-j] = s[j];
  }
}
