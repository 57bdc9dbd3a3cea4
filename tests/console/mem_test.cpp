// The memory map: every address of the cart region round trip, the region translations, cart data,
// the reset-glitch guard, pokes and peeks without a console state, wrap, and the register file.
#include <cstring>
#include <vector>

#include "console/machine/cart.h"
#include "console/machine/serial.h"
#include "lua/lnum.h"
#include "console/machine/random.h"
#include "tests/console/machine.h"
#include "console/machine/video.h"

using namespace mt;

// The running machine, named after the module so a failure names it.
using MemMap = Machine;

TEST_F(MemMap, CartRegionRoundTripsEveryAddress) {
  // Random bytes into 0x0000-0x42ff read back exactly, with a console state and without one (the
  // loaders' path into a record), and land in the same record fields either way.
  rng r(7);
  // A second, empty cart record, reached only through mirl6_poke and mirl6_peek with a null
  // console state, so the two write paths can be compared field by field afterwards.
  cart_record* other = vell_create_mirl6_cart();
  std::vector<uint8_t> bytes(0x4300);
  for (auto& b : bytes) b = uint8_t(r.next());
  for (int32_t a = 0; a < 0x4300; a++) {
    poke(a, bytes[a]);
    mirl6_poke(nullptr, other, a, bytes[a]);
  }
  for (int32_t a = 0; a < 0x4300; a++) {
    ASSERT_EQ(peek(a), bytes[a]) << std::hex << a;
    ASSERT_EQ(mirl6_peek(nullptr, other, a), bytes[a]) << std::hex << a;
  }
  // Whole-array compares: any byte that the two paths store in different places or forms fails
  // here, not just the bytes read back above.
  EXPECT_EQ(std::memcmp(live()->sound.sfx, other->sound.sfx, sizeof other->sound.sfx), 0);
  EXPECT_EQ(std::memcmp(live()->sound.music_channels, other->sound.music_channels, sizeof other->sound.music_channels), 0);
  EXPECT_EQ(std::memcmp(live()->sound.music_flags, other->sound.music_flags, sizeof other->sound.music_flags), 0);
  for (int32_t n = 0; n < 64; n++)
    for (int c = 0; c < 4; c++) {
      // Music bytes are four per pattern from 0x3100. For example, byte 0x93 at 0x3106 gives
      // pattern 1, channel 2: music_channels[1][2] = 0x13, and bit 2 of music_flags[1] is set.
      const uint8_t b = bytes[0x3100 + 4 * n + c];
      EXPECT_EQ(live()->sound.music_channels[n][c], b & 0x7fu);
      EXPECT_EQ((live()->sound.music_flags[n] >> c) & 1, uint32_t(b >> 7));
    }
  // The sprite flags are one plain byte per sprite at 0x3000-0x30ff.
  for (int32_t s = 0; s < 256; s++) EXPECT_EQ(live()->sprite_flags[s], bytes[0x3000 + s]);
  vell_destroy_mirl6_cart(other);
}

