// Serial channels: blocks into the GPIO bytes, overflow, parameters, dropped files and pictures,
// the sound ring, and files dropped on the window.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/app/message_bar.h"
#include "console/machine/runner_state.h"
#include "console/machine/serial.h"
#include "tests/console/machine.h"
#include "tests/support/files.h"
#include "vell/core/mem.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"
#include "vell/gfx/bitmap.h"
#include "console/machine/notice.h"

using namespace mt;

class Serial : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    serial_release();
    message_bar.text[0] = '\0';
  }
  void TearDown() override {
    serial_release();
    Machine::TearDown();
  }
};

TEST_F(Serial, BlocksPlayIntoGpioBytesAtTheFrameEnd) {
  poke(0x4300, 0xab);
  poke(0x4301, 0x0c);
  EXPECT_EQ(write_to_serial_channel(3, 0x4300, 12), 12);
  EXPECT_EQ(peek(0x5f83), 0);  // nothing before the frame end
  serial_end_frame();
  EXPECT_EQ(peek(0x5f83), 0x0c);

  // Channel 5 twice with channel 6 between: three blocks; byte 5 keeps the last byte sent on 5.
  poke(0x4300, 0x11);
  poke(0x4301, 0x22);
  poke(0x4302, 0x33);
  EXPECT_EQ(write_to_serial_channel(5, 0x4300, 8), 8);
  EXPECT_EQ(write_to_serial_channel(6, 0x4301, 8), 8);
  EXPECT_EQ(write_to_serial_channel(5, 0x4302, 8), 8);
  serial_end_frame();
  EXPECT_EQ(peek(0x5f85), 0x33);
  EXPECT_EQ(peek(0x5f86), 0x22);

  // A transfer longer than a block's 16-bit count goes on in further blocks: same bytes played.
  poke(0x4300 + 0x2fff, 0x5a);
  EXPECT_EQ(write_to_serial_channel(9, 0x4300, 0x3000 * 8), 0x3000 * 8);
  serial_end_frame();
  EXPECT_EQ(peek(0x5f89), 0x5a);

  // Channel 255 takes no memory bits and writes nothing.
  EXPECT_EQ(write_to_serial_channel(255, 0x4300, 80), 80);
  serial_end_frame();
  EXPECT_EQ(pstate.memory[0x5f80 + 127], 0);
}

// Transfers of any bit count, continuing a channel's block from any bit position or split at the
// block limit, against the plain rule: bit j of a run is bit j & 7 of the byte at address + j / 8, and
// GPIO byte c ends as the last byte of channel c's last run in the frame, its unused bits 0.
TEST_F(Serial, TransfersPackBitsAsTheBitRuleOverManyFrames) {
  rng r(31);
  for (int32_t a = 0; a < 0x1000; a++) poke(0x4300 + a, int32_t(r.below(256)));
  for (int32_t frame = 0; frame < 300; frame++) {
    int32_t last_channel = -1, run_bits = 0, run_last_byte[4] = {}, last_byte = 0;
    bool seen[4] = {};
    const int32_t transfers = 1 + int32_t(r.below(8));
    for (int32_t t = 0; t < transfers; t++) {
      const int32_t c = int32_t(r.below(4));
      const int32_t bits = r.below(40) == 0 ? 0xfff8 + int32_t(r.below(40)) : 1 + int32_t(r.below(40));
      const int32_t address = 0x4300 + int32_t(r.below(0x0e00));
      ASSERT_EQ(write_to_serial_channel(c, address, bits), bits);
      if (c != last_channel) run_bits = 0;
      last_channel = c;
      for (int32_t j = 0; j < bits; j++, run_bits++) {
        if (run_bits % 8 == 0) last_byte = 0;
        last_byte |= ((peek(address + j / 8) >> (j & 7)) & 1) << (run_bits % 8);
      }
      run_last_byte[c] = last_byte;
      seen[c] = true;
    }
    serial_end_frame();
    for (int32_t c = 0; c < 4; c++) {
      if (!seen[c]) continue;
      ASSERT_EQ(peek(0x5f80 + c), run_last_byte[c]) << "frame " << frame << " channel " << c;
    }
  }
}

