// The map window of 0x5f56/0x5f57, its cells, the default cell outside, the shared half kept in
// step with the sprite sheet, and the sprite editor's block move.
#include "console/machine/cart.h"
#include "tests/console/machine.h"

using namespace mt;

// The running machine, named after the module so a failure names it.
using MapRegion = Machine;

TEST_F(MapRegion, MapWindowEdges) {
  struct Case {
    int base, width;
    int32_t addr, w, h;
  } cases[] = {
      {0x20, 0x80, 0x2000, 128, 64},  // the reset values: the whole cart map
      {0x20, 0x00, 0x2000, 256, 32},  // width 0 is 256
      {0x10, 0x80, 0x3000, 128, 32},  // 0x10-0x1f: the shared half, seen from its memory
      {0x1f, 0x80, 0x3f00, 128, 2},   {0x28, 0x80, 0x2800, 128, 48}, {0x30, 0x40, 0x3000, 64, 64},
      {0x3f, 0x80, 0x3f00, 128, 2},   {0x40, 0x80, 0x2000, 128, 64},  // outside the map: the whole map
      {0x00, 0x80, 0x2000, 128, 64},  {0x0f, 0x10, 0x2000, 16, 512},  {0x80, 0x80, 0x8000, 128, 256},
      {0xa0, 0x20, 0xa000, 32, 768},  {0xff, 0x00, 0xff00, 256, 1},
  };
  for (const Case& c : cases) {
    poke(0x5f57, c.width);
    poke(0x5f56, c.base);
    EXPECT_EQ(map_addr, c.addr) << std::hex << c.base << " " << c.width;
    EXPECT_EQ(map_w, c.w) << std::hex << c.base << " " << c.width;
    EXPECT_EQ(map_h, c.h) << std::hex << c.base << " " << c.width;
  }
}

TEST_F(MapRegion, MapCellsInTheCartMap) {
  map_putpixel(5, 40, 0xab);  // shared half: sprite pixels (10, 80) and (11, 80)
  EXPECT_EQ(map_getpixel(5, 40), 0xab);
  EXPECT_EQ(pixel(live()->sprite_sheet, 10, 80), 0xb);
  EXPECT_EQ(pixel(live()->sprite_sheet, 11, 80), 0xa);
  EXPECT_EQ(peek(0x1405), 0xab);
  EXPECT_EQ(pstate.memory[0x1405], 0xab);
  map_putpixel(3, 2, 0x1c7);  // stored as a byte
  EXPECT_EQ(map_getpixel(3, 2), 0xc7);
  EXPECT_EQ(peek(0x2103), 0xc7);
  map_putpixel(128, 0, 1);  // outside: nothing
  map_putpixel(0, 64, 1);
  EXPECT_EQ(peek(0x2000), 0);

  poke(0x5f56, 0x10);  // cell (0, 0) is console address 0x1000
  map_putpixel(0, 0, 0x5e);
  EXPECT_EQ(pixel(live()->sprite_sheet, 0, 64), 0xe);
  EXPECT_EQ(pixel(live()->sprite_sheet, 1, 64), 0x5);

  poke(0x5f56, 0x28);  // cell (0, 16) is console address 0x1000 again
  poke(0x0800, 0x11);
  poke(0x2000, 0x22);
  map_putpixel(0, 16, 0x93);
  EXPECT_EQ(peek(0x1000), 0x93);
  EXPECT_EQ(peek(0x0800), 0x11);
  EXPECT_EQ(peek(0x2000), 0x22);
  EXPECT_EQ(map_getpixel(0, 0), peek(0x2800));
}

TEST_F(MapRegion, MapCellsInUpperMemory) {
  poke(0x5f56, 0x80);
  pstate.memory[0x8000 + 128 + 3] = 0x44;
  EXPECT_EQ(map_getpixel(3, 1), 0x44);
  map_putpixel(127, 255, 0x55);
  EXPECT_EQ(pstate.memory[0xffff], 0x55);
  EXPECT_EQ(peek(0xffff), 0x55);
}

TEST_F(MapRegion, OutsideTheMapReadsTheDefaultCell) {
  poke(0x5f5a, 0x3c);
  for (auto [x, y] : {std::pair{-1, 0}, std::pair{0, -1}, std::pair{128, 0}, std::pair{0, 64}}) {
    EXPECT_EQ(map_getpixel(x, y), 0);
    poke(0x5f36, 0x10);
    EXPECT_EQ(map_getpixel(x, y), 0x3c);
    poke(0x5f36, 0);
  }
}