TEST_F(MemMap, StructuredStorageForms) {
  poke(0x0000, 0x2a);  // pixels (0,0) = 10, (1,0) = 2
  EXPECT_EQ(pixel(live()->sprite_sheet, 0, 0), 10);
  EXPECT_EQ(pixel(live()->sprite_sheet, 1, 0), 2);
  EXPECT_EQ(peek(0x0000), 0x2a);

  // 0x1000-0x1fff is shared. The same byte is two sprite pixels (low nibble first) in the lower
  // half of the sheet and one whole cell in the upper half of the map, starting at map row 32.
  poke(0x1000, 0x37);  // sprite row 64 and map cell (0, 32)
  EXPECT_EQ(pixel(live()->sprite_sheet, 0, 64), 7);
  EXPECT_EQ(pixel(live()->sprite_sheet, 1, 64), 3);
  EXPECT_EQ(pixel(live()->map, 0, 32), 0x37);
  // Offset 0xfff is sprite row 127, byte 63, so pixels 126 and 127. For the map it is row 32 +
  // 4095 / 128 = 63, column 127.
  poke(0x1fff, 0x9c);  // the last shared byte: sprite (126,127)/(127,127), map (127,63)
  EXPECT_EQ(pixel(live()->sprite_sheet, 126, 127), 0xc);
  EXPECT_EQ(pixel(live()->sprite_sheet, 127, 127), 0x9);
  EXPECT_EQ(pixel(live()->map, 127, 63), 0x9c);
  // The lower map half starts at 0x2000 with 128 cells per row, so offset 0x85 = 133 is row 1,
  // column 5.
  poke(0x2085, 0x44);  // map row 1, column 5
  EXPECT_EQ(pixel(live()->map, 5, 1), 0x44);

  poke(0x3100, 0xff);
  EXPECT_EQ(live()->sound.music_channels[0][0], 0x7fu);
  EXPECT_EQ(live()->sound.music_flags[0], 1u);
  EXPECT_EQ(peek(0x3101), 0x42);  // neighbours as before, bit 7 from their own flag bit
  // Bit 7 of the fourth byte sets bit 3 of the same pattern's flags, giving 1 | 8 = 9.
  poke(0x3103, 0x80);
  EXPECT_EQ(live()->sound.music_flags[0], 9u);
  EXPECT_EQ(peek(0x3100), 0xff);

  // Effects are 68-byte records from 0x3200. The low bit of byte 64 lands in editor_mode and the
  // rest in filters.
  poke(0x3240, 0x41);  // byte 64 of effect 0
  EXPECT_EQ(live()->sound.sfx[0].filters, 0x40);
  EXPECT_EQ(live()->sound.sfx[0].editor_mode, 1);
  EXPECT_EQ(peek(0x3240), 0x41);
  // e5 = 0x3200 + 340 = 0x3354. Notes take two bytes each, so note 3 is bytes 6 and 7.
  const int32_t e5 = 0x3200 + 68 * 5;
  poke(e5 + 6, 0xe5);  // note 3: pitch 0x25, waveform bits 0-1 = 3
  poke(e5 + 7, 0xbb);  // waveform bit 2, volume 5, effect 3, custom
  const sfx_note& n = live()->sound.sfx[5].notes[3];
  // Trace: 0xe5 gives pitch 0xe5 & 0x3f = 0x25 and waveform low bits 3. 0xbb gives bit 0 →
  // waveform bit 2 (so 7), bits 1-3 → volume 5, bits 4-6 → effect 3, and bit 7 → custom.
  EXPECT_EQ(n.pitch, 0x25);
  EXPECT_EQ(n.waveform, 7);
  EXPECT_EQ(n.volume, 5);
  EXPECT_EQ(n.effect, 3);
  // custom holds the bit at its byte weight, 128, not 1.
  EXPECT_EQ(n.custom, 128);
  poke(e5 + 6, 0x05);  // waveform bits 0-1 cleared, bit 2 kept
  EXPECT_EQ(n.waveform, 4);
  // Bytes 65-67 of a record are speed, loop_start and loop_end, one whole byte each.
  poke(e5 + 65, 200);
  poke(e5 + 66, 3);
  poke(e5 + 67, 31);
  EXPECT_EQ(live()->sound.sfx[5].speed, 200);
  EXPECT_EQ(live()->sound.sfx[5].loop_start, 3);
  EXPECT_EQ(live()->sound.sfx[5].loop_end, 31);
}

TEST_F(MemMap, NewCartThroughTheMemoryMap) {
  // A fresh cart reads zero everywhere below the music area.
  for (int32_t a = 0; a < 0x3100; a++) ASSERT_EQ(peek(a), 0) << std::hex << a;
  for (int32_t a = 0x3100; a < 0x3200; a++) ASSERT_EQ(peek(a), 0x41 + (a & 3));
  for (int32_t a = 0x3200; a < 0x4300; a++) {
    const int32_t n = (a - 0x3200) / 68, o = (a - 0x3200) % 68;
    // Only byte 65, the speed, is non-zero in a fresh effect: 1 for effect 0 and 16 for the rest.
    // For example, 0x3241 gives n = 0, o = 65 and reads 1.
    ASSERT_EQ(peek(a), o == 65 ? (n == 0 ? 1 : 16) : 0) << std::hex << a;
  }
}

