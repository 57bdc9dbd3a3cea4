// Presentation's pixel conversions: 8-bit frames to 32-bit through the palette, and the software
// path's nearest-pixel scaling into a window surface.
#include <algorithm>
#include <cstring>

#include "vell/gfx/bitmap.h"
#include "vell/gfx/blit.h"
#include "vell/window/window.h"

// Turns 8-bit frames into 0xFFRRGGBB pixels through a 256-entry table rebuilt from the palette,
// and scales 32-bit frames into a window surface by nearest pixel. bmp32 is kept across calls and
// remade only when the frame's size changes; vell_release_presentation_bitmaps frees it.
vell_bitmap* bmp32 = nullptr;
uint32_t emucol[256];

void calculate_emucol(uint32_t* table, int32_t divisor) {
  // A divisor below 1 is treated as 1, so the division never faults; with a divisor of 2, a red of
  // 200 becomes 100.
  if (divisor < 1) divisor = 1;
  for (int i = 0; i < 256; i++) {
    // Without a palette the table is a grey ramp.
    const vell_rgb e = vell_palette ? vell_palette->entry[i] : vell_rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
    table[i] = 0xFF000000u | uint32_t(e.r / divisor) << 16 | uint32_t(e.g / divisor) << 8 | uint32_t(e.b / divisor);
  }
}

void blit_from_8_to_32(const vell_bitmap* bitmap, uint32_t* out, int32_t sx, int32_t sy, int32_t, int32_t, int32_t w,
                       int32_t h, int32_t pitch) {
  if (!bitmap || !out || bitmap->depth != 8) return;
  for (int32_t j = 0; j < h; j++) {
    const uint8_t* s = bitmap->rows[sy + j] + sx;
    // pitch counts bytes per output row, so the row step is taken on a byte pointer.
    uint32_t* d = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + size_t(j) * size_t(pitch));
    for (int32_t i = 0; i < w; i++) d[i] = emucol[s[i]];
  }
}

vell_bitmap* vell_frame_to_32(const vell_bitmap* frame) {
  if (!frame || frame->depth != 8) return nullptr;
  if (!bmp32 || bmp32->width != frame->width || bmp32->height != frame->height) {
    vell_destroy_bitmap(bmp32);
    bmp32 = vell_create_bitmap(frame->width, frame->height, 32);
    if (!bmp32) return nullptr;
  }
  // The table is rebuilt on every call so palette changes reach the next frame.
  calculate_emucol(emucol, 1);
  for (int32_t j = 0; j < frame->height; j++) {
    const uint8_t* s = frame->rows[j];
    uint32_t* d = vell_row32(bmp32, j);
    for (int32_t i = 0; i < frame->width; i++) d[i] = emucol[s[i]];
  }
  return bmp32;
}

void vell_scale_into_surface(const vell_bitmap* frame, uint8_t* surface, int32_t sw, int32_t sh, int32_t pitch,
                             const vell_rect32& rect) {
  if (!frame || frame->depth != 32 || !surface || sw < 1 || sh < 1) return;
  // Clearing the whole surface leaves everything outside the rectangle zero.
  std::memset(surface, 0, size_t(pitch) * size_t(sh));
  const int32_t x0 = std::clamp(rect.x, 0, sw - 1), y0 = std::clamp(rect.y, 0, sh - 1);
  const int32_t dw = std::min(rect.w, sw - x0), dh = std::min(rect.h, sh - y0);
  if (dw < 1 || dh < 1) return;
  // This is the 16.16 source step per output pixel: a 320-wide frame in 640 columns gives 0x8000,
  // so each source pixel is drawn twice.
  const uint32_t step = uint32_t((uint64_t(frame->width) << 16) / uint64_t(dw));
  int32_t previous = -1;
  for (int32_t j = 0; j < dh; j++) {
    uint32_t* d = reinterpret_cast<uint32_t*>(surface + size_t(y0 + j) * size_t(pitch)) + x0;
    const int32_t row = int32_t(int64_t(frame->height) * j / dh);
    // An output row that maps to the same source row copies the row just drawn above it.
    if (row == previous) {
      std::memcpy(d, reinterpret_cast<uint32_t*>(surface + size_t(y0 + j - 1) * size_t(pitch)) + x0, size_t(dw) * 4);
      continue;
    }
    previous = row;
    const uint32_t* s = vell_row32(frame, row);
    uint32_t pos = 0;
    for (int32_t i = 0; i < dw; i++, pos += step) d[i] = s[std::min<uint32_t>(pos >> 16, uint32_t(frame->width - 1))];
  }
}

void vell_release_presentation_bitmaps() {
  vell_destroy_bitmap(bmp32);
  bmp32 = nullptr;
  vell_video_release_fattened();
}
