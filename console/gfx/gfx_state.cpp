// The rasteriser's view of the console state, and the draw target's clip from the registers.
#include "console/gfx/gfx_state.h"


#include "console/machine/cart.h"
#include "console/gfx/gfx_pixel.h"
#include "console/machine/map.h"
#include "console/machine/mem.h"
#include "vell/input/keys.h"

// Writes go through mirl6_poke with the live cart, so the memory map's handling of the address
// applies instead of a raw store.
void gfx_poke(int32_t addr, int32_t value) { mirl6_poke(&pstate, pstate.live_cart, addr, value); }
int32_t gfx_map_cell(int32_t column, int32_t row) { return map_getpixel(column, row); }

uint32_t gfx_sprite_flags(uint32_t cell) {
  // With no live cart every sprite reads flags 0; cell & 0xff keeps any index inside the flag
  // table.
  return pstate.live_cart ? pstate.live_cart->sprite_flags[cell & 0xff] & 0xff : 0;
}

const vell_bitmap* gfx_sprite_source() { return pstate.live_cart ? pstate.live_cart->sprite_source : nullptr; }
// colour & 15 keeps any colour within the 16 entries, e.g. 0x1f reads entry 15.
uint32_t gfx_draw_palette(uint32_t colour) { return uint32_t(pstate.draw_state.draw_palette[colour & 15]); }
uint32_t gfx_secondary_palette(uint32_t colour) {
  return uint32_t(pstate.draw_state.secondary_palette[colour & 15]);
}
bool gfx_inverted_fill() { return pstate.draw_state.inverted_fill != 0; }

constexpr int32_t SCANCODE_LEFT_SHIFT = 225;
// Any non-zero key state counts as held.
bool gfx_left_shift_held() { return vell_get_key_state(SCANCODE_LEFT_SHIFT) != 0; }