TEST_F(MemMap, CartDataWordsAndDirtyFlag) {
  // Cart data is 64 little-endian 32-bit words at 0x5e00-0x5eff. 0x5e01 is byte 1 of word 0, so
  // the word becomes 0x1200.
  poke(0x5e01, 0x12);
  EXPECT_EQ(pstate.cart_data[0], 0x1200u);
  EXPECT_EQ(pstate.cart_data_dirty, 1);
  pstate.cart_data_dirty = 0;
  poke(0x5e01, 0x12);  // unchanged word: flag left alone
  EXPECT_EQ(pstate.cart_data_dirty, 0);
  // 0x5eff is the top byte of word 63.
  poke(0x5eff, 0x80);
  EXPECT_EQ(pstate.cart_data[63], 0x80000000u);
  EXPECT_EQ(pstate.cart_data_dirty, 1);
  EXPECT_EQ(peek(0x5eff), 0x80);
  EXPECT_EQ(peek(0x5efe), 0);
}

TEST_F(MemMap, ResetGlitchDropsUserMemoryAndCartData) {
  // With the glitch set, pokes into 0x4300-0x5eff are dropped. Addresses on either side still
  // store, as the pen colour and 0x4200 show.
  pstate.reset_glitch = 1;
  poke(0x4300, 9);
  poke(0x5e00, 9);
  poke(0x5eff, 9);
  poke(0x4200, 9);  // below the guarded range
  poke(0x5f25, 9);  // above it
  EXPECT_EQ(pstate.memory[0x4300], 0);
  EXPECT_EQ(pstate.memory[0x5e00], 0);
  EXPECT_EQ(pstate.cart_data[0], 0u);
  EXPECT_EQ(pstate.cart_data[63], 0u);
  EXPECT_EQ(peek(0x4200), 9);
  EXPECT_EQ(pstate.draw_state.pen_colour, 9);
  pstate.reset_glitch = 0;
  // Clearing the flag lets user memory take writes again.
  poke(0x4300, 9);
  EXPECT_EQ(peek(0x4300), 9);
}

TEST_F(MemMap, WithoutStateOnlyTheCartRegionExists) {
  cart_record* cart = vell_create_mirl6_cart();
  pstate.memory[0x4300] = 5;
  pstate.memory[0x8000] = 6;
  // Without a console state, user memory, cart data, registers, GPIO, screen and banks all read 0.
  // Pokes to them leave pstate untouched, which the checks below show.
  for (int32_t a : {0x4300, 0x5e00, 0x5f25, 0x5f80, 0x6000, 0x8000, 0xffff}) {
    mirl6_poke(nullptr, cart, a, 0x77);
    EXPECT_EQ(mirl6_peek(nullptr, cart, a), 0) << std::hex << a;
  }
  EXPECT_EQ(pstate.memory[0x4300], 5);
  EXPECT_EQ(pstate.memory[0x8000], 6);
  // Still the reset value, so the 0x5f25 poke above never reached the register.
  EXPECT_EQ(pstate.draw_state.pen_colour, 6);
  mirl6_poke(nullptr, cart, 0x3000, 0x77);
  EXPECT_EQ(cart->sprite_flags[0], 0x77u);
  // No cart at all: nothing to read or write, and no crash.
  mirl6_poke(nullptr, nullptr, 0x0000, 1);
  EXPECT_EQ(mirl6_peek(nullptr, nullptr, 0x3200), 0);
  vell_destroy_mirl6_cart(cart);
}

TEST_F(MemMap, AddressesAndValuesWrap) {
  // Addresses wrap modulo 0x10000 and values are cut to a byte: 0x14301 ↦ 0x4301, and 0x1ab ↦
  // 0xab.
  poke(0x10000 + 0x4301, 0x1ab);
  EXPECT_EQ(pstate.memory[0x4301], 0xab);
  EXPECT_EQ(peek(0x4301 - 0x10000), 0xab);
  EXPECT_EQ(peek(-1), peek(0xffff));
  poke(-0x10000 + 0x8000, -1);
  EXPECT_EQ(peek(0x8000), 0xff);
}

