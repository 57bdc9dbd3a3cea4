// The print engine: a byte string in the console's character set becomes glyphs, cursor moves,
// colour and font changes, pokes and sounds. A print can wait for frames and resume later, so the
// whole engine state lives in one record between frames.
#pragma once

#include <cstdint>

#include "vell/gfx/bitmap.h"

struct print_state {
  // The text copy: length bytes of text, the appended line break and zero, then zero padding; every
  // read goes through print_byte, which gives 0 past the copy.
  uint8_t* text;
  int32_t pos;  // read position
  int32_t end;  // text length (the appended line break lies behind it)
  int32_t capacity;
  const uint8_t* font;  // 2048-byte glyph table: the system font or console memory 0x5600
  int32_t scroll, wrap, wrap_edge;
  int32_t home_x, home_y;
  int32_t foreground, background;  // colour indices before the draw palette
  vell_bitmap* target;
  int32_t line_advance;  // tallest glyph drawn on this line, 0 = none yet
  int32_t frame_wait;
  int32_t wide, tall, stripey, pinball, border, solid_background, invert;
  int32_t char_w, char_w_high, char_h;  // width of codes below 128, of 128-255, height
  int32_t last_glyph_x, last_glyph_y;
  int32_t last_advance;
  int32_t tab_w;  // 0 = the font's
  int32_t decorating;
  int32_t repeat;
  int32_t x_offset, y_offset;
  int32_t char_delay;  // frames to wait after each glyph
  int32_t outline_mask, outline_colour, underline;  // outline colour bit 16: outline only
};

extern print_state print_context;
// The largest cursor x and y after any byte of the current print (print's extent).
extern int32_t print_max_x, print_max_y;

// flags: 16 wrap at the wrap edge, 32 scroll the screen past the bottom; colours: bits 0-3
// foreground, 4-7 background. 0 when the text was consumed, 1 when it waits for frames.
int mirl6_print_text(vell_bitmap* bitmap, const char* text, int32_t length, int32_t flags, int32_t colours);
// Resumes a waiting print once per frame: 0 when nothing is left, 1 while it still waits.
int continue_print_text();
// One byte or control sequence at the read position; 1 when the print must wait.
int mirl6_print_char(print_state* state);
void reset_print_context();  // font and attributes from 0x5f58-0x5f5b
void init_print_context();
void destroy_print_buffer();

// The byte at index i of the text copy, 0 outside it.
// One parameter digit: '0'-'9' are 0-9, 'a' and above count on from 10, anything else is 0.
int32_t print_digit(uint8_t b);

inline uint8_t print_byte(const print_state* s, int64_t i) {
  return s->text && i >= 0 && i < s->capacity ? s->text[i] : 0;
}