TEST_F(MapRegion, SharedHalfSyncRoundTrip) {
  rng r(3);
  for (int32_t y = 0; y < 128; y++)
    for (int32_t x = 0; x < 128; x++) live()->sprite_sheet->rows[y][x] = uint8_t(r.next() & 15);
  std::vector<uint8_t> sheet(live()->sprite_sheet->pixels, live()->sprite_sheet->pixels + 128 * 128);
  sync_shared_gfx_to_map(live());
  for (int32_t m = 32; m < 64; m++)
    for (int32_t c = 0; c < 128; c++) {
      const int32_t row = 64 + 2 * (m - 32) + (c >> 6), x = 2 * (c & 63);
      ASSERT_EQ(pixel(live()->map, c, m), (pixel(live()->sprite_sheet, x + 1, row) << 4) | pixel(live()->sprite_sheet, x, row));
    }
  vell_clear_bitmap(live()->sprite_sheet);
  sync_shared_map_to_gfx(live());
  for (int32_t i = 64 * 128; i < 128 * 128; i++) ASSERT_EQ(live()->sprite_sheet->pixels[i], sheet[size_t(i)]) << i;
  for (int32_t i = 0; i < 64 * 128; i++) ASSERT_EQ(live()->sprite_sheet->pixels[i], 0) << i;
}

TEST_F(MapRegion, MapInUpperMemoryHoldsItsBanksAsBytes) {
  poke(0x5f55, 0x80);
  poke(0x5f54, 0xe0);
  ASSERT_EQ(pstate.bank_is_bitmap[0], 1u);
  ASSERT_EQ(pstate.bank_is_bitmap[3], 1u);
  pstate.bank_bitmap[0]->rows[0][0] = 7;
  poke(0x5f56, 0xc0);  // the map from bank 2 on: banks 2 and 3 go back to bytes
  EXPECT_EQ(pstate.bank_is_bitmap[0], 1u);
  EXPECT_EQ(pstate.bank_is_bitmap[3], 0u);
  EXPECT_EQ(live()->sprite_source, live()->sprite_sheet);
  poke(0x5f56, 0x80);  // now every bank
  EXPECT_EQ(pstate.bank_is_bitmap[0], 0u);
  EXPECT_EQ(pstate.memory[0x8000] & 15, 7);
  EXPECT_EQ(pstate.draw_target, pstate.display_bitmap[0]);  // 0x80 can not be selected any more
  EXPECT_EQ(mem_section[0x80], MEM_PLAIN_BYTES);
}

TEST_F(MapRegion, MoveMapSpritesRenumbersTheMap) {
  cart_record* cart = loaded_cart();
  for (int32_t y = 0; y < 8; y++)
    for (int32_t x = 8; x < 24; x++) cart->sprite_sheet->rows[y][x] = uint8_t(x & 15);  // sprites 1, 2
  cart->sprite_flags[1] = 0x11;
  cart->sprite_flags[2] = 0x22;
  cart->map->rows[0][0] = 1;
  cart->map->rows[5][9] = 2;
  cart->map->rows[6][9] = 3;  // not moved
  pstate.current_sprite = 0x21;  // to row 2, column 1
  const int32_t rect[4] = {8, 0, 16, 8};
  move_map_sprites(rect);
  EXPECT_EQ(pixel(cart->sprite_sheet, 8, 16), 8);
  EXPECT_EQ(pixel(cart->sprite_sheet, 23, 23), 7);
  EXPECT_EQ(pixel(cart->sprite_sheet, 8, 0), 0);
  EXPECT_EQ(cart->sprite_flags[0x21], 0x11u);
  EXPECT_EQ(cart->sprite_flags[0x22], 0x22u);
  EXPECT_EQ(cart->sprite_flags[1], 0u);
  EXPECT_EQ(pixel(cart->map, 0, 0), 0x21);
  EXPECT_EQ(pixel(cart->map, 9, 5), 0x22);
  EXPECT_EQ(pixel(cart->map, 9, 6), 3);
  const int32_t tiny[4] = {0, 0, 7, 8};
  move_map_sprites(tiny);  // under a sprite: nothing
  EXPECT_EQ(pixel(cart->map, 0, 0), 0x21);
}
