// Fuzz target: the serial channels driven by the input: transfers on any channel, address and
// length, channel parameter texts, dropped files and pictures of any size, frame ends and the
// sound ring's mix. Nothing may read or write outside its buffers or hang.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/machine/cart.h"
#include "console/machine/mem.h"
#include "console/machine/serial.h"
#include "console/machine/state.h"
#include "console/machine/video.h"
#include "tests/fuzz/fuzz_bytes.h"
#include "vell/files/disk.h"
#include "vell/gfx/bitmap.h"

namespace {

int32_t channel(fuzz_bytes& in) {
  // Mostly the channels that do something, sometimes anything at all.
  const uint8_t k = in.byte();
  static constexpr int32_t kLive[] = {0, 1, 127, 128, 254, 255, 256, 257, 0x800, 0x802, 0x808, 4095};
  if (k < 200) return kLive[k % (sizeof kLive / sizeof kLive[0])];
  return int32_t(in.word());
}

// Transfer lengths, spread over powers of two: mostly short, now and then past a block's 16-bit bit
// count (sixteen of those fill the stream to its overflow), and one in sixteen any number at all
// (negative, or so large it is refused whole). Uniform lengths up to a megabit made every input move
// tens of kilobytes.
int32_t transfer_bits(uint32_t w) {
  if (w >> 28 == 0xf) return int32_t(w << 4);
  return (int32_t(w & 0x3ffff) >> ((w >> 20) & 15)) - 8;
}

void setup_once() {
  static bool done = false;
  if (done) return;
  done = true;
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  update_mem_section_formats();
  pstate.live_cart = vell_create_mirl6_cart();
  pitem[LOADED_CART_SLOT] = vell_create_mirl6_cart();
  pstate.display_bitmap[0] = vell_create_bitmap(128, 128, 8);
  for (auto& bank : pstate.bank_bitmap) bank = vell_create_bitmap(128, 128, 8);
}

// Every input runs as a cart does once the session has used the serial channels: the stream, the
// sound ring and the channel records exist (the player frees them only at exit) and the run start
// clears them. Making and freeing the 512 KiB stream for every input cost more than the input.
void open_session() {
  if (get_serial_channel(0)) return;  // the records go all together
  for (int32_t c = 0; c < SERIAL_CHANNEL_COUNT; c++) allocate_channel(c);
  write_to_serial_channel(255, 0, 8);
  write_to_serial_channel(0x808, 0, 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  setup_once();
  open_session();
  serial_init_runtime();
  fuzz_bytes in{data, size};
  for (int step = 0; step < 64 && in.pos < in.size; step++) {
    const uint8_t op = in.byte();
    switch (op % 6) {
      case 0: {
        const int32_t c = channel(in);
        const int32_t address = int32_t(in.word());
        const int32_t bits = transfer_bits(in.word());
        write_to_serial_channel(c, address, bits);
        break;
      }
      case 1: {
        const int32_t c = channel(in);
        std::string text;
        for (int n = in.byte(); n > 0 && in.pos < in.size; n--) text.push_back(char(in.byte()));
        set_serial_parameters(c, text.c_str());
        break;
      }
      case 2: {
        // The length is read first: the bytes left are counted after it.
        const size_t want = in.word() % 4096;
        const size_t n = std::min<size_t>(want, in.size - in.pos);
        std::string bytes(reinterpret_cast<const char*>(in.data + in.pos), n);
        in.pos += n;
        if (vell_file* f = vell_fopen_memory(bytes.data(), int32_t(bytes.size()))) {
          serial_set_dropped_file(f);
          vell_fclose(f);
        }
        break;
      }
      case 3: {
        const int32_t w = 1 + in.byte() % 160, h = 1 + in.byte() % 160;
        if (vell_bitmap* b = vell_create_bitmap(w, h, 8)) {
          for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) b->rows[y][x] = in.byte();
          serial_set_dropped_image_file(b);
          vell_destroy_bitmap(b);
        }
        break;
      }
      case 4:
        // One frame-end byte in 42 ends the session as the player's exit does: the run after it
        // starts with nothing made, before the first serial operation.
        if (op == 250) {
          serial_release();
          serial_init_runtime();
        } else {
          serial_end_frame();
        }
        break;
      case 5: {
        int16_t samples[512] = {};
        mix_serial_sound_buffer(samples, int32_t(in.byte()) * 2);
        break;
      }
    }
  }
  serial_end_frame();
  // What the input made is freed or made again, so libFuzzer sees no leak to chase.
  serial_set_dropped_file(nullptr);
  serial_set_dropped_image_file(nullptr);
  open_session();
  return 0;
}