TEST_F(MemMap, ScreenBanksAndGpio) {
  vell_bitmap* screen = pstate.display_bitmap[0];
  ASSERT_EQ(pstate.draw_target, screen);
  // The screen is 64 bytes per row from 0x6000. 0x41 is row 1, byte 1, so pixels 2 and 3, low
  // nibble first.
  poke(0x6041, 0x5a);  // row 1, pixels 2 and 3
  EXPECT_EQ(pixel(screen, 2, 1), 0xa);
  EXPECT_EQ(pixel(screen, 3, 1), 0x5);
  screen->rows[1][2] = 0x1f;  // a stray high bit is masked on read
  EXPECT_EQ(peek(0x6041), 0x5f);

  poke(0x8000, 0x9e);
  EXPECT_EQ(peek(0x8000), 0x9e);  // plain bank: the raw byte
  // Switching bank 0 to bitmap form returns the new mode and unpacks the raw bytes: 0x9e becomes
  // pixel 0 = 0xe and pixel 1 = 0x9.
  EXPECT_EQ(set_high_vidmem_mode(0, 1), 1);
  EXPECT_EQ(pixel(pstate.bank_bitmap[0], 0, 0), 0xe);
  EXPECT_EQ(pixel(pstate.bank_bitmap[0], 1, 0), 0x9);
  pstate.bank_bitmap[0]->rows[0][0] = 3;
  // Reads pack the pixel pair live: 3 | 0x9 << 4 = 0x93.
  EXPECT_EQ(peek(0x8000), 0x93);  // now the packed pair
  EXPECT_EQ(pstate.memory[0x8000], 0x9e);  // the mirror is stale until the bank packs back
  poke(0x9fff, 0x21);  // bank 0's last byte: row 127, pixels 126/127
  EXPECT_EQ(pixel(pstate.bank_bitmap[0], 126, 127), 1);
  // Switching back packs the bitmap into memory, so both written bytes appear there.
  EXPECT_EQ(set_high_vidmem_mode(0, 0), 0);
  EXPECT_EQ(pstate.memory[0x8000], 0x93);
  EXPECT_EQ(pstate.memory[0x9fff], 0x21);

  // GPIO is 128 plain bytes at 0x5f80-0x5fff, and gpio_read/gpio_write index them from 0.
  poke(0x5f80, 0x42);
  poke(0x5fff, 0x43);
  EXPECT_EQ(gpio_read(0), 0x42);
  EXPECT_EQ(gpio_read(127), 0x43);
  gpio_write(1, 0x44);
  EXPECT_EQ(peek(0x5f81), 0x44);
}

// ---------------------------------------------------------------------------------------------
// Registers.

TEST_F(MemMap, ResetTableReadsBackAndSetsTheFields) {
  // Every register from 0x5f00 to 0x5f7f reads back the reset table, including those whose value
  // lives in a draw_state field rather than in memory.
  for (int32_t i = 0; i < 128; i++) {
    // Button registers read the live button bits: all released after the reset.
    EXPECT_EQ(peek(0x5f00 + i), initial_state[i]) << std::hex << 0x5f00 + i;
  }
  const draw_state& d = pstate.draw_state;
  EXPECT_EQ(d.draw_palette[0], 0x10);
  EXPECT_EQ(d.draw_palette[15], 15);
  EXPECT_EQ(d.clip_x1, 128);
  EXPECT_EQ(d.clip_y1, 128);
  EXPECT_EQ(d.pen_colour, 6);
  EXPECT_EQ(d.bitplane_write_mask, 15);
  EXPECT_EQ(d.bitplane_read_mask, 15);
  EXPECT_EQ(d.secondary_palette[6], 0xd6);
  EXPECT_EQ(qv_m_high, 0x21212121u);
  EXPECT_EQ(qv_m_low, 0x21212121u);
  // The map window starts as the lower map half, 128 by 64 cells.
  EXPECT_EQ(map_addr, 0x2000);
  EXPECT_EQ(map_w, 128);
  EXPECT_EQ(map_h, 64);
  EXPECT_EQ(live()->sprite_source, live()->sprite_sheet);
  EXPECT_EQ(pstate.draw_target, pstate.display_bitmap[0]);
  EXPECT_EQ(pstate.draw_target->clip_x1, 128);
}

