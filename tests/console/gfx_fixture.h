// Test support for the rasteriser and print tests: a console with a 128x128 draw target, a live cart
// and the reset registers; the system font from assets/font.txt; frames as hex text; CPU charges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/state.h"
#include "vell/gfx.h"

struct gfx_console {
  vell_bitmap* screen = nullptr;
  cart_record* cart = nullptr;
  gfx_console();
  ~gfx_console();
  gfx_console(const gfx_console&) = delete;
  gfx_console& operator=(const gfx_console&) = delete;
  int px(int x, int y) const { return screen->rows[y][x]; }
  // Pixels of the screen that are not 0, as "x,y=c" strings in row order.
  std::vector<std::string> lit() const;
};

// The reset values of 0x5f00-0x5f7f in the draw-state fields and the raw memory.
void gfx_reset_registers();
// The system font built from the asset text (item g of a pod = glyph g), once per process.
void gfx_load_system_font();
// Cycles charged to the cart so far (spend_cpu adds 2 * max(1, n) per call).
int32_t gfx_cycles();

// A 128x128 frame as 128 lines of 128 hex digits.
std::string frame_to_text(const vell_bitmap* bm);
bool frame_from_text(const std::string& text, std::vector<uint8_t>& pixels);