// Addresses wrap to 16 bits on every channel, even from a base near the top of the int32 range.
TEST_F(Serial, AddressesNearTheTopOfTheRangeWrapToSixteenBits) {
  const int32_t top = 0x7ffffff7;  // 0xfff7 in console memory
  for (int32_t i = 0; i < 12; i++) poke(0xfff7 + i, 0x40 + i);  // 0xfff7-0xffff, then 0x0000-0x0002
  EXPECT_EQ(write_to_serial_channel(3, top, 11 * 8), 11 * 8);
  serial_end_frame();
  EXPECT_EQ(peek(0x5f83), 0x4a);  // the byte at 0x0001

  EXPECT_EQ(write_to_serial_channel(256, top, 12 * 8), 12 * 8);
  for (int32_t i = 0; i < 12; i++) EXPECT_EQ(peek(0xfff7 + i), 0x40 + i) << i;

  EXPECT_EQ(write_to_serial_channel(0x808, top, 12 * 8), 12 * 8);
  EXPECT_EQ(serial_sound_buffer_len(), 12);

  uint8_t bytes[4] = {0xd1, 0xd2, 0xd3, 0xd4};
  vell_file* f = vell_fopen_memory(bytes, 4);
  serial_set_dropped_file(f);
  vell_fclose(f);
  EXPECT_EQ(write_to_serial_channel(0x800, INT32_MAX - 1, 4 * 8), 4 * 8);
  EXPECT_EQ(peek(0xfffe), 0xd1);
  EXPECT_EQ(peek(0xffff), 0xd2);
  EXPECT_EQ(peek(0x0000), 0xd3);
  EXPECT_EQ(peek(0x0001), 0xd4);
}

TEST_F(Serial, BadChannelsAndLengthsMoveNothing) {
  struct row {
    int32_t channel, bits, result;
  } rows[] = {{-1, 8, 0}, {4096, 8, 0}, {0x7fffffff, 8, 0}, {3, 0, 0}, {3, -5, 0}, {300, 8, 0}, {0x801, 8, 0}, {256, 16, 16}};
  for (const row& r : rows) EXPECT_EQ(write_to_serial_channel(r.channel, 0x4300, r.bits), r.result) << r.channel;
  set_serial_parameters(-3, "freq:5");
  set_serial_parameters(99999, "freq:5");
  EXPECT_EQ(get_serial_channel(4096), nullptr);
  serial_end_frame();
}

TEST_F(Serial, OverflowDropsTheBlockWithAMessage) {
  // Blocks of 0xffff bits at most; the stream fills after about 64 of them.
  int32_t moved = 0, refused = 0;
  for (int32_t i = 0; i < 80; i++) {
    const int32_t r = write_to_serial_channel(i % 2, 0x0000, 0xfff0);
    if (r) moved++;
    else refused++;
  }
  EXPECT_GT(moved, 60);
  EXPECT_GT(refused, 0);
  EXPECT_STREQ(message_bar.text, "serial buffer overflow");
  serial_end_frame();  // still walks only what was written
  EXPECT_EQ(write_to_serial_channel(2, 0x4300, 8), 8);
}

TEST_F(Serial, ParametersUntilTheFirstTransfer) {
  set_serial_parameters(7, "1200");
  EXPECT_EQ(get_serial_channel(7)->freq, 1200);
  set_serial_parameters(7, "  dma:3 brightness:12 invert:1 odd:9 leds:4");
  const serial_channel_record* r = get_serial_channel(7);
  EXPECT_EQ(r->dma, 3);
  EXPECT_EQ(r->brightness, 12);
  EXPECT_EQ(r->invert, 1);
  EXPECT_EQ(r->leds, 4);
  EXPECT_EQ(r->type, 0x00100800);
  set_serial_parameters(7, "dma:5 stop freq:1");  // a word without ':' ends the list
  EXPECT_EQ(r->dma, 5);
  EXPECT_EQ(r->freq, 1200);
  write_to_serial_channel(7, 0x4300, 8);
  set_serial_parameters(7, "dma:9");
  EXPECT_EQ(r->dma, 5);
  serial_init_runtime();  // a new run may set them again
  set_serial_parameters(7, "dma:9");
  EXPECT_EQ(get_serial_channel(7)->dma, 9);
  std::string long_text(5000, 'x');
  set_serial_parameters(8, long_text.c_str());
}

