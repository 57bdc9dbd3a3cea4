// Temporary stand-in until the machine record lands.
#include "console/gfx_state.h"
#include "console/gfx_pixel.h"

gfx_rule gfx_current_rule() { return {}; }
int32_t gfx_peek(int32_t) { return 0; }
int32_t gfx_map_cell(int32_t, int32_t) { return 0; }
uint32_t gfx_sprite_flags(uint32_t) { return 0; }
const vell_bitmap* gfx_sprite_source() { return nullptr; }
uint32_t gfx_draw_palette(uint32_t c) { return c; }
uint32_t gfx_secondary_palette(uint32_t c) { return c; }
bool gfx_left_shift_held() { return false; }
bool gfx_inverted_fill() { return false; }
