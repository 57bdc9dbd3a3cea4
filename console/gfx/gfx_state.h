// What the rasteriser and the print engine use of the rest of the console: the draw state, raw
// registers, the map and sprite source and the memory mirror. One place, so the drawing code stays
// free of the record layout.
#pragma once

#include <cstdint>

#include "console/gfx/gfx_pixel.h"
#include "console/machine/state.h"
#include "vell/gfx/bitmap.h"

struct vell_pod;

inline draw_state& gfx_draw_state() { return pstate.draw_state; }
inline vell_bitmap* gfx_draw_target() { return pstate.draw_target; }
inline uint8_t* gfx_memory() { return pstate.memory; }
inline vell_pod* gfx_font_pod() { return pstate.font_pod; }

// Moves a print cursor word, wrapping like the cart's numbers: a long text of cursor moves must not
// overflow it.
inline void cursor_move(int32_t& cursor, int64_t by) { cursor = int32_t(uint32_t(cursor) + uint32_t(by)); }

// The rule as the draw state holds it now: inline, as every primitive and each pset reads it.
inline gfx_rule gfx_current_rule() {
  const draw_state& ds = pstate.draw_state;
  return {ds.fill_pattern, uint32_t(ds.bitplane_read_mask) & 15, uint32_t(ds.bitplane_write_mask) & 15};
}

// A raw register (0x5f36, 0x5f38-0x5f3b, 0x5f58-0x5f5b): the byte last written, which is what the
// memory map's peek gives for these addresses.
inline int32_t gfx_register(int32_t addr) { return pstate.memory[addr & 0xffff]; }
void gfx_poke(int32_t addr, int32_t value);         // a console byte through the memory map
int32_t gfx_map_cell(int32_t column, int32_t row);  // cell of the current map region
uint32_t gfx_sprite_flags(uint32_t cell);           // live cart's flag byte of a sprite
const vell_bitmap* gfx_sprite_source();             // live cart's sprite source
uint32_t gfx_draw_palette(uint32_t colour);         // draw_palette entry of colour 0-15
uint32_t gfx_secondary_palette(uint32_t colour);    // secondary_palette entry of colour 0-15
bool gfx_inverted_fill();                           // the inverted-fill flag of the draw state
bool gfx_left_shift_held();                         // the platform keyboard's left shift
