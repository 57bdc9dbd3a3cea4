// The console rasteriser: spans, pixels, sprites, ovals, rounded rectangles, lines, textured lines,
// rectangles and the menu tint, all drawing 8-bit console bitmaps through the console's pixel rule.
// Drawing primitives return the pixels they covered, which the script functions charge to the cart.
#pragma once

#include <cstdint>

#include "vell/gfx/bitmap.h"

// ---------------------------------------------------------------------------------------------
// Spans, pixels and the clip rectangle. Colour byte: low nibble where the pattern bit is 0, high
// nibble where it is 1.
int draw_hline(vell_bitmap* bitmap, int32_t x0, int32_t x1, int32_t y, int32_t colour);
// Row y inside the clip rectangle but outside [min(x0, x1), max(x0, x1)].
int draw_hline_inv(vell_bitmap* bitmap, int32_t x0, int32_t x1, int32_t y, int32_t colour);
int draw_vline(vell_bitmap* bitmap, int32_t x, int32_t y0, int32_t y1, int32_t colour);
// One pixel with the given pattern word in place of fill_pattern (pset passes fill_pattern).
void putpixel(vell_bitmap* bitmap, int32_t x, int32_t y, int32_t colour, uint32_t pattern);
// Without the clip test; the point must lie inside the bitmap. Kept for the rasteriser's interface.
void putpixel_noclip(vell_bitmap* bitmap, int32_t x, int32_t y, int32_t colour, uint32_t pattern);

// ---------------------------------------------------------------------------------------------
// Sprites and blits. A palette table is 16 entries whose low byte is used: bits 0-3 the colour,
// any of bits 4-7 transparency (draw_palette).
void mirl6_blit(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                int32_t dy, int32_t w, int32_t h, int flip_x, int flip_y, const int32_t* palette);
void mirl6_draw_sprite(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                       int32_t dy, int32_t w, int32_t h);
void mirl6_stretch_blit(const vell_bitmap* source, vell_bitmap* destination, int32_t dx, int32_t dy, int32_t dw,
                        int32_t dh);
void mirl6_draw_sprite_pal(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy,
                           int32_t dx, int32_t dy, int32_t w, int32_t h, const int32_t* palette);

// ---------------------------------------------------------------------------------------------
// Circles, ovals and rounded rectangles. (cx, cy) centre, a and b radii, ox and oy push the right
// and lower halves outward (even sizes, rounded-rectangle corners).
int draw_ellipse_1(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t a, int32_t b, int32_t ox, int32_t oy,
                   int32_t colour);
int fill_ellipse_1_64bit(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t a, int32_t b, int32_t ox,
                         int32_t oy, int32_t colour);
int fill_ellipse_1_32bit(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t a, int32_t b, int32_t ox,
                         int32_t oy, int32_t colour);
int draw_oval(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour);
int draw_filloval(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour);
int draw_rrect(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t ox, int32_t oy,
               int32_t colour);
int draw_rrectfill(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t ox, int32_t oy,
                   int32_t colour);

// Forms no operation of the player calls: the midpoint circles, the earlier outline and the
// editor's variants (plain vell_putpixel writes, no pattern or masks). Each returns its pixel count.
int draw_circle(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t r, int32_t colour);
int draw_circle_even(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t r, int32_t colour);
int draw_fillcircle(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t r, int32_t colour);
int draw_fillcircle_even(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t r, int32_t colour);
int draw_ellipse_1_026b(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t a, int32_t b, int32_t ox,
                        int32_t oy, int32_t colour);
int draw_ellipse_1_editor(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t a, int32_t b, int32_t ox,
                          int32_t oy, int32_t colour);
int draw_oval_editor(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour);
int fill_ellipse_1_editor(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t a, int32_t b, int32_t ox,
                          int32_t oy, int32_t colour);
int draw_filloval_editor(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour);
int draw_line_editor(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour);
int draw_circle_editor(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t r, int32_t colour);
int draw_fillcircle_editor(vell_bitmap* bitmap, int32_t cx, int32_t cy, int32_t r, int32_t colour);

// ---------------------------------------------------------------------------------------------
// Lines, textured lines, rectangles and the menu tint.
int draw_line(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour);
// Screen ends, map position and map step are 16.16; layers a sprite-flag mask (0 = every cell);
// bits the fraction bits of the map position in texels (negative = 13).
int draw_tline(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t mx, int32_t my,
               int32_t mdx, int32_t mdy, int32_t layers, int32_t bits);
int draw_rectfill(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour);
// Recolours x0..x1, y0..y1 to colours 0/1: mode 1 adaptive (about two thirds darkest to 0), else fixed.
void draw_tinted_rect_adaptive(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t mode);
