// Text drawn with fonts that are pods of glyph bitmaps, and the library's two built-in fonts.
#pragma once

#include <cstdint>

#include "vell/gfx/bitmap.h"

struct vell_pod;

// A font is a pod of glyph bitmaps (item type 4) in one or more consecutive sets, normally the
// same glyphs at different depths. A pod whose item count is a multiple of 256 has 256-glyph sets
// (codes 0-255), any other 96-glyph sets (codes 32-127). A glyph's width is its advance.

// The built-in fonts: 5 x 5 glyphs, and the same widened to 6 x 5 (each lit pixel doubled to the
// right); each a set of 256 8-bit glyphs followed by the same at 32 bits.
extern vell_pod* vell_font1;
extern vell_pod* vell_font2;
// Their shapes, codes 32-127: five row bytes each, top row first, 16 the leftmost column.
extern const uint8_t vell_font1_dat[96][5];
// Pixels after every glyph and between lines (1 at start-up; never negative).
extern int32_t vell_font_spacing;

int vell_text_init();
int vell_text_exit();
int vell_set_text_spacing(int32_t n);
int32_t vell_get_text_spacing();

// Options of vell_draw_text_ex.
enum : int32_t {
  VELL_TEXT_MASK = 1,       // every glyph drawn as a mask in the colour
  VELL_TEXT_CENTRE = 2,     // centred on x
  VELL_TEXT_RIGHT = 4,      // right-aligned on x
  VELL_TEXT_TRUNCATE = 8,   // too wide for the space to the clip edge: right-aligned on the edge, ".." over its start
  VELL_TEXT_WRAP = 16,      // wrap at the clip rectangle's right edge
};

// Width of a one-line text: the sum of (glyph width + spacing) over the characters the font
// holds, minus one spacing (an empty text gives minus the spacing).
int32_t vell_get_text_width(const char* text, vell_pod* font);
// Top-left at (x, y). Glyphs of the destination's depth are drawn as sprites; without such a set
// the last set is drawn as masks in colour 0.
void vell_draw_text(vell_bitmap* bitmap, const char* text, vell_pod* font, int32_t x, int32_t y);
void vell_draw_text_c(vell_bitmap* bitmap, const char* text, vell_pod* font, int32_t x, int32_t y);
// Returns the y of the line the text ended on (y for an empty or null text or a null font).
int32_t vell_draw_text_ex(vell_bitmap* bitmap, const char* text, vell_pod* font, int32_t x, int32_t y, int32_t flags,
                          uint32_t colour);
// Outlined: drawn in outline at the eight neighbours and (x, y), then in colour at (x, y), all as masks.
void vell_draw_text_phat(vell_bitmap* bitmap, const char* text, vell_pod* font, int32_t x, int32_t y, int32_t flags,
                         uint32_t outline, uint32_t colour);

// The mixer's 16 channels as lines of text in vell_font2 down the back page's left edge, one per
// channel: "chan n", P when it plays, S when it plays music, and the ticks it has left.
void debug_mirl6_channels();
