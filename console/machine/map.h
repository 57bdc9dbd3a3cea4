// The map region: the map window of registers 0x5f56/0x5f57 over the cart map or upper memory, its
// cells, and keeping map rows 32-63 in step with sprite rows 64-127 (they share 0x1000-0x1fff).
#pragma once

#include <cstdint>

struct cart_record;

extern int32_t map_addr;  // base: 0x2000-0x3fff a map offset + 0x2000, 0x8000-0xffff raw memory
extern int32_t map_w;     // cells per row
extern int32_t map_h;     // rows

// Cell at map offset 0x0000-0x1fff of a cart's 128x64 map bitmap (row offset >> 7, column
// offset & 127), or null when the record has no usable map or the offset is outside it.
uint8_t* cart_map_cell(const cart_record* cart, int32_t offset);

int update_map_mapping();
int map_getpixel(int32_t x, int32_t y);
void map_putpixel(int32_t x, int32_t y, int32_t v);
void sync_shared_gfx_to_map(cart_record* cart);
void sync_shared_map_to_gfx(cart_record* cart);
// The sprite editor's block move on the loaded cart (x, y, w, h in sheet pixels).
void move_map_sprites(const int32_t rect[4]);