TEST_F(MemMap, ResetTableReleasesButtons) {
  pstate.button_state[0][4] = 1;
  pstate.button_state[7][6] = 1;
  // Rewriting the reset registers clears buttons 0-5 of every player through the button registers.
  write_reset_registers();
  EXPECT_EQ(pstate.button_state[0][4], 0u);
  EXPECT_EQ(pstate.button_state[7][6], 1u);  // buttons 6 and 7 are not written
  // Player 7's button register is 0x5f53, and the held button 6 shows as bit 6.
  EXPECT_EQ(peek(0x5f53), 0x40);
}

TEST_F(MemMap, FieldRegistersReadTheirFields) {
  struct Case {
    int32_t addr, value;
    int32_t draw_state::*field;
    int32_t expect;
  } cases[] = {
      {0x5f03, 0x1c, nullptr, 0},  {0x5f24, 17, &draw_state::print_home_x, 17},
      {0x5f25, 0x8c, &draw_state::pen_colour, 0x8c}, {0x5f26, 200, &draw_state::cursor_x, 200},
      {0x5f27, 99, &draw_state::cursor_y, 99},       {0x5f2c, 3, &draw_state::screen_mode, 3},
      {0x5f34, 2, &draw_state::colour_arg_mode, 2},  {0x5f35, 1, &draw_state::line_end_invalid, 1},
  };
  for (const Case& c : cases) {
    poke(c.addr, c.value);
    EXPECT_EQ(peek(c.addr), c.value) << std::hex << c.addr;
    if (c.field) {
      EXPECT_EQ(pstate.draw_state.*c.field, c.expect) << std::hex << c.addr;
    }
  }
  // 0x5f03 has no field in the table, and its byte lands in draw_palette[3].
  EXPECT_EQ(pstate.draw_state.draw_palette[3], 0x1c);
  // Register state that lives in a field ignores the raw byte.
  pstate.memory[0x5f25] = 0;
  EXPECT_EQ(peek(0x5f25), 0x8c);
}

TEST_F(MemMap, CameraAndLineEndBytesSignExtend) {
  draw_state& d = pstate.draw_state;
  d.camera_x = 0x0010;
  // camera_x is split little-endian over 0x5f28/0x5f29 and sign-extended. High byte 0xff over 0x10
  // gives 0xff10 = -240.
  poke(0x5f29, 0xff);
  EXPECT_EQ(d.camera_x, -240);
  EXPECT_EQ(peek(0x5f29), 0xff);
  EXPECT_EQ(peek(0x5f28), 0x10);
  poke(0x5f28, 0x80);  // the low byte keeps the upper bits
  EXPECT_EQ(d.camera_x, -128);
  // 0x7fff stays positive: 32767.
  poke(0x5f2b, 0x7f);
  poke(0x5f2a, 0xff);
  EXPECT_EQ(d.camera_y, 32767);
  // 0x5f3d is the high byte of line_end_x, so 0x80 over a low byte of 0 gives -32768.
  poke(0x5f3d, 0x80);
  EXPECT_EQ(d.line_end_x, -32768);
  poke(0x5f3e, 5);
  poke(0x5f3f, 0xfe);
  // 0xfe05 sign-extended: 65029 - 65536 = -507.
  EXPECT_EQ(d.line_end_y, -507);
  EXPECT_EQ(peek(0x5f3f), 0xfe);
}

TEST_F(MemMap, FillPatternBitplanesAndSecondaryPalette) {
  draw_state& d = pstate.draw_state;
  // The fill pattern is three little-endian bytes: 0x34, 0x12, 0x05 → 0x051234.
  poke(0x5f31, 0x34);
  poke(0x5f32, 0x12);
  poke(0x5f33, 0x05);
  EXPECT_EQ(d.fill_pattern, 0x051234u);
  EXPECT_EQ(peek(0x5f32), 0x12);
  // The low nibble of 0x5f5e is the write mask and the high nibble the read mask: 0xa5 → 5 and 10.
  poke(0x5f5e, 0xa5);
  EXPECT_EQ(d.bitplane_write_mask, 5);
  EXPECT_EQ(d.bitplane_read_mask, 10);
  EXPECT_EQ(peek(0x5f5e), 0xa5);
  poke(0x5f6f, 0x77);
  EXPECT_EQ(d.secondary_palette[15], 0x77);
}

