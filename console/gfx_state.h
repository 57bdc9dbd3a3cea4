// What the rasteriser and the print engine use of the rest of the console: the draw state, raw
// registers, the map and sprite source, the memory mirror and the application's services. One place,
// so the drawing code stays free of the record layout.
#pragma once

#include <cstdint>

#include "console/state.h"
#include "vell/gfx.h"

struct vell_pod;

inline draw_state& gfx_draw_state() { return pstate.draw_state; }
inline vell_bitmap* gfx_draw_target() { return pstate.draw_target; }
inline uint8_t* gfx_memory() { return pstate.memory; }
inline vell_pod* gfx_font_pod() { return pstate.font_pod; }

// Moves a print cursor word, wrapping like the cart's numbers: a long text of cursor moves must not
// overflow it.
inline void cursor_move(int32_t& cursor, int64_t by) { cursor = int32_t(uint32_t(cursor) + uint32_t(by)); }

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
bool gfx_left_shift_held();

// Services of the application (weak stand-ins in gfx_state.cpp until it lands; see console/hooks.h).
void spend_cpu(int n);
// Scrolls the draw target up by n rows for the print engine (moves cursor_y with it).
void scroll_immediate_mode_screen(int32_t n);
// Moves the print cursor down by line_height, scrolling the screen past the bottom.
void cursor_cr();
// Non-zero while a cart runs in machine mode 1 (the application's words).
int32_t mirl6_cart_running();
// Keys (the platform's keyboard state): 0 up, 1 held, 3 pressed this frame.
int32_t vell_get_key_state(int32_t key);
