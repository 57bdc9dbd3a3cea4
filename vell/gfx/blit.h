// Rectangle copies between bitmaps (same depth, 8 to 32 bits through the current palette, and to
// vell_screen as presentation), sprite draws with transparency, masks, tables and mirroring, and
// the scaled copy.
#pragma once

#include <cstdint>

#include "vell/gfx/bitmap.h"

// Copies the source area (sx, sy, w, h) to (dx, dy), clipped by vell_clip. Nothing when a bitmap
// is null, the source is vell_screen, or the destination's depth is lower than the source's.
// Equal depths copy bytes; 8 to 32 converts through vell_palette, every index opaque. A blit to
// vell_screen presents the source (through the pre-enlarged copy when the pre-blit factor is 2+).
void vell_blit(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
               int32_t w, int32_t h);

// The pre-enlarged copy of the page that blits to vell_screen make, kept while its size and depth
// still fit, and its release (video shut-down).
extern vell_bitmap* fattened_back_page;
void vell_video_release_fattened();

// Sprite draws: the source area, clipped by vell_clip, placed at (dx, dy).
// Same depths only: 8-bit colour 0 is skipped, 32-bit pixels blend by their alpha keeping the
// destination's alpha byte. To vell_screen the clipped area is handed to presentation.
void vell_draw_sprite(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                      int32_t dy, int32_t w, int32_t h);
// The 8-bit source as a mask: every non-zero pixel writes colour (destination 8 or 32 bits).
// Flag 1 mirrors the area horizontally (the leftmost source pixel lands rightmost).
void vell_draw_sprite_col(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                          int32_t dy, int32_t w, int32_t h, uint32_t colour, int32_t flags);
// 8-bit to 8-bit: every non-zero source pixel p writes table[p] (256 bytes).
void vell_draw_sprite_pal(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                          int32_t dy, int32_t w, int32_t h, const uint8_t* table);
// 8-bit to 8-bit: where the source is non-zero, the destination pixel p becomes table[p].
void vell_draw_sprite_shadow(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy,
                             int32_t dx, int32_t dy, int32_t w, int32_t h, const uint8_t* table);
// 8-bit sprite mirrored horizontally, colour 0 skipped.
void vell_draw_sprite_h(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                        int32_t dy, int32_t w, int32_t h);

// The whole source scaled to dw x dh at (dx, dy), nearest pixel sampled from half a step in.
// Flag 1: transparent copy (8-bit colour 0 skipped, 32-bit blended by alpha keeping the
// destination's alpha). Nothing when dw or dh is below 1.
void vell_stretch_blit(const vell_bitmap* source, vell_bitmap* destination, int32_t dx, int32_t dy, int32_t dw,
                       int32_t dh, int32_t flags);

// The copy loops the sprite draws share. No clipping: the caller passes an area that lies inside
// both bitmaps. Nothing when w or h is below 1.
// 8-bit, source bytes of 0 skipped.
void vell_draw_sprite8(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                       int32_t dy, int32_t w, int32_t h);
// 32-bit, each word blended by its alpha, the destination's alpha byte kept.
void vell_draw_sprite32(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                        int32_t dy, int32_t w, int32_t h);
// 8-bit, each row written right to left (its first byte lands at column dx + w - 1), 0 skipped.
void vell_draw_sprite8_h(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                         int32_t dy, int32_t w, int32_t h);

// One 32-bit sprite pixel over dst: blended by src's alpha (dst as it is at alpha 0), dst's own
// alpha byte kept. The sprite copy and the transparent scaled copy share it.
inline uint32_t vell_sprite_pixel32(uint32_t dst, uint32_t src) {
  const uint32_t alpha = src >> 24;
  if (alpha == 0) return dst;
  return (dst & 0xFF000000u) | (alpha == 255 ? src & 0xFFFFFF : vell_blend32(dst, src, int32_t(alpha)));
}
