// Fuzz target: any bytes as a print: the first four set the print attributes (0x5f58, 0x5f59,
// 0x5f5a, 0x5f36), the rest is the text. The print must stay inside its copy and the screen, and
// finish or wait within a bounded number of frames.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/machine/cart.h"
#include "console/gfx/gfx.h"
#include "console/print/print.h"
#include "console/machine/state.h"
#include "vell/gfx/bitmap.h"
#include "console/machine/video.h"

namespace {

vell_bitmap* screen = nullptr;

// "^@" and "^!" may poke any register, the draw target's included: every display is this bitmap.
void setup() {
  if (!screen) {
    screen = vell_create_bitmap(128, 128, 8);
    pstate.live_cart = vell_create_mirl6_cart();
  }
  for (auto& display : pstate.display_bitmap) display = screen;
  pstate.draw_target = screen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 1 << 16) return 0;
  setup();
  draw_state& ds = pstate.draw_state;
  ds = {};
  for (int i = 0; i < 16; i++) {
    ds.draw_palette[i] = initial_state[i];
    ds.secondary_palette[i] = initial_state[0x60 + i];
  }
  ds.clip_x1 = ds.clip_y1 = 128;
  ds.line_height = 6;
  ds.bitplane_write_mask = ds.bitplane_read_mask = 15;
  update_gfx_clipping();
  std::memset(pstate.memory + 0x5600, 0, 2048);
  pstate.memory[0x5f58] = data[0];
  pstate.memory[0x5f59] = data[1];
  pstate.memory[0x5f5a] = data[2];
  pstate.memory[0x5f36] = data[3] & 0x34;  // keep the bits the print reads
  pstate.memory[0x5600] = data[1];         // a cart font header of odd sizes
  pstate.memory[0x5602] = data[2];
  pstate.memory[0x5605] = data[0];
  // An exact-size copy, so reading past the caller's text is caught.
  std::vector<char> text(data + 4, data + size);
  int r = mirl6_print_text(screen, text.data(), int32_t(text.size()), data[3] & 0x30, 7);
  for (int frame = 0; r && frame < 2000; frame++) r = continue_print_text();
  destroy_print_buffer();
  for (int i = 0; i < 128 * 128; i++)
    if (screen->pixels[i] > 15) std::abort();
  return 0;
}
