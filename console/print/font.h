// Glyph drawing with the print attributes (wide, tall, stripey, pinball, border, solid background,
// invert, outline, underline) and the console's font format: the system font built from the font
// pod and a cart's own font at console address 0x5600.
#pragma once

#include <cstdint>

#include "vell/gfx/bitmap.h"

struct print_state;
struct vell_pod;

constexpr int32_t FONT_BYTES = 2048;
constexpr int32_t CART_FONT_ADDRESS = 0x5600;

// Header, in the bytes of glyph 0.
enum font_header : int32_t {
  FONT_WIDTH = 0,
  FONT_WIDTH_HIGH = 1,  // codes 128-255
  FONT_HEIGHT = 2,
  FONT_X_OFFSET = 3,
  FONT_Y_OFFSET = 4,
  FONT_FLAGS = 5,  // bit 0 adjustment nibbles, bit 1 tabs from the print home
  FONT_TAB = 6,    // 0 = 16
};

extern uint8_t bitwise_font_dat[FONT_BYTES];
extern uint32_t double_px[256];   // bit k -> bits 2k and 2k + 1
extern uint32_t pinball_px[256];  // bit k -> bit 2k + 1

// Builds the system font from the font pod (item g = glyph g), once per process.
void init_bitwise_font();
// The same from a given pod, rebuilding the table (tests and tools call it directly).
void build_bitwise_font(vell_pod* font_pod);

// Draws one glyph at the print cursor and advances it. attributes: bit 0 border, bit 3 one pixel
// higher. 1 when the per-character delay asks the print to wait.
int draw_character(print_state* state, const uint8_t* rows, int32_t w, int32_t h, int32_t attributes);
// Plain pixels for each set bit j < w of row r < h; 0 when the box is wholly clipped, else w * h.
int draw_character_bits(const uint32_t* rows, vell_bitmap* bitmap, int32_t x, int32_t y, int32_t w, int32_t h,
                        int32_t colour);
int get_active_print_tab_w(const print_state* state);