TEST_F(Serial, DroppedFileReadsInPieces) {
  uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  vell_file* f = vell_fopen_memory(bytes, 10);
  serial_set_dropped_file(f);
  vell_fclose(f);
  EXPECT_EQ(get_serial_file_remaining(), 10);
  EXPECT_EQ(write_to_serial_channel(0x800, 0x4300, 16 * 8), 80);  // ran out after 10
  EXPECT_EQ(peek(0x4309), 10);
  EXPECT_EQ(write_to_serial_channel(0x800, 0x4300, 8), 0);
  EXPECT_EQ(get_serial_file_remaining(), 0);

  vell_bitmap* b = vell_create_bitmap(3, 2, 8);
  for (int32_t y = 0; y < 2; y++)
    for (int32_t x = 0; x < 3; x++) b->rows[y][x] = uint8_t(x + 3 * y);
  serial_set_dropped_image_file(b);
  vell_destroy_bitmap(b);
  EXPECT_EQ(get_serial_image_file_remaining(), 10);
  EXPECT_EQ(write_to_serial_channel(0x802, 0x4300, 80), 80);
  EXPECT_EQ(peek(0x4300), 3);
  EXPECT_EQ(peek(0x4302), 2);
  EXPECT_EQ(peek(0x4309), 5);
}

TEST_F(Serial, SoundRingFeedsTheMixAndDropsWhenFull) {
  for (int32_t i = 0; i < 4; i++) poke(0x4300 + i, 255);
  EXPECT_EQ(write_to_serial_channel(0x808, 0x4300, 32), 32);
  vell_config_store_word(vconfig.sound_volume, 256);
  vell_state.audio_silenced = 0;
  poke(0x5f36, peek(0x5f36) | 0x20);  // no smoothing
  std::vector<int16_t> out(20, 0);
  mix_serial_sound_buffer(out.data(), 20);
  for (int32_t i = 0; i < 16; i++) EXPECT_EQ(out[i], 32512) << i;
  // A full ring drops new bytes: 3000 written, 2048 kept.
  std::vector<uint8_t> loud(3000, 200);
  for (int32_t i = 0; i < 3000; i++) pstate.memory[0x4300 + (i % 0x1000)] = 200;
  write_to_serial_channel(0x808, 0x4300, 3000 * 8);
  std::vector<int16_t> many(4 * 2100, 0);
  mix_serial_sound_buffer(many.data(), int32_t(many.size()));
  EXPECT_NE(many[4 * 2047], 0);
  EXPECT_EQ(many[4 * 2049], 0);
}

TEST_F(Serial, DroppedFilesOnTheWindow) {
  mirl6_test::temp_dir dir;
  const std::string small = dir.str("data.bin"), big = dir.str("big.bin");
  mirl6_test::write_file(small, std::string("hello"));
  {
    FILE* f = std::fopen(big.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fseek(f, 600000, SEEK_SET);
    std::fputc(1, f);
    std::fclose(f);
  }
  struct row {
    std::string path;
    const char* message;
    int32_t remaining;
  } rows[] = {
      {small, "", 5},
      {big, "file is too large (512k max)", 0},
      {dir.str(), "can not load", 0},
      {dir.str("a.QVM.PNG"), "qvm.png not supported", 0},
      {dir.str("missing.png"), "", 0},
      {dir.str("missing.bin"), "", 0},
      // A cart of any format is refused whole, never read as data or a picture.
      {MIRL6_SOURCE_DIR "/tests/carts/picture.qv.png", "can not load", 0},
      {MIRL6_SOURCE_DIR "/tests/carts/code.qv.rom", "can not load", 0},
      {MIRL6_SOURCE_DIR "/tests/carts/script.lua", "can not load", 0},
      {MIRL6_SOURCE_DIR "/tests/carts/text.qv", "can not load", 0},
  };
  runner.machine_mode = MODE_RUNNING;  // a running cart takes the file
  runner.cart_running = 1;
  for (const row& r : rows) {
    serial_release();
    message_bar.text[0] = '\0';
    std::snprintf(vell_state.dropped_file, sizeof vell_state.dropped_file, "%s", r.path.c_str());
    handle_dropped_file();
    EXPECT_STREQ(message_bar.text, r.message) << r.path;
    EXPECT_EQ(get_serial_file_remaining(), r.remaining) << r.path;
    EXPECT_EQ(vell_state.dropped_file[0], '\0');
  }
  runner.machine_mode = MODE_CONSOLE;
  runner.cart_running = 0;
}
