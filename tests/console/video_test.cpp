// Upper banks as bitmaps, the choice of draw target and sprite source, the display count, and the
// conversions between 8-bit console images and 32-bit host images.
#include "lua/lua.h"
#include "tests/console/machine.h"
#include "vell/gfx/bitmap.h"

using namespace mt;

// The running machine, named after the module so a failure names it.
using VideoMemory = Machine;

TEST_F(VideoMemory, VideoSelectionTable) {
  vell_bitmap* sheet = live()->sprite_sheet;
  vell_bitmap* screen = pstate.display_bitmap[0];
  struct Case {
    int code;
    vell_bitmap* source;  // what 0x5f54 = code selects
    vell_bitmap* target;  // what 0x5f55 = code selects
  } cases[] = {
      {0x00, sheet, sheet},
      {0x60, screen, screen},
      {0x80, pstate.bank_bitmap[0], pstate.bank_bitmap[0]},
      {0xa0, pstate.bank_bitmap[1], pstate.bank_bitmap[1]},
      {0xc0, pstate.bank_bitmap[2], pstate.bank_bitmap[2]},
      {0xe0, pstate.bank_bitmap[3], pstate.bank_bitmap[3]},
      {0x20, sheet, screen},  // not a selection code: the sheet as source, the display as target
      {0x61, sheet, screen},
  };
  for (const Case& c : cases) {
    poke(0x5f54, c.code);
    EXPECT_EQ(live()->sprite_source, c.source) << std::hex << c.code;
    poke(0x5f54, 0);
    poke(0x5f55, c.code);
    EXPECT_EQ(pstate.draw_target, c.target) << std::hex << c.code;
    poke(0x5f55, 0x60);
  }
  // Selected banks stay bitmaps after they are deselected.
  for (int b = 0; b < 4; b++) EXPECT_EQ(pstate.bank_is_bitmap[b], 1u) << b;
  for (int p = 0x80; p < 0x100; p++) EXPECT_EQ(mem_section[size_t(p)], MEM_BANK0_PIXELS + (p - 0x80) / 32);
}

TEST_F(VideoMemory, DrawingIntoABankShowsInItsMemory) {
  poke(0x8002, 0x65);
  poke(0x5f55, 0x80);
  ASSERT_EQ(pstate.draw_target, pstate.bank_bitmap[0]);
  EXPECT_EQ(pixel(pstate.bank_bitmap[0], 4, 0), 5);  // unpacked on the switch
  vell_putpixel(pstate.draw_target, 10, 3, 9);
  EXPECT_EQ(peek(0x8000 + 3 * 64 + 5), 0x09);
  EXPECT_EQ(peek(0x6000 + 3 * 64 + 5), 0x09);  // the screen region is the draw target too
  poke(0x5f55, 0x60);
  EXPECT_EQ(pstate.bank_is_bitmap[0], 1u);
  EXPECT_EQ(peek(0x8000 + 3 * 64 + 5), 0x09);
  // Out of the map's way only the run reset (or the map) packs it back.
  EXPECT_EQ(set_high_vidmem_mode(0, 0), 0);
  EXPECT_EQ(pstate.memory[0x8000 + 3 * 64 + 5], 0x09);
  EXPECT_EQ(pstate.memory[0x8002], 0x65);
}

TEST_F(VideoMemory, BankSwitchResultsAndCharges) {
  lua_reset_cpu_cycles();
  const int32_t start = lua_get_cpu_cycles();
  EXPECT_EQ(set_high_vidmem_mode(1, 0), 0);  // already bytes: nothing, free
  EXPECT_EQ(lua_get_cpu_cycles(), start);
  EXPECT_EQ(set_high_vidmem_mode(1, 1), 1);
  EXPECT_EQ(lua_get_cpu_cycles() - start, 1024);
  EXPECT_EQ(set_high_vidmem_mode(1, 1), 1);  // no change: free
  EXPECT_EQ(lua_get_cpu_cycles() - start, 1024);
  EXPECT_EQ(set_high_vidmem_mode(1, 2), 2);  // a new non-zero value is a change
  EXPECT_EQ(pstate.bank_is_bitmap[1], 2u);
  EXPECT_EQ(lua_get_cpu_cycles() - start, 2048);
  EXPECT_EQ(set_high_vidmem_mode(4, 1), 0);
  EXPECT_EQ(set_high_vidmem_mode(-1, 1), 0);
  poke(0x5f56, 0x80);  // the map takes every bank
  EXPECT_EQ(pstate.bank_is_bitmap[1], 0u);
  EXPECT_EQ(set_high_vidmem_mode(1, 1), 0);
  // A bank without a bitmap can not become one.
  poke(0x5f56, 0x20);
  vell_destroy_bitmap(pstate.bank_bitmap[2]);
  pstate.bank_bitmap[2] = nullptr;
  EXPECT_EQ(set_high_vidmem_mode(2, 1), 0);
  poke(0x5f55, 0xc0);
  EXPECT_EQ(pstate.draw_target, pstate.display_bitmap[0]);
  lua_reset_cpu_cycles();
}

