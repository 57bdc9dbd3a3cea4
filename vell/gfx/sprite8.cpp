// The 8-bit sprite copy loop: colour 0 is transparent. The console presents its screen through
// this and the blits every frame, so whole words are moved where the sprite allows.
#include <cstring>

#include "vell/gfx/blit.h"

namespace {

// 0xFF in every byte of v that is non-zero, 0x00 in every zero byte.
inline uint64_t nonzero_mask(uint64_t v) {
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t high = (((v & low7) + low7) | v) & ~low7;  // bit 7 of each non-zero byte
  return (high >> 7) * 0xFF;
}

void copy_row(uint8_t* d, const uint8_t* s, int32_t w) {
  int32_t j = 0;
  for (; j + 8 <= w; j += 8) {
    uint64_t sv, dv;
    std::memcpy(&sv, s + j, 8);
    if (sv == 0) continue;
    const uint64_t m = nonzero_mask(sv);
    if (m == ~0ull) {
      std::memcpy(d + j, &sv, 8);
      continue;
    }
    std::memcpy(&dv, d + j, 8);
    dv = (dv & ~m) | (sv & m);
    std::memcpy(d + j, &dv, 8);
  }
  for (; j < w; j++)
    if (s[j]) d[j] = s[j];
}

}  // namespace

void vell_draw_sprite8(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                       int32_t dy, int32_t w, int32_t h) {
  if (w < 1 || h < 1) return;
  // A bitmap drawn onto itself keeps the byte-by-byte order of the copy.
  const bool same = source == destination;
  for (int32_t i = 0; i < h; i++) {
    const uint8_t* s = source->rows[sy + i] + sx;
    uint8_t* d = destination->rows[dy + i] + dx;
    if (same) {
      for (int32_t j = 0; j < w; j++)
        if (s[j]) d[j] = s[j];
    } else {
      copy_row(d, s, w);
    }
  }
}