TEST_F(MemMap, ScreenPaletteArmsTheExtendedPaletteGlitch) {
  extpal_glitch_end = 0;
  // A screen palette byte below 0x80 leaves the glitch timer alone. Bit 7 arms it.
  poke(0x5f13, 0x0f);
  EXPECT_EQ(extpal_glitch_end, 0u);
  EXPECT_EQ(pstate.draw_state.screen_palette[3], 0x0f);
  poke(0x5f13, 0x80);
  EXPECT_EQ(pstate.draw_state.screen_palette[3], 0x80);
  EXPECT_NE(extpal_glitch_end, 0u);
  // extpal_glitch_end is a global, so it is reset for the tests that follow.
  extpal_glitch_end = 0;
}

TEST_F(MemMap, ClipRegistersReclipTheDrawTarget) {
  // 0x5f20-0x5f23 are the clip rectangle. 0x5f22 is x1, copied to the draw target's clip as well.
  poke(0x5f22, 0x20);
  EXPECT_EQ(pstate.draw_state.clip_x1, 32);
  EXPECT_EQ(pstate.draw_target->clip_x1, 32);
  poke(0x5f21, 200);  // clamped by the bitmap, kept whole in the register
  EXPECT_EQ(peek(0x5f21), 200);
  EXPECT_EQ(pstate.draw_target->clip_y0, 200);
  EXPECT_EQ(pstate.draw_target->clip_y1, 128);
}

TEST_F(MemMap, AudioRandomAndButtonRegisters) {
  poke(0x5f41, 0x9b);
  // Audio registers sit at 0x5f40 + n and are read back through audio_register_load.
  EXPECT_EQ(audio_register_load(pstate, 1), 0x9bu);
  EXPECT_EQ(peek(0x5f41), 0x9b);

  qv_m_high = 0x11223344;
  // qv_m_high is little-endian at 0x5f44-0x5f47, so 0x5f44 replaces its lowest byte. qv_m_low is
  // at 0x5f48-0x5f4b.
  poke(0x5f44, 0x34);
  EXPECT_EQ(qv_m_high, 0x11223334u);
  poke(0x5f4b, 0xee);
  EXPECT_EQ(qv_m_low >> 24, 0xeeu);
  EXPECT_EQ(peek(0x5f47), 0x11);

  pstate.button_state[0][6] = 1;
  pstate.button_state[0][7] = 0;
  // Bits 0-5 press buttons 0-5 of player 0. Bits 6 and 7 leave the button state alone, as buttons
  // 6 and 7 show.
  poke(0x5f4c, 0x3f | 0x80);
  for (int b = 0; b < 6; b++) EXPECT_EQ(pstate.button_state[0][b], 1u) << b;
  EXPECT_EQ(pstate.button_state[0][6], 1u);
  EXPECT_EQ(pstate.button_state[0][7], 0u);
  // Live bits 0-6 plus raw bits 6-7.
  EXPECT_EQ(peek(0x5f4c), 0x3f | 0x40 | 0x80);
  pstate.button_state[0][1] = 0;
  EXPECT_EQ(peek(0x5f4c), 0x3d | 0x40 | 0x80);
  // 0x21 sets buttons 0 and 5 of player 7 and releases the rest.
  poke(0x5f53, 0x21);
  EXPECT_EQ(pstate.button_state[7][0], 1u);
  EXPECT_EQ(pstate.button_state[7][5], 1u);
  EXPECT_EQ(pstate.button_state[7][1], 0u);
}

TEST_F(MemMap, RawRegistersAreTheirBytes) {
  for (int32_t a : {0x5f2d, 0x5f2e, 0x5f2f, 0x5f30, 0x5f36, 0x5f37, 0x5f38, 0x5f3b, 0x5f58, 0x5f59, 0x5f5a,
                    0x5f5b, 0x5f5c, 0x5f5d, 0x5f5f, 0x5f70, 0x5f7f}) {
    // a & 0xff gives each address its own value, so a byte landing at the wrong address would
    // show.
    poke(a, a & 0xff);
    EXPECT_EQ(pstate.memory[a], a & 0xff);
    EXPECT_EQ(peek(a), a & 0xff) << std::hex << a;
  }
}