TEST_F(VideoMemory, DisplaySelectionAndClip) {
  for (int i = 1; i < 4; i++) pstate.display_bitmap[i] = vell_create_bitmap(128, 128, 8);
  poke(0x5f20, 4);
  poke(0x5f23, 100);
  EXPECT_EQ(set_draw_display(9), 0);
  EXPECT_EQ(pstate.display_index, 3);
  EXPECT_EQ(pstate.draw_target, pstate.display_bitmap[3]);
  EXPECT_EQ(pstate.draw_target->clip_x0, 4);
  EXPECT_EQ(pstate.draw_target->clip_y1, 100);
  live()->sprite_sheet->clip_x0 = 50;
  poke(0x5f54, 0x60);  // re-read with the current display
  EXPECT_EQ(live()->sprite_source, pstate.display_bitmap[3]);
  EXPECT_EQ(live()->sprite_sheet->clip_x0, 0);
  set_draw_display(-2);
  EXPECT_EQ(pstate.display_index, 0);
  EXPECT_EQ(select_video_memory(0x60, nullptr), pstate.display_bitmap[0]);
  EXPECT_EQ(select_video_memory(0x00, nullptr), live()->sprite_sheet);
  EXPECT_EQ(select_video_memory(0xa0, nullptr), pstate.bank_bitmap[1]);
  EXPECT_EQ(select_video_memory(0x42, pstate.display_bitmap[2]), pstate.display_bitmap[2]);
}

TEST(Video, NumberOfDisplays) {
  vell_bitmap* saved = vell_back_page;
  struct Case {
    int w, h, n;
  } cases[] = {{128, 128, 1}, {256, 128, 2}, {512, 512, 4}, {100, 100, 1}, {384, 128, 3}, {128, 512, 4}};
  for (const Case& c : cases) {
    vell_back_page = vell_create_bitmap(c.w, c.h, 32);
    EXPECT_EQ(get_number_of_displays(), c.n) << c.w << "x" << c.h;
    vell_destroy_bitmap(vell_back_page);
  }
  vell_back_page = nullptr;
  EXPECT_EQ(get_number_of_displays(), 1);
  vell_back_page = saved;
}

namespace {
vell_rgb_palette make_palette() {
  vell_rgb_palette p{};
  for (int i = 0; i < 256; i++) p.entry[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
  p.entry[0] = {255, 255, 255};  // colour 0 is not black here
  p.entry[1] = {0, 0, 0};
  p.entry[5] = {0x7c, 0x24, 0x51};
  p.entry[131] = {0x7c, 0x24, 0x4f};  // as near as 5: the earlier candidate wins
  p.entry[140] = {0x10, 0x80, 0xf0};
  return p;
}
}  // namespace

TEST(Video, ConvertEightToThirtyTwo) {
  vell_rgb_palette pal = make_palette();
  vell_bitmap* src = vell_create_bitmap(4, 1, 8);
  vell_bitmap* dst = vell_create_bitmap(4, 1, 32);
  src->rows[0][0] = 0;
  src->rows[0][1] = 5;
  src->rows[0][2] = 140;
  src->rows[0][3] = 200;
  mirl6_convert_bitmap(src, dst, &pal);
  EXPECT_EQ(vell_row32(dst, 0)[0], 0x00ffffffu);  // colour 0 transparent
  EXPECT_EQ(vell_row32(dst, 0)[1], 0xff7c2451u);
  EXPECT_EQ(vell_row32(dst, 0)[2], 0xff1080f0u);
  EXPECT_EQ(vell_row32(dst, 0)[3], 0xffc83778u);
  vell_bitmap* wrong = vell_create_bitmap(5, 1, 32);
  vell_row32(wrong, 0)[0] = 0x12345678;
  mirl6_convert_bitmap(src, wrong, &pal);  // sizes differ: nothing
  EXPECT_EQ(vell_row32(wrong, 0)[0], 0x12345678u);
  for (auto* b : {src, dst, wrong}) vell_destroy_bitmap(b);
}

TEST(Video, ConvertThirtyTwoToEightByNearestColour) {
  vell_rgb_palette pal = make_palette();
  vell_bitmap* src = vell_create_bitmap(6, 1, 32);
  vell_bitmap* dst = vell_create_bitmap(6, 1, 8);
  uint32_t* in = vell_row32(src, 0);
  in[0] = 0x00000000;  // masked 0: the cache's first entry, colour 0, without a search
  in[1] = 0xff000000;  // opaque black masks to a new value: searched, colour 1
  in[2] = 0xff7e2553;  // masks to 7c 24 50: 5 and 131 are as near, 5 comes first
  in[3] = 0xff7d2652;  // the same masked value: the cached result
  in[4] = 0xff1283f3;  // nearest of the extended colours
  in[5] = 0x00000003;  // masks to 0, but the cache now holds 140's value: searched again
  mirl6_convert_bitmap(src, dst, &pal);
  const uint8_t* out = vell_row8(dst, 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 1);
  EXPECT_EQ(out[2], 5);
  EXPECT_EQ(out[3], 5);
  EXPECT_EQ(out[4], 140);
  EXPECT_EQ(out[5], 1);
  vell_destroy_bitmap(src);
  vell_destroy_bitmap(dst);
}

TEST_F(VideoMemory, ConvertToScreenPaletteSlots) {
  vell_rgb_palette pal = make_palette();
  poke(0x5f12, 0x8c);  // slot 2 shows extended colour 140
  poke(0x5f17, 0x05);  // slot 7 shows colour 5, as does slot 5: the lower slot wins
  vell_bitmap* src = vell_create_bitmap(3, 1, 32);
  vell_bitmap* dst = vell_create_bitmap(3, 1, 8);
  vell_row32(src, 0)[0] = 0xff1080f0;
  vell_row32(src, 0)[1] = 0xff7c2451;
  vell_row32(src, 0)[2] = 0x00000000;
  mirl6_convert_bitmap_to_screen_pal(src, dst, &pal);
  EXPECT_EQ(vell_row8(dst, 0)[0], 2);
  EXPECT_EQ(vell_row8(dst, 0)[1], 5);
  EXPECT_EQ(vell_row8(dst, 0)[2], 1);  // black is colour 1 (slot 1)
  vell_destroy_bitmap(src);
  vell_destroy_bitmap(dst);
}
