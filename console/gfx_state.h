// What the rasteriser reads of the console machine: the draw-state words, registers, the map and
// the sprite source. One place, so the drawing code stays free of the record layout.
#pragma once

#include <cstdint>

#include "vell/gfx.h"

int32_t gfx_peek(int32_t addr);                     // a console byte through the memory map
int32_t gfx_map_cell(int32_t column, int32_t row);  // cell of the current map region
uint32_t gfx_sprite_flags(uint32_t cell);           // live cart's flag byte of a sprite
const vell_bitmap* gfx_sprite_source();             // live cart's sprite source
uint32_t gfx_draw_palette(uint32_t colour);         // draw_palette entry of colour 0-15
uint32_t gfx_secondary_palette(uint32_t colour);    // secondary_palette entry of colour 0-15
bool gfx_left_shift_held();
bool gfx_inverted_fill();                          // the inverted-fill flag of the draw state
